// The BMP writer and the walk of one archive, with their files, each beside a
// memcpy of the same bytes. Console output goes to a string that is dropped.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/load.h"
#include "bench/beside_memcpy.h"
#include "disc/disc.h"
#include "fixture/archive_writer.h"
#include "host/host.h"
#include "output/output.h"

namespace {

using fixture::Bytes;

using fixture::random_bytes;

class QuietConsole {
 public:
  QuietConsole() { con_capture(&sink_, false); }
  ~QuietConsole() { con_capture(nullptr, false); }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
  void drop() { sink_.clear(); }

 private:
  std::string sink_;
};

// Each picture goes to a new file, as on a run of the program: replacing the
// same file would have the file system write the old one out first.
void BM_bmp_out_1024x768(benchmark::State& state) {
  const auto bpp = static_cast<uint16_t>(state.range(0));
  const BenchRoom room;
  QuietConsole console;
  const size_t bytes = size_t{1024} * 768 * bpp / 8;
  const Bytes palette = random_bytes(1024, 1), pixels = random_bytes(bytes, 2);
  time_beside_memcpy(
      state, bytes,
      [&] {
        if (bmp_out("", "bench.bmp", palette, pixels, 1024, 768, bpp) != 0) state.SkipWithError("bmp_out");
        console.drop();
      },
      1, [] { std::remove("bench.bmp"); });
}
BENCHMARK(BM_bmp_out_1024x768)->ArgName("bpp")->Arg(8)->Arg(4)->UseManualTime();

// An I05 archive of twelve 256 × 256 tiles with 32-bit palettes: read,
// unswizzled, joined four across and written as one 1024 × 768 picture.
void BM_dec_svr_12_tiles(benchmark::State& state) {
  const BenchRoom room;
  QuietConsole console;
  std::vector<fixture::Rgb> colours(256);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  std::vector<fixture::Entry> entries;
  for (int t = 0; t < 12; ++t)
    entries.push_back(fixture::make_entry("BENCH_" + std::to_string(10 + t), fixture::Format::Pal32, 256,
                                          random_bytes(256 * 256, static_cast<uint32_t>(t)), colours));
  const Bytes archive = fixture::build_archive(entries);
  std::filesystem::create_directories(room.disc() / "IMAGE" / "ILLUST");
  fixture::write_file((room.disc() / "IMAGE" / "ILLUST" / "I05.BIN").string(), archive);

  const auto drive = open_letter('e');
  time_beside_memcpy(
      state, archive.size(),
      [&] {
        const std::string path = "e:\\IMAGE\\ILLUST\\I05.BIN";
        PictureFileSink sink;
        if (dec_svr({drive.get(),
                     {"IMAGE", "ILLUST", "I05.BIN"},
                     "I05.BIN",
                     path,
                     static_cast<uint32_t>(archive.size()),
                     std::nullopt},
                    sink) != 0)
          state.SkipWithError("dec_svr");
        console.drop();
      },
      1, [] { std::remove("BENCH.bmp"); });
}
BENCHMARK(BM_dec_svr_12_tiles)->UseManualTime();

}  // namespace
