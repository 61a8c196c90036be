#include <algorithm>
#include <array>
#include <new>

#include "png/png_image.h"

PngImage png_exact_image(std::span<const uint8_t> palette, std::span<const uint8_t> trns,
                         std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  PngImage image;
  const size_t colours = size_t{1} << bpp;
  image.rgb.resize(colours * 3);
  for (size_t i = 0; i < colours; ++i) {
    image.rgb[3 * i] = palette[4 * i + 2];
    image.rgb[3 * i + 1] = palette[4 * i + 1];
    image.rgb[3 * i + 2] = palette[4 * i];
  }
  image.trns.assign(trns.begin(), trns.end());
  image.width = width;
  image.height = height;
  image.depth = bpp;
  image.pixels = pixels.first(image.row_bytes() * height);
  return image;
}

namespace {

unsigned index_at(const uint8_t* row, uint32_t x, int depth) {
  const int per_byte = 8 / depth;
  const int shift = 8 - depth - static_cast<int>(x % per_byte) * depth;
  return (row[x / per_byte] >> shift) & ((1u << depth) - 1);
}

void put_index(uint8_t* row, uint32_t x, int depth, unsigned index) {
  const int per_byte = 8 / depth;
  const int shift = 8 - depth - static_cast<int>(x % per_byte) * depth;
  row[x / per_byte] |= static_cast<uint8_t>(index << shift);
}

int depth_for(size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// Colour and alpha of an entry as one key: R, G, B, A.
uint32_t rgba_of(const PngImage& image, unsigned i) {
  const uint32_t alpha = i < image.trns.size() ? image.trns[i] : 255;
  return uint32_t{image.rgb[3 * i]} << 24 | uint32_t{image.rgb[3 * i + 1]} << 16 | uint32_t{image.rgb[3 * i + 2]} << 8 |
         alpha;
}

// For each entry of exact, its entry in the reduced palette (written into
// reduced); entries no pixel uses map nowhere.
std::array<int, 256> renumber(const PngImage& exact, PngImage& reduced) {
  std::array<bool, 256> used{};
  for (uint32_t y = 0; y < exact.height; ++y) {
    const uint8_t* row = exact.pixels.data() + y * exact.row_bytes();
    for (uint32_t x = 0; x < exact.width; ++x) used[index_at(row, x, exact.depth)] = true;
  }
  std::vector<uint32_t> keys;
  for (unsigned i = 0; i < exact.colours(); ++i)
    if (used[i] && std::find(keys.begin(), keys.end(), rgba_of(exact, i)) == keys.end())
      keys.push_back(rgba_of(exact, i));
  std::stable_partition(keys.begin(), keys.end(), [](uint32_t key) { return (key & 0xFF) != 255; });
  std::array<int, 256> new_of_old;
  new_of_old.fill(-1);
  for (unsigned i = 0; i < exact.colours(); ++i)
    if (used[i]) new_of_old[i] = static_cast<int>(std::find(keys.begin(), keys.end(), rgba_of(exact, i)) - keys.begin());
  for (const uint32_t key : keys) {
    reduced.rgb.insert(reduced.rgb.end(), {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8)});
    if ((key & 0xFF) != 255) reduced.trns.push_back(static_cast<uint8_t>(key));
  }
  return new_of_old;
}

}  // namespace

bool png_reduce(const PngImage& exact, PngImage& reduced) {
  try {
    reduced = PngImage{};
    reduced.width = exact.width;
    reduced.height = exact.height;
    const std::array<int, 256> new_of_old = renumber(exact, reduced);
    reduced.depth = depth_for(reduced.colours());
    reduced.store.assign(reduced.row_bytes() * reduced.height, 0);
    for (uint32_t y = 0; y < exact.height; ++y) {
      const uint8_t* from = exact.pixels.data() + y * exact.row_bytes();
      uint8_t* to = reduced.store.data() + y * reduced.row_bytes();
      for (uint32_t x = 0; x < exact.width; ++x)
        put_index(to, x, reduced.depth, static_cast<unsigned>(new_of_old[index_at(from, x, exact.depth)]));
    }
    reduced.pixels = reduced.store;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
