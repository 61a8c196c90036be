// Encodes every picture of the given archives as PNG under several deflate
// settings, and as png_encode does, and prints the total bytes and encoding
// time of each, and of keeping the smaller file of two settings per picture:
// how the encoder's settings were chosen.
//
// Usage: skyrune-png-settings <archive>...   (fixed archives by their names:
// OPT, PB and T00 pair their tiles, STF does not; the others take their
// group from their count)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "host/host.h"
#include "png/png.h"

namespace {

struct Candidate {
  const char* label;
  PngDeflate deflate;
};

const Candidate kCandidates[] = {
    {"level 6, default, no filter", {6, 0, false}},       {"level 9, default, no filter", {9, 0, false}},
    {"level 9, filtered, no filter", {9, 1, false}},      {"level 9, RLE, no filter", {9, 3, false}},
    {"level 9, default, adaptive filters", {9, 0, true}}, {"level 9, filtered, adaptive filters", {9, 1, true}},
    {"level 9, RLE, adaptive filters", {9, 3, true}},     {"level 3, default, no filter", {3, 0, false}},
    {"level 3, default, adaptive filters", {3, 0, true}},
};

// Pairs of candidates of which each picture keeps the smaller file.
const std::pair<size_t, size_t> kPairs[] = {{1, 4}, {1, 5}, {1, 6}, {0, 6}, {3, 6}};

struct Tally {
  uint64_t bytes = 0;
  double seconds = 0;
  std::vector<uint64_t> pictures;  // bytes of each picture
};

class EncodingSink : public PictureSink {
 public:
  explicit EncodingSink(std::vector<Tally>& tallies) : tallies_(tallies) {}
  int picture(const Picture& p) override {
    const std::span<const uint8_t> palette(p.palette.bgr0.data(), 4u << p.bpp);
    const std::vector<uint8_t> trns =
        p.palette.stored_alpha ? png_transparency({p.palette.alpha.data(), p.palette.colours}) : std::vector<uint8_t>{};
    for (size_t c = 0; c <= std::size(kCandidates); ++c) {
      uint64_t bytes = 0;
      const WriteBytes count = [&](std::span<const uint8_t> b) {
        bytes += b.size();
        return true;
      };
      const auto start = std::chrono::steady_clock::now();
      if (c < std::size(kCandidates))
        png_encode_with(palette, trns, p.pixels, p.width, p.height, p.bpp, kCandidates[c].deflate, count);
      else
        png_encode(palette, trns, p.pixels, p.width, p.height, p.bpp, count);
      tallies_[c].seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      tallies_[c].bytes += bytes;
      tallies_[c].pictures.push_back(bytes);
    }
    return 0;
  }
  int report(int code, const char* label) override { return errormes(code, label); }

 private:
  std::vector<Tally>& tallies_;
};

std::optional<uint8_t> group_of(const std::string& file) {
  if (file == "OPT.BIN" || file == "PB.BIN" || file == "T00.BIN") return 2;
  if (file == "STF.BIN") return 1;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Tally> tallies(std::size(kCandidates) + 1);
  EncodingSink sink(tallies);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const std::string path = argv[i];
    const std::string file = path.substr(path.find_last_of('/') + 1);
    walk_archive(bytes, file, path, group_of(file), sink);
  }
  for (size_t c = 0; c < std::size(kCandidates); ++c)
    std::printf("%-40s %12llu bytes %8.2f s\n", kCandidates[c].label, static_cast<unsigned long long>(tallies[c].bytes),
                tallies[c].seconds);
  std::printf("%-40s %12llu bytes %8.2f s\n", "png_encode", static_cast<unsigned long long>(tallies.back().bytes),
              tallies.back().seconds);
  for (const auto& [a, b] : kPairs) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < tallies[a].pictures.size(); ++i)
      bytes += std::min(tallies[a].pictures[i], tallies[b].pictures[i]);
    std::printf("smaller of %-29s %12llu bytes %8.2f s\n", (std::to_string(a) + " and " + std::to_string(b)).c_str(),
                static_cast<unsigned long long>(bytes), tallies[a].seconds + tallies[b].seconds);
  }
  return 0;
}
