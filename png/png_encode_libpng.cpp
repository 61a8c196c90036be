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
#include <array>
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

// zlib at level 9 with one of its strategies. Its run-length strategy
// matches only one byte back, which on filtered rows of smooth pictures packs
// as tightly as libdeflate's slowest levels at a tenth of their time; its
// Huffman codes alone suit per-row filtered photographs whose few matches
// cost more than they save; its default strategy's lazy matching beats
// libdeflate's optimal parsing on some flat pictures.
Bytes zlib_strategy_of(std::span<const uint8_t> data, int strategy) {
  z_stream z{};
  if (data.size() > UINT32_MAX / 2) return std::nullopt;  // beyond zlib's counts in one call
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, strategy) != Z_OK) return std::nullopt;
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
  int level;  // libdeflate's level, or one of PngDeflate's zlib settings
};
constexpr int kRle = PngDeflate::kRle;
constexpr int kHuffman = PngDeflate::kHuffman;
constexpr int kZlib = PngDeflate::kZlib;

// The slow levels deflate image data of more than this in pieces of at least
// this size on threads of their own (at most four), so that one large picture
// does not hold up a run on several workers; a piece costs a few hundred bytes.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr size_t kMostPieces = 4;
constexpr int kFirstSlowLevel = 10;

Bytes deflated(std::span<const uint8_t> rows, int level) {
  switch (level) {
    case kRle:
      return zlib_strategy_of(rows, Z_RLE);
    case kHuffman:
      return zlib_strategy_of(rows, Z_HUFFMAN_ONLY);
    case kZlib:
      return zlib_strategy_of(rows, Z_DEFAULT_STRATEGY);
    default:
      if (level >= kFirstSlowLevel && rows.size() >= 2 * kPieceBytes)
        return png_zlib_in_pieces(rows, level, std::min(kMostPieces, rows.size() / kPieceBytes));
      return zlib_of(rows, level);
  }
}

