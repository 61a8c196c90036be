// The PNG encoder on libpng.
#include "png/png.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "report/report.h"

namespace {

// What libpng's callbacks reach: the caller's writer and why encoding stopped.
struct Target {
  const WriteBytes* write;
  int failure = kOk;
};

void on_write(png_structp png, png_bytep data, size_t length) {
  auto* target = static_cast<Target*>(png_get_io_ptr(png));
  if (!(*target->write)({data, length})) {
    target->failure = kWriteFailed;
    png_error(png, "write failed");
  }
}
void on_flush(png_structp) {}
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Frees libpng's state on every way out of png_encode.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct Image {
  std::array<png_color, 256> colours;
  int colour_count;
  std::span<const uint8_t> trns;
  std::span<const uint8_t> pixels;
  uint32_t width, height;
  int bpp;
  size_t row_bytes;
};

// Writes the whole file; libpng's errors come back here through longjmp, so
// this function holds no object with a destructor.
int write_png(png_structp png, png_infop info, const Image& image, const PngDeflate& deflate) {
  if (setjmp(png_jmpbuf(png))) return kWriteFailed;
  png_set_IHDR(png, info, image.width, image.height, image.bpp, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, image.colours.data(), image.colour_count);
  if (!image.trns.empty()) png_set_tRNS(png, info, image.trns.data(), static_cast<int>(image.trns.size()), nullptr);
  png_set_compression_level(png, deflate.level);
  png_set_compression_strategy(png, deflate.strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, deflate.adaptive_filters ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, image.pixels.data() + y * image.row_bytes);
  png_write_end(png, info);
  return kOk;
}

}  // namespace

int png_encode_with(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
                    uint32_t width, uint32_t height, uint16_t bpp, const PngDeflate& deflate, const WriteBytes& write) {
  if (png_check(palette, trns, pixels, width, height, bpp) != kOk) return kBadArgument;
  Image image{};
  image.colour_count = 1 << bpp;
  for (int i = 0; i < image.colour_count; ++i)
    image.colours[i] = {palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]};
  image.trns = trns;
  image.pixels = pixels;
  image.width = width;
  image.height = height;
  image.bpp = bpp;
  image.row_bytes = (size_t{width} * bpp + 7) / 8;

  Target target{&write};
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!writer.png) return kNoMemory;
  writer.info = png_create_info_struct(writer.png);
  if (!writer.info) return kNoMemory;
  png_set_write_fn(writer.png, &target, on_write, on_flush);
  // Pictures as large as the console's never need libpng's size limits.
  png_set_user_limits(writer.png, 0x7FFFFFFF, 0x7FFFFFFF);
  const int r = write_png(writer.png, writer.info, image, deflate);
  return r == kOk ? kOk : (target.failure != kOk ? target.failure : kNoMemory);
}

namespace {

// Pictures of at least this many pixel bytes are encoded with both settings
// at once, on two threads: an archive of a few large pictures then uses more
// than one core. Smaller ones are not worth a thread.
constexpr size_t kTwoThreadBytes = 256 * 1024;

// The picture encoded with one setting, in memory; empty when memory ran out.
std::optional<std::vector<uint8_t>> encode_in_memory(std::span<const uint8_t> palette, std::span<const uint8_t> trns,
                                                     std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                                     uint16_t bpp, const PngDeflate& deflate) {
  std::vector<uint8_t> file;
  const int r = png_encode_with(palette, trns, pixels, width, height, bpp, deflate, [&](std::span<const uint8_t> b) {
    try {
      file.insert(file.end(), b.begin(), b.end());
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  });
  if (r != kOk) return std::nullopt;
  return file;
}

}  // namespace

int png_encode(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
               uint32_t width, uint32_t height, uint16_t bpp, const WriteBytes& write) {
  if (png_check(palette, trns, pixels, width, height, bpp) != kOk) return kBadArgument;
  // Dithered pictures are smallest unfiltered, smooth ones with per-row
  // filters: both are made and the smaller kept (the first on a tie).
  const PngDeflate unfiltered{6, Z_DEFAULT_STRATEGY, false}, filtered{9, Z_RLE, true};
  const auto encode = [&](const PngDeflate& deflate) {
    return encode_in_memory(palette, trns, pixels, width, height, bpp, deflate);
  };
  std::optional<std::vector<uint8_t>> first, second;
  std::thread beside;
  if (pixels.size() >= kTwoThreadBytes) {
    try {
      beside = std::thread([&] { second = encode(filtered); });
    } catch (const std::system_error&) {
      // No thread to be had: both on this one.
    }
  }
  first = encode(unfiltered);
  if (beside.joinable()) {
    beside.join();
  } else {
    second = encode(filtered);
  }
  if (!first || !second) return kNoMemory;
  return write(second->size() < first->size() ? *second : *first) ? kOk : kWriteFailed;
}

std::string png_library() { return std::string("libpng ") + png_get_libpng_ver(nullptr); }
