#include <algorithm>
#include <array>
#include <cstdlib>

#include "png/png_image.h"

namespace {

// The PNG filter types; every depth here has one byte per pixel or less, so
// each filter looks one byte back.
enum Type : uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kTypes };

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// One row filtered with type into out; prior is the row above (zeros above
// the first). A loop for each type, so that each compiles to a tight one.
void filter_row(Type type, const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out) {
  if (n == 0) return;
  switch (type) {
    case kNone:
      std::copy(row, row + n, out);
      return;
    case kSub:
      out[0] = row[0];
      for (size_t i = 1; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - 1]);
      return;
    case kUp:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      return;
    case kAverage:
      out[0] = static_cast<uint8_t>(row[0] - prior[0] / 2);
      for (size_t i = 1; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (row[i - 1] + prior[i]) / 2);
      return;
    default:
      out[0] = static_cast<uint8_t>(row[0] - prior[0]);  // Paeth of 0, b, 0 is b
      for (size_t i = 1; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - 1], prior[i], prior[i - 1]));
      return;
  }
}

uint64_t signed_magnitude(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(std::abs(static_cast<int8_t>(bytes[i])));
  return sum;
}

Type fixed_type(PngFilter filter) {
  switch (filter) {
    case PngFilter::Sub:
      return kSub;
    case PngFilter::Up:
      return kUp;
    case PngFilter::Average:
      return kAverage;
    case PngFilter::Paeth:
      return kPaeth;
    default:
      return kNone;
  }
}

}  // namespace

std::vector<uint8_t> png_filtered_rows(const PngImage& image, PngFilter filter) {
  const size_t n = image.row_bytes();
  std::vector<uint8_t> data((n + 1) * image.height);
  const std::vector<uint8_t> zeros(n, 0);
  std::array<std::vector<uint8_t>, kTypes> trial;
  if (filter == PngFilter::MinSum)
    for (auto& t : trial) t.resize(n);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + y * n;
    const uint8_t* prior = y ? row - n : zeros.data();
    uint8_t* out = data.data() + y * (n + 1);
    if (filter != PngFilter::MinSum) {
      out[0] = fixed_type(filter);
      filter_row(fixed_type(filter), row, prior, n, out + 1);
      continue;
    }
    Type best = kNone;
    uint64_t best_sum = UINT64_MAX;
    for (uint8_t t = kNone; t < kTypes; ++t) {
      filter_row(Type(t), row, prior, n, trial[t].data());
      const uint64_t sum = signed_magnitude(trial[t].data(), n);
      if (sum < best_sum) best = Type(t), best_sum = sum;
    }
    out[0] = best;
    std::copy(trial[best].begin(), trial[best].end(), out + 1);
  }
  return data;
}
