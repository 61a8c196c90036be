// Encodes every picture of the given archives as PNG under several deflate
// settings, and as png_encode does, and prints the total bytes and encoding
// time of each, and of keeping the smaller file of two settings per picture:
// how the encoder's settings were chosen.
//
// Usage: skyrune-png-settings <archive>...   (fixed archives by their names:
// OPT, PB and T00 pair their tiles, STF does not; the others take their
// group from their count)

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "host/host.h"
#include "png/png.h"

namespace {

// One row of the comparison: the label is printed in the report, and the settings go to
// png_encode_with unchanged.
struct Candidate {
  const char* label;
  // A compression level, or one of the PngDeflate constants in its place, then the row filter.
  PngDeflate deflate;
};

// A row's position is its identity: kPairs, the tallies and the printed pair numbers all count
// from 0 here, so {4, 11} means level 10 without a filter and level 10 with Sub. Add new rows at
// the end, or renumber kPairs.
const Candidate kCandidates[] = {
    {"level 3, no filter", {3, PngFilter::None}},
    {"level 3, Paeth", {3, PngFilter::Paeth}},
    {"level 6, no filter", {6, PngFilter::None}},
    {"level 6, Paeth", {6, PngFilter::Paeth}},
    {"level 10, no filter", {10, PngFilter::None}},
    {"level 10, Paeth", {10, PngFilter::Paeth}},
    {"level 10, min-sum filters", {10, PngFilter::MinSum}},
    {"level 12, no filter", {12, PngFilter::None}},
    {"level 12, min-sum filters", {12, PngFilter::MinSum}},
    {"level 3, min-sum filters", {3, PngFilter::MinSum}},
    {"level 10, Up", {10, PngFilter::Up}},
    {"level 10, Sub", {10, PngFilter::Sub}},
    {"zlib RLE, Paeth", {PngDeflate::kRle, PngFilter::Paeth}},
    {"zlib RLE, min-sum filters", {PngDeflate::kRle, PngFilter::MinSum}},
    {"zlib RLE, Sub", {PngDeflate::kRle, PngFilter::Sub}},
    {"zlib RLE, Up", {PngDeflate::kRle, PngFilter::Up}},
    {"zlib Huffman codes, min-sum filters", {PngDeflate::kHuffman, PngFilter::MinSum}},
    {"zlib level 9, no filter", {PngDeflate::kZlib, PngFilter::None}},
    {"zlib level 9, min-sum filters", {PngDeflate::kZlib, PngFilter::MinSum}},
    {"level 6, min-sum filters", {6, PngFilter::MinSum}},
};

// Pairs of candidates of which each picture keeps the smaller file.
const std::pair<size_t, size_t> kPairs[] = {{2, 3}, {4, 5}, {4, 11}, {4, 6}, {6, 11}};

// The running totals of one setting over all archives on the command line; `bytes` is the sum of
// `pictures`.
struct Tally {
  uint64_t bytes = 0;
  double seconds = 0;
  std::vector<uint64_t> pictures;  // bytes of each picture
};

// Encodes every picture it is handed once per candidate and twice more through png_encode, adding
// each result to the tally at the same index.
class EncodingSink : public PictureSink {
 public:
  // The vector must outlive the sink and already hold std::size(kCandidates) + 2 tallies, because
  // picture() indexes it without growing it.
  explicit EncodingSink(std::vector<Tally>& tallies) : tallies_(tallies) {}
  int picture(const Picture& p) override {
    // Four bytes for each colour the depth allows: 4 << 8 = 1024 bytes at 8 bits, 4 << 4 = 64 at 4
    // bits.
    const std::span<const uint8_t> palette(p.palette.bgr0.data(), 4u << p.bpp);
    const std::vector<uint8_t> trns =
        p.palette.stored_alpha ? png_transparency({p.palette.alpha.data(), p.palette.colours}) : std::vector<uint8_t>{};
    // With 20 candidates, indices 0 to 19 are the table's rows, 20 is png_encode in Exact mode and
    // 21 in Optimize mode.
    for (size_t c = 0; c < std::size(kCandidates) + 2; ++c) {
      uint64_t bytes = 0;
      // Encoded bytes are counted and dropped, so writing files adds nothing to the measured time.
      const WriteBytes count = [&](std::span<const uint8_t> b) {
        bytes += b.size();
        return true;
      };
      // Processor time, which counts the encoder's own threads too.
      const std::clock_t start = std::clock();
      if (c < std::size(kCandidates))
        png_encode_with(palette, trns, p.pixels, p.width, p.height, p.bpp, kCandidates[c].deflate, count);
      else
        png_encode(palette, trns, p.pixels, p.width, p.height, p.bpp, count,
                   c == std::size(kCandidates) ? PngMode::Exact : PngMode::Optimize);
      tallies_[c].seconds += double(std::clock() - start) / CLOCKS_PER_SEC;
      tallies_[c].bytes += bytes;
      // Every tally gets one entry per picture, so an index means the same picture in all of them;
      // the pair totals in main rely on this.
      tallies_[c].pictures.push_back(bytes);
    }
    return 0;
  }
  int report(int code, const char* label) override { return errormes(code, label); }

 private:
  std::vector<Tally>& tallies_;
};

// Names match exactly, case included: "opt.bin" gets no fixed group.
std::optional<uint8_t> group_of(const std::string& file) {
  if (file == "OPT.BIN" || file == "PB.BIN" || file == "T00.BIN") return 2;
  if (file == "STF.BIN") return 1;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage = "usage: skyrune-png-settings <archive>...\n";
  // All arguments are checked before any archive is read, so a mistyped option ends the run before
  // the slow encoding starts.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return std::fputs(usage, stdout) < 0 ? 1 : 0;
    if (arg.starts_with("-")) {
      std::fprintf(stderr, "skyrune-png-settings: unknown option '%s'\n%s", argv[i], usage);
      return 2;
    }
  }
  if (argc < 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::vector<Tally> tallies(std::size(kCandidates) + 2);
  EncodingSink sink(tallies);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const std::string path = argv[i];
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    walk_archive(bytes, file, path, group_of(file), sink);
  }
  for (size_t c = 0; c < std::size(kCandidates); ++c)
    std::printf("%-40s %12llu bytes %8.2f s\n", kCandidates[c].label, static_cast<unsigned long long>(tallies[c].bytes),
                tallies[c].seconds);
  // In the order of the two tallies after the candidates.
  const char* const modes[] = {"png_encode", "png_encode, --png-optimize"};
  for (size_t m = 0; m < 2; ++m) {
    const Tally& t = tallies[std::size(kCandidates) + m];
    std::printf("%-40s %12llu bytes %8.2f s\n", modes[m], static_cast<unsigned long long>(t.bytes), t.seconds);
  }
  for (const auto& [a, b] : kPairs) {
    uint64_t bytes = 0;
    // The choice is made per picture: sizes 100 and 50 against 80 and 70 give 80 + 50 = 130,
    // though either setting alone totals 150.
    for (size_t i = 0; i < tallies[a].pictures.size(); ++i)
      bytes += std::min(tallies[a].pictures[i], tallies[b].pictures[i]);
    // The times are added because both encodings must run before the smaller one is known.
    std::printf("smaller of %-29s %12llu bytes %8.2f s\n", (std::to_string(a) + " and " + std::to_string(b)).c_str(),
                static_cast<unsigned long long>(bytes), tallies[a].seconds + tallies[b].seconds);
  }
  return 0;
}
