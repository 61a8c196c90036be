// The BMP reader: the indexed BMPs the extractor writes, run-length encoded
// 8- and 4-bit ones (some converters write no other kind of indexed BMP),
// and uncompressed 24- and 32-bit ones as picture editors write them. Every
// field is checked against the file's bytes before it is used.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "bmp/bmp.h"

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;
// Whatever the caller allows, four bytes per pixel must fit in memory's
// addresses.
constexpr uint64_t kMostPixels = SIZE_MAX / 8;

uint32_t u16_at(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t{b[at + 1]} << 8; }
uint32_t u32_at(std::span<const uint8_t> b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }

struct Header {
  uint64_t pixels_at;
  uint32_t dib_bytes;
  int64_t width, height;  // height below 0: rows top-down
  uint32_t bpp, compression, colours;
};

// One 8-bit channel of a 32-bit pixel: its place and whether it is there.
struct Channel {
  uint32_t shift = 0;
  bool present = false;
};

std::string read_header(std::span<const uint8_t> file, Header& h) {
  if (file.size() < 18 || file[0] != 'B' || file[1] != 'M') return "not a BMP file";
  h.pixels_at = u32_at(file, 10);
  h.dib_bytes = u32_at(file, 14);
  if (h.dib_bytes < 40) return "a BMP with a header of " + std::to_string(h.dib_bytes) + " bytes is not read";
  if (file.size() < 14 + uint64_t{h.dib_bytes}) return "the BMP file is cut short in its header";
  h.width = static_cast<int32_t>(u32_at(file, 18));
  h.height = static_cast<int32_t>(u32_at(file, 22));
  h.bpp = u16_at(file, 28);
  h.compression = u32_at(file, 30);
  h.colours = u32_at(file, 46);
  if (u16_at(file, 26) != 1) return "the BMP file does not hold one plane";
  if (h.width <= 0 || h.height == 0) return "the BMP picture has no pixels";
  return {};
}

std::string channel_of(uint32_t mask, Channel& c) {
  if (mask == 0) return {};
  c.shift = static_cast<uint32_t>(__builtin_ctz(mask));
  if (mask >> c.shift != 0xFF) return "a BMP channel mask other than 8 bits in a row is not read";
  c.present = true;
  return {};
}

// R, G, B, A of a 32-bit BMP: BI_RGB keeps B, G, R, A (or 0 for no alpha)
// in each pixel; bit fields name the channels.
std::string channels_of(std::span<const uint8_t> file, const Header& h, Channel (&c)[4]) {
  if (h.compression == kBiRgb) {
    for (uint32_t i = 0; i < 4; ++i) c[i] = {i == 3 ? 24 : 16 - 8 * i, true};
    return {};
  }
  // Masks follow a 40-byte header, or sit inside a longer one.
  const uint64_t masks = h.compression == kBiAlphaBitfields || h.dib_bytes >= 56 ? 4 : 3;
  if (file.size() < 54 + 4 * masks) return "the BMP file is cut short in its channel masks";
  for (uint32_t i = 0; i < masks; ++i)
    if (std::string r = channel_of(u32_at(file, 54 + 4 * i), c[i]); !r.empty()) return r;
  if (!c[0].present || !c[1].present || !c[2].present) return "a BMP without red, green and blue masks is not read";
  return {};
}

std::string read_palette(std::span<const uint8_t> file, const Header& h, DecodedPicture& p) {
  const uint32_t most = 1u << h.bpp;
  const uint32_t colours = h.colours == 0 ? most : h.colours;
  if (colours > most) return "the BMP palette holds more colours than its pixels can name";
  const uint64_t at = 14 + uint64_t{h.dib_bytes};
  if (file.size() < at + 4 * uint64_t{colours}) return "the BMP file is cut short in its palette";
  p.palette.assign(file.begin() + at, file.begin() + at + 4 * colours);
  for (uint32_t i = 0; i < colours; ++i) p.palette[4 * i + 3] = 0;
  return {};
}

