/*
 * Turns a caller's palette and packed pixels into an indexed PNG picture, then makes smaller or
 * reordered copies of it. Each copy is built the same way: work out a new palette and a table from
 * old index to new, then take every row through unpacking to one byte per index, the table, and
 * packing into a zeroed store. The reduction puts the entries that are not opaque first, and the
 * brightness sort relies on that order. The results of both copying steps own their pixels, while
 * the first picture only borrows the caller's.
 */
#include <algorithm>
#include <array>
#include <new>

#include "png/png_image.h"

// The caller's pixel memory must outlive the result, which keeps a view of it. The palette needs 4
// bytes for each of the 2^bpp colours, so 1024 at 8 bits.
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
  // row_bytes() works from width and depth, so both must be set by now. Bytes beyond the last row
  // are left out of the view.
  image.pixels = pixels.first(image.row_bytes() * height);
  return image;
}

namespace {

// The indices of one row, one byte each.
void unpack_row(const uint8_t* row, uint32_t width, int depth, uint8_t* indices) {
  if (depth == 8) {
    std::copy(row, row + width, indices);
    return;
  }
  const int per_byte = 8 / depth;
  const unsigned mask = (1u << depth) - 1;
  // At depth 2, pixel 5 is in byte 1 at place 1, so the shift is 8 - 2 - 2 = 4 and the mask keeps
  // bits 5 and 4.
  for (uint32_t x = 0; x < width; ++x)
    indices[x] = static_cast<uint8_t>((row[x / per_byte] >> (8 - depth - static_cast<int>(x % per_byte) * depth)) & mask);
}

// One row of indices packed at depth (row zeroed by the caller).
void pack_row(const uint8_t* indices, uint32_t width, int depth, uint8_t* row) {
  if (depth == 8) {
    std::copy(indices, indices + width, row);
    return;
  }
  const int per_byte = 8 / depth;
  // The OR can only set bits, hence the zeroed row. An index of 2^depth or more would spill into
  // its left neighbour; at depth 4, indices 3 and 10 give 0x3A.
  for (uint32_t x = 0; x < width; ++x)
    row[x / per_byte] |= static_cast<uint8_t>(indices[x] << (8 - depth - static_cast<int>(x % per_byte) * depth));
}

// PNG has no depths between these, so 5 colours already take 4 bits and 17 take 8.
int depth_for(size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// Colour and alpha of an entry as one key: R, G, B, A.
uint32_t rgba_of(const PngImage& image, unsigned i) {
  // trns may be shorter than the palette; entries past its end are opaque.
  const uint32_t alpha = i < image.trns.size() ? image.trns[i] : 255;
  return uint32_t{image.rgb[3 * i]} << 24 | uint32_t{image.rgb[3 * i + 1]} << 16 | uint32_t{image.rgb[3 * i + 2]} << 8 |
         alpha;
}

// For each entry of exact, its entry in the reduced palette (written into
// reduced); entries no pixel uses map to 0 and are never looked up.
std::array<uint8_t, 256> renumber(const PngImage& exact, PngImage& reduced) {
  std::array<bool, 256> used{};
  std::vector<uint8_t> indices(exact.width);
  for (uint32_t y = 0; y < exact.height; ++y) {
    unpack_row(exact.pixels.data() + y * exact.row_bytes(), exact.width, exact.depth, indices.data());
    for (const uint8_t i : indices) used[i] = true;
  }
  std::vector<uint32_t> keys;
  // Keeps the first of equal entries, in palette order.
  for (unsigned i = 0; i < exact.colours(); ++i)
    if (used[i] && std::find(keys.begin(), keys.end(), rgba_of(exact, i)) == keys.end())
      keys.push_back(rgba_of(exact, i));
  // Stable, so each group keeps its palette order: alphas 255, 0, 255, 128 become 0, 128, 255,
  // 255, and trns then needs two bytes.
  std::stable_partition(keys.begin(), keys.end(), [](uint32_t key) { return (key & 0xFF) != 255; });
  std::array<uint8_t, 256> new_of_old{};
  // Has to follow the partition, which moves the keys and so changes the positions found here.
  for (unsigned i = 0; i < exact.colours(); ++i)
    if (used[i])
      new_of_old[i] = static_cast<uint8_t>(std::find(keys.begin(), keys.end(), rgba_of(exact, i)) - keys.begin());
  for (const uint32_t key : keys) {
    reduced.rgb.insert(reduced.rgb.end(), {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8)});
    if ((key & 0xFF) != 255) reduced.trns.push_back(static_cast<uint8_t>(key));
  }
  return new_of_old;
}

}  // namespace

