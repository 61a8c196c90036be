// Writes a large disc for timing the whole program: 150 illustration
// archives and the four fixed archives, about 300 MB, in every tile format
// and every kind of group the walk handles (twelve-tile pictures three and
// four across, pairs, single tiles, 4-bit groups, groups with spare tiles).
//
// Usage: skyrune-bench-disc <folder>   (creates <folder>/IMAGE/...)

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/writer_main.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

struct Kind {
  Format format;
  uint16_t side;
  int tiles;
};

constexpr Kind kTwelveSmall{Format::Pal32, 256, 12};  // 1024 × 768 in I05 and I14, else 768 × 1024
constexpr Kind kTwelveLarge{Format::Pal16, 512, 12};  // 1536 × 2048
constexpr Kind kThreeHuge{Format::Pal16, 1024, 3};    // 3072 × 1024
constexpr Kind kSingle{Format::Pal32, 1024, 1};
constexpr Kind kPair{Format::Pal32, 512, 2};  // cropped to 640 × 480
constexpr Kind kSixWithSpare{Format::Pal32, 512, 7};
constexpr Kind kTwelveNibble{Format::Nibble, 256, 12};
constexpr Kind kThreeNibble{Format::Nibble, 256, 3};

// The illustration archives take their kinds in this order, over and over.
const Kind kCycle[] = {kTwelveLarge,  kTwelveSmall,  kThreeHuge,    kSingle,    kPair,
                       kSixWithSpare, kTwelveLarge,  kTwelveNibble, kThreeHuge, kThreeNibble,
                       kTwelveLarge,  kSixWithSpare, kTwelveLarge};

// A few different tiles of each format and side, swizzled once and reused.
class TilePool {
 public:
  const Entry& tile(Format format, uint16_t side, int variant) {
    const auto key = std::make_tuple(static_cast<int>(format), side, variant % kVariants);
    auto found = tiles_.find(key);
    if (found == tiles_.end()) found = tiles_.emplace(key, make(format, side)).first;
    return found->second;
  }

 private:
  static constexpr int kVariants = 3;

  Entry make(Format format, uint16_t side) {
    const size_t colours = format == Format::Nibble ? 16 : 256;
    std::vector<fixture::Rgb> palette(colours);
    for (auto& c : palette) c = {byte(), byte(), byte()};
    Bytes linear(format == Format::Nibble ? size_t{side} * side / 2 : size_t{side} * side);
    for (auto& b : linear) b = byte();
    return fixture::make_entry("", format, side, linear, palette);
  }
  uint8_t byte() { return static_cast<uint8_t>(random_()); }

  std::mt19937 random_{2024};
  std::map<std::tuple<int, uint16_t, int>, Entry> tiles_;
};

// value in decimal, at least `width` digits.
std::string padded(size_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string joined(std::string text, const std::string& more) { return text.append(more); }

std::string numbered(const std::string& stem, int i) { return joined(joined(stem, "_"), padded(i, 2)); }

// One picture's tiles: STEM_00, STEM_01, ... (a single tile: STEM.TM2).
std::vector<Entry> picture(TilePool& pool, const Kind& kind, const std::string& stem, int first_name = 0) {
  std::vector<Entry> entries;
  for (int t = 0; t < kind.tiles; ++t) {
    Entry e = pool.tile(kind.format, kind.side, t);
    e.name = kind.tiles == 1 ? stem + ".TM2" : numbered(stem, first_name + t);
    entries.push_back(std::move(e));
  }
  return entries;
}

uint64_t write_archive(const fs::path& path, const std::vector<Entry>& entries) {
  const Bytes archive = fixture::build_archive(entries);
  fixture::write_file(path.string(), archive);
  return archive.size();
}

struct Written {
  int archives = 0;
  uint64_t bytes = 0;
  void add(uint64_t archive_bytes) {
    ++archives;
    bytes += archive_bytes;
  }
};

// ILLUST\I00.BIN to I99.BIN, then 17, 16 and 17 archives in I19, I20, I21.
std::vector<fs::path> illustration_paths(const fs::path& illust) {
  std::vector<fs::path> paths;
  for (size_t i = 0; i < 100; ++i) paths.push_back(illust / joined(joined("I", padded(i, 2)), ".BIN"));
  const std::pair<size_t, size_t> folders[] = {{19, 17}, {20, 16}, {21, 17}};
  for (const auto& [folder, count] : folders) {
    const std::string name = joined("I", std::to_string(folder));
    for (size_t i = 0; i < count; ++i) paths.push_back(illust / name / joined(joined(name, padded(i, 2)), ".BIN"));
  }
  return paths;
}

void write_illustrations(const fs::path& illust, TilePool& pool, Written& written) {
  const auto paths = illustration_paths(illust);
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string file = paths[i].filename().string();
    const bool four_across = file == "I05.BIN" || file == "I14.BIN";
    const Kind& kind = four_across ? kTwelveSmall : kCycle[i % std::size(kCycle)];
    written.add(write_archive(paths[i], picture(pool, kind, joined("P", padded(i, 3)))));
  }
}

// Pairs opened by _00 and by _08 (the latter named STEM_a.bmp).
std::vector<Entry> pairs(TilePool& pool, Format format, const std::string& prefix, int count) {
  std::vector<Entry> entries;
  for (int p = 0; p < count; ++p) {
    const auto two = picture(pool, {format, 512, 2}, joined(prefix, std::to_string(p)), p % 2 ? 8 : 0);
    entries.insert(entries.end(), two.begin(), two.end());
  }
  return entries;
}

// Each fixed archive stays below the 3,355,392 bytes the walk reads of it.
void write_fixed(const fs::path& image, TilePool& pool, Written& written) {
  written.add(write_archive(image / "OPT.BIN", pairs(pool, Format::Pal32, "OPT", 6)));
  written.add(write_archive(image / "PB.BIN", pairs(pool, Format::Pal16, "PB", 6)));
  // "_03" breaks the pair: all twelve tiles are pictures of their own.
  std::vector<Entry> singles = picture(pool, {Format::Pal32, 512, 1}, "T00X_03");
  for (int t = 1; t < 12; ++t) {
    const auto one = picture(pool, {Format::Pal32, 512, 1}, joined("T00S", std::to_string(t)));
    singles.insert(singles.end(), one.begin(), one.end());
  }
  written.add(write_archive(image / "T00.BIN", singles));
  std::vector<Entry> staff;
  for (int t = 0; t < 3; ++t) {
    const auto one = picture(pool, kSingle, joined("STF", std::to_string(t)));
    staff.insert(staff.end(), one.begin(), one.end());
  }
  written.add(write_archive(image / "STF.BIN", staff));
}

}  // namespace

int main(int argc, char** argv) {
  return fixture::writer_main(argc, argv, "skyrune-bench-disc", "<folder>", [](const std::vector<std::string>& args) {
    const fs::path image = fs::path(args[0]) / "IMAGE";
    for (const char* folder : {"I19", "I20", "I21"}) fs::create_directories(image / "ILLUST" / folder);
    TilePool pool;
    Written written;
    write_illustrations(image / "ILLUST", pool, written);
    write_fixed(image, pool, written);
    std::printf("%d archives, %llu bytes\n", written.archives, static_cast<unsigned long long>(written.bytes));
  });
}
