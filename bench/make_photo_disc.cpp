// Writes the archives of the photograph disc from the tiles that
// photo_disc.py cut: one manifest line per tile,
//   ARCHIVE COUNT ENTRY FORMAT SIDE PIXELS COLOURS ALPHA|-
// (FORMAT pal32, pal16 or nibble; PIXELS the linear tile, COLOURS its RGB
// colours, ALPHA the stored alpha of a 32-bit palette). Lines of one archive
// follow each other; its `count` is taken from its first line.
//
// Usage: skyrune-photo-disc <manifest> <folder>   (creates <folder>/IMAGE/...)

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/writer_main.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Format format_of(const std::string& name) {
  if (name == "pal32") return Format::Pal32;
  if (name == "pal16") return Format::Pal16;
  if (name == "nibble") return Format::Nibble;
  throw std::runtime_error("unknown format " + name);
}

std::vector<fixture::Rgb> colours_of(const Bytes& rgb) {
  std::vector<fixture::Rgb> colours;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) colours.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return colours;
}

struct Archive {
  uint32_t count;
  std::vector<fixture::Entry> entries;
};

}  // namespace

int main(int argc, char** argv) {
  return fixture::writer_main(
      argc, argv, "skyrune-photo-disc", "<manifest> <folder>", [](const std::vector<std::string>& args) {
        std::ifstream manifest(args[0]);
        std::vector<std::string> order;
        std::map<std::string, Archive> archives;
        for (std::string line; std::getline(manifest, line);) {
          std::istringstream fields(line);
          std::string archive, name, format, pixels, colours, alpha;
          uint32_t count = 0;
          uint16_t side = 0;
          if (!(fields >> archive >> count >> name >> format >> side >> pixels >> colours >> alpha)) continue;
          fixture::Entry entry =
              fixture::make_entry(name, format_of(format), side, read_all(pixels), colours_of(read_all(colours)));
          if (alpha != "-") fixture::set_stored_alpha(entry, read_all(alpha));
          if (!archives.count(archive)) order.push_back(archive);
          Archive& a = archives.try_emplace(archive, Archive{count, {}}).first->second;
          a.entries.push_back(std::move(entry));
        }
        const fs::path image = fs::path(args[1]) / "IMAGE";
        for (const std::string& name : order) {
          const fs::path path = image / name;
          fs::create_directories(path.parent_path());
          const Archive& a = archives[name];
          fixture::write_file(path.string(), fixture::build_archive(a.entries, a.count));
        }
        std::printf("%zu archives\n", order.size());
      });
}
