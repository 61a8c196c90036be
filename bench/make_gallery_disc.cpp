// Writes a disc of many pictures for timing the contact sheet: in
// IMAGE/ILLUST/I20 and I21, up to 5,000 archives each of one 8-bit tile,
// each from other pixels.
//
// Usage: skyrune-gallery-disc <folder> <pictures>   (creates <folder>/IMAGE/...)

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/writer_main.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPerArchive = 1;  // more single tiles in one archive would make a mosaic
constexpr uint16_t kSide = 512;

fixture::Entry single(const std::string& name, uint32_t seed) {
  fixture::Bytes linear(size_t{kSide} * kSide);
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = uint8_t((i / 1024 + seed) * 17);
  std::vector<fixture::Rgb> colours(256);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i), uint8_t(seed * 37), uint8_t(255 - i)};
  return fixture::make_entry(name, fixture::Format::Pal16, kSide, linear, colours);
}

}  // namespace

int main(int argc, char** argv) {
  return fixture::writer_main(
      argc, argv, "skyrune-gallery-disc", "<folder> <pictures>", [](const std::vector<std::string>& args) {
        const fs::path illust = fs::path(args[0]) / "IMAGE" / "ILLUST";
        const int pictures = std::stoi(args[1]);
        int written = 0;
        for (int archive = 0; written < pictures; ++archive) {
          const std::string folder = "I2" + std::to_string(archive / 5000);
          char name[16];
          std::snprintf(name, sizeof name, "I%04d.BIN", archive % 5000);
          std::vector<fixture::Entry> entries;
          for (int t = 0; t < kPerArchive && written < pictures; ++t, ++written) {
            char entry[16];
            std::snprintf(entry, sizeof entry, "P%05d.X", written);
            entries.push_back(single(entry, static_cast<uint32_t>(archive)));
          }
          fs::create_directories(illust / folder);
          fixture::write_file((illust / folder / name).string(), fixture::build_archive(entries));
        }
        std::printf("%d pictures\n", written);
      });
}