// reduced is cleared before exact is read, so the two must be different objects. After false,
// reduced may be partly filled.
bool png_reduce(const PngImage& exact, PngImage& reduced) {
  try {
    reduced = PngImage{};
    reduced.width = exact.width;
    reduced.height = exact.height;
    // The order matters: the palette decides the depth, and the depth the size of the store.
    const std::array<uint8_t, 256> new_of_old = renumber(exact, reduced);
    reduced.depth = depth_for(reduced.colours());
    reduced.store.assign(reduced.row_bytes() * reduced.height, 0);
    std::vector<uint8_t> indices(exact.width);
    for (uint32_t y = 0; y < exact.height; ++y) {
      unpack_row(exact.pixels.data() + y * exact.row_bytes(), exact.width, exact.depth, indices.data());
      for (uint8_t& i : indices) i = new_of_old[i];
      pack_row(indices.data(), exact.width, reduced.depth, reduced.store.data() + y * reduced.row_bytes());
    }
    // Set once the store has its final size, since a reallocation would leave the view dangling.
    reduced.pixels = reduced.store;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool png_sort_by_brightness(const PngImage& reduced, PngImage& sorted) {
  try {
    const size_t n = reduced.colours();
    std::vector<uint8_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint8_t>(i);
    // The weights are scaled by 1000 to stay in integers; white gives 255000, well within an int.
    const auto brightness = [&](unsigned i) {
      return 299 * reduced.rgb[3 * i] + 587 * reduced.rgb[3 * i + 1] + 114 * reduced.rgb[3 * i + 2];
    };
    // Sorting the two groups apart keeps trns lined up with the first entries.
    const size_t clear = reduced.trns.size();
    std::stable_sort(order.begin() + clear, order.end(), [&](unsigned a, unsigned b) { return brightness(a) < brightness(b); });
    std::stable_sort(order.begin(), order.begin() + clear,
                     [&](unsigned a, unsigned b) { return brightness(a) < brightness(b); });
    std::array<uint8_t, 256> new_of_old{};
    sorted = PngImage{};
    sorted.width = reduced.width;
    sorted.height = reduced.height;
    sorted.depth = reduced.depth;
    for (size_t k = 0; k < n; ++k) {
      // order leads from new place to old index, while the pixels need the inverse: order 2, 0, 1
      // gives new_of_old[2] = 0, [0] = 1 and [1] = 2.
      new_of_old[order[k]] = static_cast<uint8_t>(k);
      sorted.rgb.insert(sorted.rgb.end(), reduced.rgb.begin() + 3 * order[k], reduced.rgb.begin() + 3 * order[k] + 3);
      if (k < clear) sorted.trns.push_back(reduced.trns[order[k]]);
    }
    sorted.store.assign(reduced.pixels.size(), 0);
    std::vector<uint8_t> indices(reduced.width);
    for (uint32_t y = 0; y < reduced.height; ++y) {
      unpack_row(reduced.pixels.data() + y * reduced.row_bytes(), reduced.width, reduced.depth, indices.data());
      for (uint8_t& i : indices) i = new_of_old[i];
      pack_row(indices.data(), reduced.width, sorted.depth, sorted.store.data() + y * sorted.row_bytes());
    }
    sorted.pixels = sorted.store;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