// Indices of one file row into a row of the picture: 1-bit rows become
// 4-bit ones; 4- and 8-bit rows are already in the picture's layout.
void copy_indexed_row(const uint8_t* from, uint8_t* to, uint32_t width, uint32_t bpp, uint64_t row_bytes) {
  if (bpp != 1) {
    std::copy(from, from + row_bytes, to);
    if (bpp == 4 && width % 2) to[row_bytes - 1] &= 0xF0;  // the padding nibble of an odd row
    return;
  }
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t index = (from[x / 8] >> (7 - x % 8)) & 1;
    to[x / 2] = static_cast<uint8_t>(x % 2 ? to[x / 2] | index : index << 4);
  }
}

std::string check_indices(const DecodedPicture& p) {
  const size_t colours = p.palette.size() / 4;
  if (colours >= (size_t{1} << p.bpp)) return {};
  const uint64_t row_bytes = (uint64_t{p.width} * p.bpp + 7) / 8;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint8_t byte = p.pixels[y * row_bytes + x * p.bpp / 8];
      const uint32_t index = p.bpp == 8 ? byte : (x % 2 ? byte & 0x0F : byte >> 4);
      if (index >= colours)
        return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " names colour " + std::to_string(index) +
               " of a palette of " + std::to_string(colours);
    }
  return {};
}

void copy_direct_row(const uint8_t* from, uint8_t* to, uint32_t width, uint32_t bpp, const Channel (&c)[4]) {
  for (uint32_t x = 0; x < width; ++x, to += 4) {
    if (bpp == 24) {
      const uint8_t* px = from + 3 * x;
      to[0] = px[2], to[1] = px[1], to[2] = px[0], to[3] = 255;
      continue;
    }
    const uint32_t v = u32_at({from + 4 * x, 4}, 0);
    for (int i = 0; i < 4; ++i) to[i] = c[i].present ? static_cast<uint8_t>(v >> c[i].shift) : 255;
  }
}

// A BI_RGB 32-bit file whose fourth bytes are all 0 keeps no alpha in them.
void opaque_when_alpha_is_all_zero(DecodedPicture& p) {
  for (size_t i = 3; i < p.pixels.size(); i += 4)
    if (p.pixels[i] != 0) return;
  for (size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
}

// The run-length pixels of an RLE8 or RLE4 file into the rows of the
// picture, bottom row first. Pixels the runs skip (by a move, an early end
// of line or of the picture) take index 0.
class RunLengthRows {
 public:
  RunLengthRows(std::span<const uint8_t> runs, DecodedPicture& p) : runs_(runs), p_(p) {}

  std::string decode() {
    const uint64_t row_bytes = (uint64_t{p_.width} * p_.bpp + 7) / 8;
    std::fill(p_.pixels.begin(), p_.pixels.end(), 0);
    while (true) {
      if (at_ + 2 > runs_.size()) return y_ >= p_.height ? std::string() : "the BMP file is cut short in its pixels";
      const uint8_t count = runs_[at_], value = runs_[at_ + 1];
      at_ += 2;
      if (count > 0) {
        for (uint32_t i = 0; i < count; ++i)
          if (!put(p_.bpp == 8 ? value : (i % 2 ? value & 0x0F : value >> 4), row_bytes)) return past_row();
      } else if (value == 0) {
        x_ = 0, ++y_;
      } else if (value == 1) {
        return {};
      } else if (value == 2) {
        if (at_ + 2 > runs_.size()) return "the BMP file is cut short in its pixels";
        x_ += runs_[at_], y_ += runs_[at_ + 1];
        at_ += 2;
      } else if (std::string r = literal(value, row_bytes); !r.empty()) {
        return r;
      }
    }
  }

 private:
  // `count` pixels as they stand, padded to an even number of bytes.
  std::string literal(uint32_t count, uint64_t row_bytes) {
    const uint64_t bytes = p_.bpp == 8 ? count : (count + 1) / 2;
    if (at_ + bytes > runs_.size()) return "the BMP file is cut short in its pixels";
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t byte = runs_[at_ + (p_.bpp == 8 ? i : i / 2)];
      if (!put(p_.bpp == 8 ? byte : (i % 2 ? byte & 0x0F : byte >> 4), row_bytes)) return past_row();
    }
    at_ += (bytes + 1) / 2 * 2;
    return {};
  }

  bool put(uint8_t index, uint64_t row_bytes) {
    if (x_ >= p_.width || y_ >= p_.height) return false;
    uint8_t& byte = p_.pixels[(p_.height - 1 - y_) * row_bytes + x_ * p_.bpp / 8];
    byte = p_.bpp == 8 ? index : static_cast<uint8_t>(x_ % 2 ? byte | index : index << 4);
    ++x_;
    return true;
  }

  std::string past_row() const {
    return "the BMP's run-length pixels run past its picture at row " + std::to_string(y_) + " (from the bottom)";
  }

  std::span<const uint8_t> runs_;
  DecodedPicture& p_;
  size_t at_ = 0;
  uint64_t x_ = 0, y_ = 0;  // y counts rows from the bottom
};

}  // namespace

