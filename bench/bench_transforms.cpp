// The pixel transforms at the sizes of the disc's pictures, each beside a
// memcpy of the bytes it writes.
#include <random>
#include <span>
#include <vector>

#include "bench/beside_memcpy.h"
#include "fixture/archive_writer.h"
#include "pixel/pixel.h"
#include "pixel/vector_code.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n) { return fixture::random_bytes(n, static_cast<uint32_t>(n)); }

using Unswizzle = int (*)(VectorCode, std::span<const uint8_t>, std::span<uint8_t>, uint32_t, uint32_t);

// The unswizzles' arguments: the tile's side, then the build of the vector
// code (0 plain, 1 AVX2).
bool choose_code(benchmark::State& state, VectorCode& code) {
  code = state.range(1) != 0 ? VectorCode::Avx2 : VectorCode::Plain;
  if (code == VectorCode::Avx2 && best_vector_code() != VectorCode::Avx2) {
    state.SkipWithError("this processor has no AVX2");
    return false;
  }
  return true;
}

// Source and destination in separate buffers (the swizzles take the same
// arguments).
void unswizzle_apart(benchmark::State& state, Unswizzle unswizzle, uint64_t bits) {
  VectorCode code;
  if (!choose_code(state, code)) return;
  const auto side = static_cast<uint32_t>(state.range(0));
  const size_t total = size_t{side} * side * bits / 8;
  const Bytes src = random_bytes(total);
  Bytes dst(total);
  time_beside_memcpy(state, total, [&] { unswizzle(code, src, dst, side, side); });
}

// In one buffer as the archive walk decodes an archive's first tile: the
// destination at the start, the pixels after the archive header, the entry
// and image headers and the palette.
void unswizzle_in_buffer(benchmark::State& state, Unswizzle unswizzle, uint64_t bits, size_t clut_len) {
  VectorCode code;
  if (!choose_code(state, code)) return;
  const auto side = static_cast<uint32_t>(state.range(0));
  const size_t total = size_t{side} * side * bits / 8, offset = 128 + 160 + clut_len;
  Bytes buffer = random_bytes(offset + total);
  const std::span<uint8_t> whole(buffer);
  time_beside_memcpy(state, total, [&] { unswizzle(code, whole.subspan(offset), whole.first(total), side, side); });
}

void BM_unswiz_8b(benchmark::State& state) { unswizzle_apart(state, unswiz_8b_using, 8); }
void BM_unswiz_8b_in_buffer(benchmark::State& state) { unswizzle_in_buffer(state, unswiz_8b_using, 8, 1024); }
void BM_unswiz_4b(benchmark::State& state) { unswizzle_apart(state, unswiz_4b_using, 4); }
void BM_unswiz_4b_in_buffer(benchmark::State& state) { unswizzle_in_buffer(state, unswiz_4b_using, 4, 32); }

BENCHMARK(BM_unswiz_8b)->ArgNames({"side", "avx2"})->ArgsProduct({{256, 512, 1024}, {0, 1}})->UseManualTime();
BENCHMARK(BM_unswiz_8b_in_buffer)->ArgNames({"side", "avx2"})->ArgsProduct({{256, 512, 1024}, {0, 1}})->UseManualTime();
BENCHMARK(BM_unswiz_4b)->ArgNames({"side", "avx2"})->ArgsProduct({{256}, {0, 1}})->UseManualTime();
BENCHMARK(BM_unswiz_4b_in_buffer)->ArgNames({"side", "avx2"})->ArgsProduct({{256}, {0, 1}})->UseManualTime();

// The swizzles, linear image to stored tile in separate buffers, as the way
// back writes a changed tile.
void BM_swiz_8b(benchmark::State& state) { unswizzle_apart(state, swiz_8b_using, 8); }
void BM_swiz_4b(benchmark::State& state) { unswizzle_apart(state, swiz_4b_using, 4); }

BENCHMARK(BM_swiz_8b)->ArgNames({"side", "avx2"})->ArgsProduct({{256, 512, 1024}, {0, 1}})->UseManualTime();
BENCHMARK(BM_swiz_4b)->ArgNames({"side", "avx2"})->ArgsProduct({{256}, {0, 1}})->UseManualTime();

// Palettes are 1 KiB at most: each timed stretch converts 64 of them.
constexpr int kPalettesPerStretch = 64;

void BM_clut32_cnv_256_unswiz_clut(benchmark::State& state) {
  const Bytes stored = random_bytes(1024);
  Bytes out(1024);
  time_beside_memcpy(
      state, out.size(),
      [&] {
        clut32_cnv(stored, out, 256);
        unswiz_clut(out);
        benchmark::ClobberMemory();
      },
      kPalettesPerStretch);
}

void BM_clut16_cnv_256_unswiz_clut(benchmark::State& state) {
  const Bytes stored = random_bytes(1024);
  Bytes out(1024);
  time_beside_memcpy(
      state, out.size(),
      [&] {
        clut16_cnv(stored, out, 256);
        unswiz_clut(out);
        benchmark::ClobberMemory();
      },
      kPalettesPerStretch);
}

void BM_clut16_cnv_16(benchmark::State& state) {
  const Bytes stored = random_bytes(64);
  Bytes out(64);
  time_beside_memcpy(
      state, out.size(),
      [&] {
        clut16_cnv(stored, out, 16);
        benchmark::ClobberMemory();
      },
      kPalettesPerStretch);
}

BENCHMARK(BM_clut32_cnv_256_unswiz_clut)->UseManualTime();
BENCHMARK(BM_clut16_cnv_256_unswiz_clut)->UseManualTime();
BENCHMARK(BM_clut16_cnv_16)->UseManualTime();

// The mosaic and the crop as the emission calls them: in the group buffer.
void BM_tile2rect(benchmark::State& state) {
  const auto cols = static_cast<uint32_t>(state.range(0)), rows = static_cast<uint32_t>(state.range(1));
  const auto side = static_cast<uint32_t>(state.range(2));
  const size_t total = size_t{cols} * rows * side * side;
  Bytes buffer = random_bytes(total);
  time_beside_memcpy(state, total, [&] { tile2rect(buffer, buffer, cols, rows, side, side, 8); });
}
BENCHMARK(BM_tile2rect)->ArgNames({"cols", "rows", "side"})->Args({4, 3, 256})->Args({2, 1, 512})->UseManualTime();

void BM_cutimage_640x480(benchmark::State& state) {
  Bytes buffer = random_bytes(1024 * 512);
  time_beside_memcpy(state, 640 * 480, [&] { cutimage(buffer, buffer, 1024, 512, 640, 480, 0, 0, 8); });
}
BENCHMARK(BM_cutimage_640x480)->UseManualTime();

}  // namespace
