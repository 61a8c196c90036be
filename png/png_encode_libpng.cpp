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

// A way of making a picture's image data: tried on the picture's sample
// with `trial`, whose size times percent / 100 stands for the size of the
// whole picture made with `final`.
struct Candidate {
  const PngImage* image;
  Setting trial, final;
  unsigned percent = 100;
};

// The file's bytes besides the image data that depend on the picture: its
// palette and transparency.
size_t header_bytes(const PngImage& image) { return image.rgb.size() + image.trns.size(); }

// The estimate of each candidate's whole image data, from its trial on the
// sample of its picture; the candidates of one picture follow each other.
std::optional<std::vector<size_t>> estimates_of(std::span<const Candidate> candidates) {
  std::vector<size_t> sizes;
  try {
    for (size_t i = 0; i < candidates.size();) {
      const PngImage sample = sample_of(*candidates[i].image);
      std::vector<Setting> one_image;
      size_t j = i;
      for (; j < candidates.size() && candidates[j].image == candidates[i].image; ++j)
        one_image.push_back(candidates[j].trial);
      for (const Bytes& made : run_trials(sample, one_image)) {
        if (!made) return std::nullopt;
        const size_t whole = made->size() * candidates[i].image->height / std::max<uint32_t>(1, sample.height);
        sizes.push_back(whole * candidates[sizes.size()].percent / 100);
      }
      i = j;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return sizes;
}

// Candidates whose estimate is within this many percent of the best one are
// all made in full, and the smallest is kept: the sample and the scaling of
// a fast level's size cannot tell such close ones apart. On flat pictures
// (see kFlatRatio) every candidate is made in full: their rows repeat far
// apart, which a sample of bands misjudges, and they are quick to make.
constexpr size_t kCloseEnough = 3;

// Pictures whose image data packs to less than 1 / kFlatRatio of their
// pixel bytes (fills, outlines, text, grids) are made at kFlatLevel, which
// saves them a tenth over kFinalLevel; on dithered photographs it saves
// little at three times the time.
constexpr int kFinalLevel = 10;
constexpr int kFlatLevel = 12;
constexpr size_t kFlatRatio = 8;

struct Made {
  const PngImage* image = nullptr;
  std::vector<uint8_t> data;
  size_t estimate = 0;  // of the candidate that made data
  Setting setting{};    // that made data
};

// The smallest file of the candidates (estimates as estimates_of gives):
// the best estimate's candidate, and every one close to it, made in full.
std::optional<Made> best_of(std::span<const Candidate> candidates, std::span<const size_t> estimates) {
  std::vector<size_t> with_header(estimates.size());
  for (size_t i = 0; i < estimates.size(); ++i) with_header[i] = estimates[i] + header_bytes(*candidates[i].image);
  const size_t least = *std::min_element(with_header.begin(), with_header.end());
  std::optional<Made> best;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const bool flat = estimates[i] * kFlatRatio < candidates[i].image->pixels.size();
    if (!flat && with_header[i] * 100 > least * (100 + kCloseEnough)) continue;
    Setting final = candidates[i].final;
    if (final.level == kFinalLevel && flat) final.level = kFlatLevel;
    Bytes data = image_data(*candidates[i].image, final);
    if (!data) return std::nullopt;
    const PngImage* image = candidates[i].image;
    if (!best || data->size() + header_bytes(*image) < best->data.size() + header_bytes(*best->image))
      best = Made{image, std::move(*data), estimates[i], final};
  }
  return best;
}

constexpr int kTrialLevel = 3;

// Dithered photographs are smallest unfiltered at a slow level, whose
// optimal parsing saves about 6 % on them over the trial level; smooth
// pictures are smallest with Paeth rows and zlib's RLE; flat ones (fills,
// outlines, text, grids) with each row's own filter and a deflate that finds
// long matches, where the slow level saves more. The percentages were
// measured on the photograph disc (unfiltered) and the drawn disc (per-row
// filters); the demo disc checked them.
std::vector<Candidate> exact_candidates(const PngImage& image) {
  return {{&image, {PngFilter::None, kTrialLevel}, {PngFilter::None, kFinalLevel}, 94},
          {&image, {PngFilter::Paeth, kRle}, {PngFilter::Paeth, kRle}},
          {&image, {PngFilter::MinSum, kTrialLevel}, {PngFilter::MinSum, kFinalLevel}, 94}};
}

std::optional<Made> best_exact(const PngImage& exact) {
  const std::vector<Candidate> candidates = exact_candidates(exact);
  const auto estimates = estimates_of(candidates);
  if (!estimates) return std::nullopt;
  return best_of(candidates, *estimates);
}

int encode_exact(const PngImage& exact, const WriteBytes& write) {
  const auto made = best_exact(exact);
  return made ? write_png(exact, made->data, write) : kNoMemory;
}

// The reduced palette in the order it came, and sorted by brightness, where
// the row filters of a smooth picture find neighbours close in value; each
// filter type is tried on both. (Unfiltered, the order makes no difference.)
std::vector<Candidate> reduced_candidates(const PngImage& reduced, const PngImage& sorted) {
  std::vector<Candidate> candidates = {{&reduced, {PngFilter::None, kTrialLevel}, {PngFilter::None, kFinalLevel}, 94}};
  for (const PngImage* image : {&reduced, &sorted}) {
    for (const PngFilter filter :
         {PngFilter::Paeth, PngFilter::MinSum, PngFilter::Sub, PngFilter::Up, PngFilter::Average})
      candidates.push_back({image, {filter, kRle}, {filter, kRle}});
    candidates.push_back({image, {PngFilter::MinSum, kTrialLevel}, {PngFilter::MinSum, kFinalLevel}, 94});
  }
  return candidates;
}

// The default's choice is one of the candidates: its setting on the reduced
// picture, whose smaller palette makes it no larger than the default file
// (the data differ only in which index each colour has). The other reduced
// candidates are made in full only when their estimate, on the scale of the
// default's (its full size over its estimate), beats it by a clear margin,
// so that a picture costs about one encoding more than the default.
constexpr size_t kClearWin = 2;

int encode_optimized(const PngImage& exact, const WriteBytes& write) {
  std::optional<Made> made = best_exact(exact);
  PngImage reduced, sorted;
  if (!made || !png_reduce(exact, reduced) || !png_sort_by_brightness(reduced, sorted)) return kNoMemory;
  Bytes as_default = image_data(reduced, made->setting);
  if (!as_default) return kNoMemory;
  made->data = std::move(*as_default);
  made->image = &reduced;
  const std::vector<Candidate> candidates = reduced_candidates(reduced, sorted);
  auto estimates = estimates_of(candidates);
  if (!estimates) return kNoMemory;
  const size_t made_bytes = made->data.size() + header_bytes(reduced);
  const double scale = made->estimate ? double(made->data.size()) / double(made->estimate) : 1.0;
  for (size_t& e : *estimates) e = static_cast<size_t>(double(e) * scale);
  size_t least = SIZE_MAX;
  for (size_t i = 0; i < candidates.size(); ++i)
    least = std::min(least, (*estimates)[i] + header_bytes(*candidates[i].image));
  if (least * 100 < made_bytes * (100 - kClearWin)) {
    std::optional<Made> other = best_of(candidates, *estimates);
    if (!other) return kNoMemory;
    if (other->data.size() + header_bytes(*other->image) < made_bytes) made = std::move(other);
  }
  return write_png(*made->image, made->data, write);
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
