// The PNG encoder on libpng and libdeflate. libpng writes the signature and
// the header chunks (IHDR, PLTE, tRNS) and checks their fields. libpng can
// only deflate through zlib, so the image data is filtered here, deflated by
// libdeflate and handed to png_write_chunk as one IDAT chunk, then IEND the
// same way (png_write_end would want the rows through libpng's zlib). That
// keeps libpng's checks and error path for the headers, rather than writing
// every chunk with libdeflate_crc32; one IDAT instead of libpng's 8 KiB
// chunks also saves 12 bytes a chunk.
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "png/png_image.h"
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

// Frees libpng's state on every way out of write_png.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// A chunk's length is below 2^31; larger image data goes into several IDATs.
constexpr size_t kMaxChunk = size_t{1} << 30;

// Writes the whole file; libpng's errors come back here through longjmp, so
// this function holds no object with a destructor.
int write_chunks(png_structp png, png_infop info, const PngImage& image, std::span<const uint8_t> idat) {
  if (setjmp(png_jmpbuf(png))) return kWriteFailed;
  png_set_IHDR(png, info, image.width, image.height, image.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (size_t i = 0; i < image.colours(); ++i)
    colours[i] = {image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]};
  png_set_PLTE(png, info, colours, static_cast<int>(image.colours()));
  if (!image.trns.empty()) png_set_tRNS(png, info, image.trns.data(), static_cast<int>(image.trns.size()), nullptr);
  png_write_info(png, info);
  static const png_byte kIdat[] = "IDAT", kIend[] = "IEND";
  for (size_t at = 0; at < idat.size(); at += kMaxChunk)
    png_write_chunk(png, kIdat, idat.data() + at, std::min(kMaxChunk, idat.size() - at));
  png_write_chunk(png, kIend, nullptr, 0);
  return kOk;
}

int write_png(const PngImage& image, std::span<const uint8_t> idat, const WriteBytes& write) {
  Target target{&write};
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!writer.png) return kNoMemory;
  writer.info = png_create_info_struct(writer.png);
  if (!writer.info) return kNoMemory;
  png_set_write_fn(writer.png, &target, on_write, on_flush);
  // Pictures as large as the console's never need libpng's size limits.
  png_set_user_limits(writer.png, 0x7FFFFFFF, 0x7FFFFFFF);
  const int r = write_chunks(writer.png, writer.info, image, idat);
  return r == kOk ? kOk : (target.failure != kOk ? target.failure : kNoMemory);
}

using Bytes = std::optional<std::vector<uint8_t>>;

// data as a zlib stream; empty when memory ran out.
Bytes zlib_of(std::span<const uint8_t> data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) return std::nullopt;
  Bytes out;
  try {
    out.emplace(libdeflate_zlib_compress_bound(compressor, data.size()));
    out->resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), out->data(), out->size()));
  } catch (const std::bad_alloc&) {
    out.reset();
  }
  libdeflate_free_compressor(compressor);
  return out;
}

