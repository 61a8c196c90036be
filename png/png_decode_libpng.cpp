// The PNG reader on libpng.
#include "png/png.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Ancillary chunks are never needed; these bound what a hostile file can
// make libpng hold.
constexpr png_alloc_size_t kMostChunkBytes = 8 << 20;
constexpr png_uint_32 kMostChunks = 1000;
// Whatever the caller allows, four bytes per pixel must fit in memory's
// addresses.
constexpr uint64_t kMostPixels = SIZE_MAX / 8;

// What libpng's callbacks reach: the bytes still to read and why decoding
// stopped.
struct Source {
  std::span<const uint8_t> rest;
  char reason[200] = {};
};

void on_read(png_structp png, png_bytep data, size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->rest.size() < length) png_error(png, "cut short");
  std::memcpy(data, source->rest.data(), length);
  source->rest = source->rest.subspan(length);
}
void on_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  if (source->reason[0] == 0) std::snprintf(source->reason, sizeof source->reason, "%s", message);
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Frees libpng's state on every way out of png_decode.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct Format {
  png_uint_32 width, height;
  int depth, colour_type;
  bool indexed;
  size_t row_bytes;  // after the transforms
};

// Reads the chunks up to the pixels. libpng's errors come back here through
// longjmp, so this function (like the two below) holds no object with a
// destructor.
bool read_format(png_structp png, png_infop info, Format& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &f.width, &f.height, &f.depth, &f.colour_type, nullptr, nullptr, nullptr);
  f.indexed = f.colour_type == PNG_COLOR_TYPE_PALETTE;
  return true;
}

// Palette pictures keep their indices (one byte each, depths below 8
// unpacked), all others become 8-bit R, G, B, A. libpng takes its row
// memory here, so only once the sides are known to be allowed.
bool set_transforms(png_structp png, png_infop info, Format& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (f.indexed) {
    png_set_packing(png);
  } else {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  f.row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// The palette and its transparency, B, G, R, 0 per colour.
void take_palette(png_structp png, png_infop info, DecodedPicture& p) {
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i)
    p.palette.insert(p.palette.end(), {colours[i].blue, colours[i].green, colours[i].red, 0});
  png_bytep trns = nullptr;
  int trns_count = 0;
  if (png_get_tRNS(png, info, &trns, &trns_count, nullptr) && trns_count > 0) {
    p.alpha.assign(count, 255);
    for (int i = 0; i < trns_count && i < count; ++i) p.alpha[i] = trns[i];
  }
}

// One byte per index to the picture's layout; the first index past the
// palette is a reason to refuse the file.
std::string pack_indices(const std::vector<uint8_t>& bytes, DecodedPicture& p) {
  const size_t colours = p.palette.size() / 4;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] >= colours)
      return "pixel " + std::to_string(i % p.width) + ", " + std::to_string(i / p.width) + " names colour " +
             std::to_string(bytes[i]) + " of a palette of " + std::to_string(colours);
  if (p.bpp == 8) {
    p.pixels = bytes;
    return {};
  }
  const size_t row_bytes = (size_t{p.width} + 1) / 2;
  p.pixels.assign(row_bytes * p.height, 0);
  for (size_t y = 0; y < p.height; ++y)
    for (size_t x = 0; x < p.width; ++x)
      p.pixels[y * row_bytes + x / 2] |= static_cast<uint8_t>(bytes[y * p.width + x] << (x % 2 ? 0 : 4));
  return {};
}

std::string broken(const Source& source) { return std::string("the PNG file is broken (") + source.reason + ")"; }

}  // namespace

std::string png_decode(std::span<const uint8_t> file, uint64_t max_pixels, DecodedPicture& picture) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return "not a PNG file";
  Source source{file};
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
  if (!reader.png) return "no memory for the PNG reader";
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return "no memory for the PNG reader";
  png_set_read_fn(reader.png, &source, on_read);
  png_set_user_limits(reader.png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(reader.png, kMostChunkBytes);
  png_set_chunk_cache_max(reader.png, kMostChunks);

  Format f{};
  if (!read_format(reader.png, reader.info, f)) return broken(source);
  if (uint64_t{f.width} * f.height > max_pixels)
    return "the picture has " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels, more than the " +
           std::to_string(max_pixels) + " allowed";
  if (uint64_t{f.width} * f.height > kMostPixels) return "the picture is larger than any this reader takes";
  if (!set_transforms(reader.png, reader.info, f)) return broken(source);
  if (f.row_bytes != size_t{f.width} * (f.indexed ? 1 : 4)) return "the PNG file has a format that is not read";
  std::vector<uint8_t> bytes;
  std::vector<png_bytep> rows;
  try {
    bytes.resize(f.row_bytes * f.height);
    rows.resize(f.height);
  } catch (const std::bad_alloc&) {
    return "no memory for the picture";
  }
  for (size_t y = 0; y < f.height; ++y) rows[y] = bytes.data() + y * f.row_bytes;
  if (!read_rows(reader.png, rows.data())) return broken(source);

  DecodedPicture p;
  p.width = f.width;
  p.height = f.height;
  if (!f.indexed) {
    p.bpp = 32;
    p.pixels = std::move(bytes);
  } else {
    p.bpp = f.depth == 8 ? 8 : 4;
    take_palette(reader.png, reader.info, p);
    if (std::string r = pack_indices(bytes, p); !r.empty()) return r;
  }
  picture = std::move(p);
  return {};
}