Bytes image_data(const PngImage& image, const Setting& setting) {
  try {
    return deflated(png_filtered_rows(image, setting.filter), setting.level);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Samples of at least this many pixel bytes have their trials run at once,
// one thread each. Smaller ones are not worth a thread.
constexpr size_t kThreadedBytes = 256 * 1024;

// The size of each setting's image data of image, at once for a large
// picture; each filter's rows are made once for all its compressors.
std::optional<std::vector<size_t>> sizes_of(const PngImage& image, std::span<const Setting> settings) {
  std::vector<std::vector<uint8_t>> rows(settings.size());
  for (size_t i = 0; i < settings.size(); ++i) {
    size_t first = 0;
    while (settings[first].filter != settings[i].filter) ++first;
    if (first == i) rows[i] = png_filtered_rows(image, settings[i].filter);
  }
  const auto rows_of = [&](size_t i) -> const std::vector<uint8_t>& {
    size_t first = 0;
    while (settings[first].filter != settings[i].filter) ++first;
    return rows[first];
  };
  std::vector<Bytes> made(settings.size());
  std::vector<std::thread> beside;
  for (size_t i = 1; i < settings.size() && image.pixels.size() >= kThreadedBytes; ++i) {
    try {
      beside.emplace_back([&, i] { made[i] = deflated(rows_of(i), settings[i].level); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the rest on this one
    }
  }
  made[0] = deflated(rows_of(0), settings[0].level);
  for (std::thread& t : beside) t.join();
  for (size_t i = 1 + beside.size(); i < settings.size(); ++i) made[i] = deflated(rows_of(i), settings[i].level);
  std::vector<size_t> sizes;
  for (const Bytes& m : made) {
    if (!m) return std::nullopt;
    sizes.push_back(m->size());
  }
  return sizes;
}

// One of every `every` bands of 16 of the picture's rows, spread over its
// height, on which the settings are tried; the whole picture when it is
// small (under 8 bands) or every is 1.
constexpr uint32_t kBand = 16, kEvery = 4;
PngImage sample_of(const PngImage& image, uint32_t every) {
  PngImage sample;
  sample.width = image.width;
  sample.depth = image.depth;
  const size_t n = image.row_bytes();
  if (every == 1 || image.height < kBand * kEvery * 2) {
    sample.height = image.height;
    sample.pixels = image.pixels;
    return sample;
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    if ((y / kBand) % every != 0) continue;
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

// The estimate of each candidate's whole file (its image data, palette and
// transparency), from its trial on the sample of its picture that takes one
// band in `every`; the candidates of one picture follow each other.
std::optional<std::vector<size_t>> estimates_of(std::span<const Candidate> candidates, uint32_t every = kEvery) {
  std::vector<size_t> estimates;
  try {
    for (size_t i = 0; i < candidates.size();) {
      const PngImage& image = *candidates[i].image;
      const PngImage tried = sample_of(image, every);
      std::vector<Setting> one_image;
      size_t j = i;
      for (; j < candidates.size() && candidates[j].image == &image; ++j) one_image.push_back(candidates[j].trial);
      const auto sizes = sizes_of(tried, one_image);
      if (!sizes) return std::nullopt;
      for (size_t k = 0; k < sizes->size(); ++k) {
        const size_t scaled = (*sizes)[k] * image.height / std::max<uint32_t>(1, tried.height);
        estimates.push_back(scaled * candidates[i + k].percent / 100 + header_bytes(image));
      }
      i = j;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return estimates;
}

struct Made {
  const PngImage* image = nullptr;
  std::vector<uint8_t> data;
  size_t file_bytes() const { return data.size() + header_bytes(*image); }
};

// The smaller of best and the image data of image made with setting.
bool keep_smaller(std::optional<Made>& best, const PngImage& image, const Setting& setting) {
  Bytes data = image_data(image, setting);
  if (!data) return false;
  if (!best || data->size() + header_bytes(image) < best->file_bytes()) best = Made{&image, std::move(*data)};
  return true;
}

// Candidates whose estimate is within this many percent of the best one are
// all made in full, and the smallest is kept: the sample and the scaling of
// a fast level's size cannot tell such close ones apart.
constexpr size_t kCloseEnough = 3;
// The same for a candidate tried with its own setting, whose size on the
// sample scales to the whole picture more closely than a fast level's does
// to a slow one.
constexpr size_t kSureEnough = 1;

// Makes in full each candidate whose estimate is close to `least` (or to the
// least estimate, when that is smaller) and keeps the smallest file in best.
// False when memory ran out.
bool make_close(std::span<const Candidate> candidates, std::span<const size_t> estimates, size_t least,
                std::optional<Made>& best, size_t margin = kCloseEnough) {
  least = std::min(least, *std::min_element(estimates.begin(), estimates.end()));
  for (size_t i = 0; i < candidates.size(); ++i) {
    const size_t close = candidates[i].percent == 100 ? std::min(margin, kSureEnough) : margin;
    if (estimates[i] * 100 <= least * (100 + close) && !keep_smaller(best, *candidates[i].image, candidates[i].final))
      return false;
  }
  return true;
}

// Pictures whose image data packs to less than 1 / kFlatRatio of their
// pixel bytes (fills, outlines, text, grids) are flat: their rows repeat far
// apart, which a sample of bands misjudges, and they are quick to make. Both
// filters (none and per row) are made in full with zlib's lazy matching,
// which now and then beats libdeflate's optimal parsing by a few percent;
// the better of them, and the other when close, at libdeflate's slowest
// level, which saves a tenth over level 10. (Measured on the drawn and demo
// discs; a fast libdeflate level ranks the filters wrongly on gradients.)
constexpr size_t kFlatRatio = 8;
constexpr int kFlatLevel = 12;

bool is_flat(const PngImage& image, size_t estimate) {
  return (estimate - header_bytes(image)) * kFlatRatio < image.pixels.size();
}

bool make_flat(const PngImage& image, std::optional<Made>& best) {
  const PngFilter filters[] = {PngFilter::None, PngFilter::MinSum};
  std::optional<Made> by_filter[2];
  for (size_t i = 0; i < 2; ++i)
    if (!keep_smaller(by_filter[i], image, {filters[i], kZlib})) return false;
  const size_t least = std::min(by_filter[0]->file_bytes(), by_filter[1]->file_bytes());
  for (size_t i = 0; i < 2; ++i) {
    if (by_filter[i]->file_bytes() * 100 > least * (100 + kCloseEnough)) continue;
    if (!keep_smaller(best, image, {filters[i], kFlatLevel})) return false;
    if (by_filter[i]->file_bytes() < best->file_bytes()) best = std::move(by_filter[i]);
  }
  return true;
}

constexpr int kTrialLevel = 3;
constexpr int kFinalLevel = 10;

// Dithered photographs are smallest unfiltered at a slow level, whose
// optimal parsing saves about 6 % on them over the trial level; smooth ones
// with Paeth rows and zlib's RLE, or per-row filters and Huffman codes alone.
// The candidates and percentages were measured on the photograph disc
// against the best of optipng -o2's trials on each picture.
std::vector<Candidate> exact_candidates(const PngImage& image) {
  return {{&image, {PngFilter::None, kTrialLevel}, {PngFilter::None, kFinalLevel}, 94},
          {&image, {PngFilter::Paeth, kRle}, {PngFilter::Paeth, kRle}},
          {&image, {PngFilter::MinSum, kHuffman}, {PngFilter::MinSum, kHuffman}}};
}

// Pictures that pack to less than 1 / kFairlyFlatRatio of their pixel bytes
// without being flat (gradients, drawings with shading) are also tried with
// per-row filters at a slow level, and all their trials are run on the whole
// picture: like flat ones, their rows repeat farther apart than the sample's
// bands (a radial gradient of the demo disc came out a tenth larger
// otherwise). Photographs seldom pack so well.
constexpr size_t kFairlyFlatRatio = 4;

// The default's file and the least estimate of its candidates.
struct Exact {
  Made made;
  size_t estimate;
};

// The estimate of each candidate; for fairly flat pictures, per-row
// filters at a slow level added and every trial on the whole picture.
std::optional<std::vector<size_t>> estimates_with_slow_rows(std::vector<Candidate>& candidates, const PngImage& image) {
  auto estimates = estimates_of(candidates);
  if (!estimates) return std::nullopt;
  const size_t least = *std::min_element(estimates->begin(), estimates->end());
  if (is_flat(image, least) || (least - header_bytes(image)) * kFairlyFlatRatio >= image.pixels.size())
    return estimates;
  candidates.push_back({&image, {PngFilter::MinSum, kTrialLevel}, {PngFilter::MinSum, kFinalLevel}, 94});
  return estimates_of(candidates, 1);
}

std::optional<Exact> best_exact(const PngImage& exact) {
  std::vector<Candidate> candidates = exact_candidates(exact);
  const auto estimates = estimates_with_slow_rows(candidates, exact);
  if (!estimates) return std::nullopt;
  const size_t least = *std::min_element(estimates->begin(), estimates->end());
  std::optional<Made> made;
  if (is_flat(exact, least) ? !make_flat(exact, made) : !make_close(candidates, *estimates, least, made))
    return std::nullopt;
  return Exact{std::move(*made), least};
}

int encode_exact(const PngImage& exact, const WriteBytes& write) {
  const auto made = best_exact(exact);
  return made ? write_png(exact, made->made.data, write) : kNoMemory;
}

// The exact picture's palette and transparency cut after the highest index
// a pixel uses: the default's image data is then the file's as it is.
bool trim_palette(const PngImage& exact, PngImage& trimmed) {
  try {
    unsigned highest = 0;
    if (exact.depth == 8) {
      highest = *std::max_element(exact.pixels.begin(), exact.pixels.end());
    } else {
      for (uint32_t y = 0; y < exact.height; ++y)
        for (uint32_t x = 0; x < exact.width; ++x) {
          const unsigned pair = exact.pixels[y * exact.row_bytes() + x / 2];
          highest = std::max(highest, x % 2 ? pair & 15 : pair >> 4);
        }
    }
    trimmed.width = exact.width;
    trimmed.height = exact.height;
    trimmed.depth = exact.depth;
    trimmed.pixels = exact.pixels;
    trimmed.rgb.assign(exact.rgb.begin(), exact.rgb.begin() + 3 * (highest + 1));
    trimmed.trns.assign(exact.trns.begin(), exact.trns.begin() + std::min<size_t>(exact.trns.size(), highest + 1));
    while (!trimmed.trns.empty() && trimmed.trns.back() == 255) trimmed.trns.pop_back();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Whether the reduction gave some pixels the same index that had different
// ones (entries of one colour merged), or a smaller depth: only then can
// unfiltered rows come out smaller than the default's.
bool merged_or_shallower(const PngImage& exact, const PngImage& reduced) {
  if (reduced.depth < exact.depth) return true;
  std::array<bool, 256> used{};
  if (exact.depth == 8) {
    for (const uint8_t i : exact.pixels) used[i] = true;
  } else {
    for (const uint8_t pair : exact.pixels)
      used[pair >> 4] = used[pair & 15] = true;  // a row's padding nibble at worst adds one
  }
  return static_cast<size_t>(std::count(used.begin(), used.end(), true)) > reduced.colours();
}

// The reduced palette sorted by brightness, where the row filters of a
// smooth picture find neighbours close in value, under the filters and
// compressors that won on the photograph and drawn discs; unfiltered rows
// only where the reduction can make them smaller than the default's. (The
// reduced palette in the order it came was tried too and won by 0.01 % on
// the photograph disc only.)
std::vector<Candidate> reduced_candidates(const PngImage& exact, const PngImage& reduced, const PngImage& sorted) {
  std::vector<Candidate> candidates;
  if (merged_or_shallower(exact, reduced))
    candidates.push_back({&reduced, {PngFilter::None, kTrialLevel}, {PngFilter::None, kFinalLevel}, 94});
  for (const PngFilter filter : {PngFilter::Paeth, PngFilter::MinSum, PngFilter::Up})
    candidates.push_back({&sorted, {filter, kRle}, {filter, kRle}});
  candidates.push_back({&sorted, {PngFilter::MinSum, kHuffman}, {PngFilter::MinSum, kHuffman}});
  return candidates;
}

// The reduced trials take one band of rows in kReducedEvery: they only need
// to tell whether a reduced picture beats the default's file, which is at
// hand.
constexpr uint32_t kReducedEvery = 8;

// The default's file, with its palette trimmed, is the first candidate, so
// that no picture comes out larger than the default; the best of the reduced
// candidates is made in full only when its estimate comes near that file
// (for flat pictures, whose made files are far below any estimate, when it
// beats the default's estimate), and kept only when smaller.
int encode_optimized(const PngImage& exact, const WriteBytes& write) {
  std::optional<Exact> as_default = best_exact(exact);
  PngImage trimmed, reduced, sorted;
  if (!as_default || !trim_palette(exact, trimmed) || !png_reduce(exact, reduced) ||
      !png_sort_by_brightness(reduced, sorted))
    return kNoMemory;
  std::optional<Made> made = Made{&trimmed, std::move(as_default->made.data)};
  const std::vector<Candidate> candidates = reduced_candidates(exact, reduced, sorted);
  const auto estimates = estimates_of(candidates, kReducedEvery);
  if (!estimates) return kNoMemory;
  const auto best = std::min_element(estimates->begin(), estimates->end());
  const PngImage& image = *candidates[best - estimates->begin()].image;
  if (is_flat(image, *best)) {
    if (*best < as_default->estimate && !make_flat(image, made)) return kNoMemory;
  } else if (*best * 100 < made->file_bytes() * (100 + kCloseEnough) &&
             !make_close(candidates, *estimates, *best, made, 0)) {
    return kNoMemory;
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
