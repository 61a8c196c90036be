// Writes the disc on which .ci/windows.sh compares the Windows build with the
// Linux build where their systems differ most: every name in lower case, a
// folder where an archive is expected, a missing folder, an empty archive,
// and pictures whose names are devices on Windows (aux, Com1, nul), each the
// last picture of its archive.
//
// Usage: skyrune-edge-disc <folder>   (creates <folder>/image/...)

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/writer_main.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

std::vector<fixture::Rgb> colours(int seed) {
  std::vector<fixture::Rgb> c(256);
  for (int i = 0; i < 256; ++i)
    c[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * seed)};
  return c;
}

// An 8-bit tile whose pixels differ from tile to tile and row to row.
Entry tile(const std::string& name, uint16_t side, int seed) {
  Bytes linear(size_t{side} * side);
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = static_cast<uint8_t>(i / side * 3 + i % side + seed * 17);
  return fixture::make_entry(name, Format::Pal32, side, linear, colours(seed));
}

std::vector<Entry> pair(const std::string& stem, int seed) {
  return {tile(stem + "_00", 512, seed), tile(stem + "_01", 512, seed + 1)};
}

void write(const fs::path& path, const std::vector<Entry>& entries) {
  fs::create_directories(path.parent_path());
  fixture::write_file(path.string(), fixture::build_archive(entries));
}

void write_disc(const fs::path& root) {
  const fs::path image = root / "image";
  const fs::path illust = image / "illust";

  std::vector<Entry> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(tile("EDGE05_" + std::to_string(10 + i), 256, i));
  write(illust / "i05.bin", twelve);
  fs::create_directories(illust / "i19" / "i1999.bin");  // found by the search, fails to open
  // No i20: that pass finds nothing.
  fs::create_directories(illust / "i21");
  fixture::write_file((illust / "i21" / "i2101.bin").string(), {});  // 0 bytes: nothing to read

  std::vector<Entry> opt = pair("EDGEOPT", 1);
  for (Entry& e : pair("aux", 3)) opt.push_back(e);
  write(image / "opt.bin", opt);
  // No pb.bin.
  write(image / "t00.bin", pair("Com1", 5));
  write(image / "stf.bin", {tile("EDGESTF.TM2", 512, 7), tile("nul.TM2", 512, 8)});
}

}  // namespace

int main(int argc, char** argv) {
  return fixture::writer_main(argc, argv, "skyrune-edge-disc", "<folder>",
                              [](const std::vector<std::string>& args) { write_disc(args[0]); });
}