std::string bmp_decode(std::span<const uint8_t> file, uint64_t max_pixels, DecodedPicture& picture) {
  Header h{};
  if (std::string r = read_header(file, h); !r.empty()) return r;
  const bool indexed = h.bpp == 1 || h.bpp == 4 || h.bpp == 8;
  if (!indexed && h.bpp != 24 && h.bpp != 32)
    return "a BMP of " + std::to_string(h.bpp) + " bits per pixel is not read";
  const bool fields = h.bpp == 32 && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields);
  const bool runs = (h.bpp == 8 && h.compression == kBiRle8) || (h.bpp == 4 && h.compression == kBiRle4);
  if (h.compression != kBiRgb && !fields && !runs) return "a compressed BMP is not read";
  if (runs && h.height < 0) return "a run-length BMP of rows top-down is not read";
  const uint64_t width = static_cast<uint64_t>(h.width);
  const uint64_t height = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
  if (width * height > max_pixels)
    return "the picture has " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
           std::to_string(max_pixels) + " allowed";
  if (width * height > kMostPixels) return "the picture is larger than any this reader takes";
  const uint64_t stride = (width * h.bpp + 31) / 32 * 4;
  if (h.pixels_at > file.size() || (!runs && (file.size() - h.pixels_at) / stride < height))
    return "the BMP file is cut short in its pixels";

  DecodedPicture p;
  p.width = static_cast<uint32_t>(width);
  p.height = static_cast<uint32_t>(height);
  p.bpp = indexed ? (h.bpp == 8 ? 8 : 4) : 32;
  Channel channels[4];
  if (indexed) {
    if (std::string r = read_palette(file, h, p); !r.empty()) return r;
  } else if (h.bpp == 32) {
    if (std::string r = channels_of(file, h, channels); !r.empty()) return r;
  }
  const uint64_t row_bytes = (width * p.bpp + 7) / 8;
  try {
    p.pixels.resize(row_bytes * height);
  } catch (const std::bad_alloc&) {
    return "no memory for the picture";
  }
  if (runs) {
    if (std::string r = RunLengthRows(file.subspan(h.pixels_at), p).decode(); !r.empty()) return r;
  }
  for (uint64_t y = 0; !runs && y < height; ++y) {
    const uint64_t file_row = h.height < 0 ? y : height - 1 - y;
    const uint8_t* from = file.data() + h.pixels_at + file_row * stride;
    uint8_t* to = p.pixels.data() + y * row_bytes;
    if (indexed)
      copy_indexed_row(from, to, p.width, h.bpp, row_bytes);
    else
      copy_direct_row(from, to, p.width, h.bpp, channels);
  }
  if (indexed) {
    if (std::string r = check_indices(p); !r.empty()) return r;
  } else if (h.bpp == 32 && h.compression == kBiRgb) {
    opaque_when_alpha_is_all_zero(p);
  }
  picture = std::move(p);
  return {};
}