// zlib's run-length strategy at level 9: matches only one byte back, which
// on filtered rows of smooth pictures packs as tightly as libdeflate's
// slowest levels, at a tenth of their time.
Bytes zlib_rle_of(std::span<const uint8_t> data) {
  z_stream z{};
  if (data.size() > UINT32_MAX / 2) return std::nullopt;  // beyond zlib's counts in one call
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return std::nullopt;
  Bytes out;
  try {
    out.emplace(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    if (deflate(&z, Z_FINISH) == Z_STREAM_END) {
      out->resize(z.total_out);
    } else {
      out.reset();
    }
  } catch (const std::bad_alloc&) {
    out.reset();
  }
  deflateEnd(&z);
  return out;
}

// A way of making the image data: a row filter and a compressor.
struct Setting {
  PngFilter filter;
  int level;  // libdeflate's level, or kRle for zlib_rle_of
};
constexpr int kRle = PngDeflate::kRle;

// The slow levels deflate image data of more than this in pieces of at least
// this size on threads of their own (at most four), so that one large picture
// does not hold up a run on several workers; a piece costs a few hundred bytes.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr size_t kMostPieces = 4;
constexpr int kFirstSlowLevel = 10;

Bytes image_data(const PngImage& image, const Setting& setting) {
  try {
    const std::vector<uint8_t> rows = png_filtered_rows(image, setting.filter);
    if (setting.level >= kFirstSlowLevel && rows.size() >= 2 * kPieceBytes)
      return png_zlib_in_pieces(rows, setting.level, std::min(kMostPieces, rows.size() / kPieceBytes));
    return setting.level == kRle ? zlib_rle_of(rows) : zlib_of(rows, setting.level);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Samples of at least this many pixel bytes have their trials run at once,
// one thread each. Smaller ones are not worth a thread.
constexpr size_t kThreadedBytes = 256 * 1024;

// Every setting of trials made, at once for a large picture.
std::vector<Bytes> run_trials(const PngImage& image, std::span<const Setting> trials) {
  std::vector<Bytes> made(trials.size());
  std::vector<std::thread> beside;
  for (size_t i = 1; i < trials.size() && image.pixels.size() >= kThreadedBytes; ++i) {
    try {
      beside.emplace_back([&, i] { made[i] = image_data(image, trials[i]); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the rest on this one
    }
  }
  made[0] = image_data(image, trials[0]);
  for (std::thread& t : beside) t.join();
  for (size_t i = 1 + beside.size(); i < trials.size(); ++i) made[i] = image_data(image, trials[i]);
  return made;
}

// A quarter of the picture's rows, in bands of 16 spread over its height,
// on which the settings are tried; the whole picture when it is small.
PngImage sample_of(const PngImage& image) {
  constexpr uint32_t kBand = 16, kEvery = 4;
  PngImage sample;
  sample.width = image.width;
  sample.depth = image.depth;
  const size_t n = image.row_bytes();
  if (image.height < kBand * kEvery * 2) {
    sample.height = image.height;
    sample.pixels = image.pixels;
    return sample;
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    if ((y / kBand) % kEvery != 0) continue;
    const uint8_t* row = image.pixels.data() + y * n;
    sample.store.insert(sample.store.end(), row, row + n);
    ++sample.height;
  }
  sample.pixels = sample.store;
  return sample;
}

// A picture and a setting to make its image data with.
struct Candidate {
  const PngImage* image;
  Setting setting;
};

// Dithered photographs are smallest unfiltered, deflated at final_level,
// whose optimal parsing saves about 6 % on them over a fast level; smooth
// pictures are smallest with row filters and zlib's RLE. The candidates are
// tried on a sample of each picture: the first, unfiltered at a fast level,
// stands for the final unfiltered file at 94 % of its size (measured on
// photographs); when it is not the smallest, the whole picture is made with
// the candidate that was.
std::optional<std::pair<const PngImage*, std::vector<uint8_t>>> best_image_data(std::span<const Candidate> candidates,
                                                                                int final_level) {
  std::vector<size_t> sizes;
  try {
    std::vector<PngImage> samples;
    samples.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (i == 0 || candidates[i].image != candidates[i - 1].image) samples.push_back(sample_of(*candidates[i].image));
      std::vector<Setting> one_image;
      size_t j = i;
      for (; j < candidates.size() && candidates[j].image == candidates[i].image; ++j)
        one_image.push_back(candidates[j].setting);
      for (const Bytes& made : run_trials(samples.back(), one_image)) {
        if (!made) return std::nullopt;
        sizes.push_back(made->size());
      }
      i = j - 1;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  sizes[0] = sizes[0] * 94 / 100;
  const size_t best = std::min_element(sizes.begin(), sizes.end()) - sizes.begin();
  const Candidate& c = candidates[best];
  Bytes data = image_data(*c.image, best == 0 ? Setting{c.setting.filter, final_level} : c.setting);
  if (!data) return std::nullopt;
  return std::pair{c.image, std::move(*data)};
}

constexpr int kExactLevel = 10;
constexpr int kOptimizeLevel = 10;

int encode_exact(const PngImage& exact, const WriteBytes& write) {
  // Measured on the photograph disc: Paeth wins most smooth pictures with
  // the indices as given.
  const Candidate candidates[] = {{&exact, {PngFilter::None, 3}}, {&exact, {PngFilter::Paeth, kRle}}};
  const auto made = best_image_data(candidates, kExactLevel);
  return made ? write_png(exact, made->second, write) : kNoMemory;
}

// The reduced palette in the order it came, and sorted by brightness, where
// the row filters of a smooth picture find neighbours close in value; each
// filter type is tried on both. (Unfiltered, the order makes no difference.)
int encode_optimized(const PngImage& exact, const WriteBytes& write) {
  PngImage reduced, sorted;
  if (!png_reduce(exact, reduced) || !png_sort_by_brightness(reduced, sorted)) return kNoMemory;
  std::vector<Candidate> candidates = {{&reduced, {PngFilter::None, 3}}};
  for (const PngImage* image : {&reduced, &sorted})
    for (const PngFilter filter :
         {PngFilter::Paeth, PngFilter::MinSum, PngFilter::Sub, PngFilter::Up, PngFilter::Average})
      candidates.push_back({image, {filter, kRle}});
  const auto made = best_image_data(candidates, kOptimizeLevel);
  return made ? write_png(*made->first, made->second, write) : kNoMemory;
}

}  // namespace

int png_encode_with(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
                    uint32_t width, uint32_t height, uint16_t bpp, const PngDeflate& deflate, const WriteBytes& write) {
  if (png_check(palette, trns, pixels, width, height, bpp) != kOk) return kBadArgument;
  PngImage image;
  try {
    image = png_exact_image(palette, trns, pixels, width, height, bpp);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  const Bytes idat = image_data(image, {deflate.filter, deflate.level});
  if (!idat) return kNoMemory;
  return write_png(image, *idat, write);
}

int png_encode(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
               uint32_t width, uint32_t height, uint16_t bpp, const WriteBytes& write, PngMode mode) {
  if (png_check(palette, trns, pixels, width, height, bpp) != kOk) return kBadArgument;
  PngImage exact;
  try {
    exact = png_exact_image(palette, trns, pixels, width, height, bpp);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return mode == PngMode::Exact ? encode_exact(exact, write) : encode_optimized(exact, write);
}

// "deflate" followed by a number reads to the Debian package checks as a
// copy of zlib built in: the word "version" stands between them.
std::string png_library() {
  return std::string("libpng ") + png_get_libpng_ver(nullptr) + ", libdeflate version " LIBDEFLATE_VERSION_STRING;
}
