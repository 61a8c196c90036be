// The picture readers: what the extractor's encoders write comes back as it
// went in, the other kinds of file decode to the pixels they hold, and
// broken, cut short, oversized and hostile files are refused with a reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "fixture/archive_writer.h"
#include "fixture/picture_files.h"
#include "png/png.h"

#ifndef _WIN32
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::BmpFields;
using fixture::png_picture;
using Decode = std::string (*)(std::span<const uint8_t>, uint64_t, DecodedPicture&);

// A pixel limit that no picture here exceeds, so that a refusal under it has to come from another
// check. The decoders still refuse sizes of their own accord, as the "larger than any" cases
// expect.
constexpr uint64_t kAny = UINT64_MAX;

// Runs an encoder with a writer that appends each piece it is given and reports success, and
// returns the whole file. The result is checked with EXPECT because ASSERT needs a function that
// returns void.
Bytes encoded(const std::function<int(const WriteBytes&)>& encode) {
  Bytes file;
  const int r = encode([&](std::span<const uint8_t> b) {
    file.insert(file.end(), b.begin(), b.end());
    return true;
  });
  EXPECT_EQ(r, 0);
  return file;
}

// Indices with every value of the depth, in rows of the extractor's layout.
Bytes indices(uint32_t width, uint32_t height, uint16_t bpp) {
  // Rows are rounded up to whole bytes and not padded further: 3 pixels of 4 bits are 12 bits, so
  // 2 bytes.
  const size_t row_bytes = (size_t{width} * bpp + 7) / 8;
  Bytes b = fixture::random_bytes(row_bytes * height, width * 31 + height);
  // With an odd width the low nibble of a row's last byte belongs to no pixel. It is cleared
  // because the test compares the packed rows byte for byte, and random bits there would have to
  // survive the encoders too.
  if (bpp == 4 && width % 2)
    for (size_t y = 0; y < height; ++y) b[y * row_bytes + row_bytes - 1] &= 0xF0;
  return b;
}

// Each size and depth goes through both encoders and back through the matching decoder. The
// encoders get the full palette of 1024 bytes even at 4 bits, where only the first 64 bytes, 16
// colours, may come back.
TEST(PictureRead, WhatTheEncodersWriteComesBack) {
  const Bytes palette = fixture::random_bytes(1024, 77);
  Bytes bmp_palette = palette;
  // The palette handed to the encoders has random fourth bytes, but the decoders return 0 there,
  // so the expected copy is cleared.
  for (size_t i = 3; i < bmp_palette.size(); i += 4) bmp_palette[i] = 0;
  const Bytes trns = {0, 17, 255, 128, 3};
  for (uint16_t bpp : {uint16_t{4}, uint16_t{8}}) {
    const size_t colours = size_t{1} << bpp;
    const Bytes want_palette(bmp_palette.begin(), bmp_palette.begin() + 4 * colours);
    // The tRNS data covers five colours; those after it are opaque. At 4 bits that leaves 11
    // entries of 255, at 8 bits 251.
    Bytes want_alpha(colours, 255);
    std::copy(trns.begin(), trns.end(), want_alpha.begin());
    // The widths vary the padding of BMP rows, which are multiples of four bytes. Width 8 needs
    // none at either depth (8 or 4 bytes); width 3 pads 3 bytes or 2 bytes to 4; width 255 pads
    // one byte at 8 bits and none at 4.
    for (const auto& sides : {std::pair{1u, 1u}, std::pair{3u, 2u}, std::pair{8u, 5u}, std::pair{255u, 3u}}) {
      const uint32_t w = sides.first, h = sides.second;
      const Bytes pixels = indices(w, h, bpp);
      const Bytes bmp = encoded([&](const WriteBytes& out) { return bmp_encode(palette, pixels, w, h, bpp, out); });
      const Bytes png =
          encoded([&](const WriteBytes& out) { return png_encode(palette, trns, pixels, w, h, bpp, out); });
      // A decoder with the file it reads and the alpha it must return. The BMP expects an empty
      // alpha, since a palette BMP stores none; the PNG expects one value for each colour.
      struct Read {
        Decode decode;
        const Bytes& file;
        Bytes alpha;
      };
      for (const Read& read : {Read{bmp_decode, bmp, {}}, Read{png_decode, png, want_alpha}}) {
        const auto& [decode, file, alpha] = read;
        DecodedPicture p;
        // The limit is exactly the picture's pixel count, so a picture that just reaches the limit
        // has to be accepted.
        ASSERT_EQ(decode(file, uint64_t{w} * h, p), "") << bpp << "-bit " << w << " x " << h;
        EXPECT_EQ(p.width, w);
        EXPECT_EQ(p.height, h);
        EXPECT_EQ(p.bpp, bpp);
        EXPECT_EQ(p.pixels, pixels) << bpp << "-bit " << w << " x " << h;
        EXPECT_EQ(p.palette, want_palette);
        EXPECT_EQ(p.alpha, alpha);
      }
    }
  }
}

// A kind of file and the picture it must decode to.
struct Kind {
  const char* what;
  Decode decode;
  Bytes file;
  // The depth after decoding, which need not be the file's: palettes of 1 and 2 bits widen to 4,
  // and pictures without a palette become 32.
  uint16_t bpp;
  // Rows from the top down, without padding. At 4 bits the left pixel is the high nibble; at 32
  // bits each pixel is R, G, B, A.
  Bytes pixels;
  // Four bytes for each colour, B, G, R, 0, and only as many colours as the file holds. Empty at
  // 32 bits.
  Bytes palette = {};
  // One byte for each palette colour, or empty where the file gives a palette no alpha. At 32 bits
  // the alpha is in the pixels and this stays empty too.
  Bytes alpha = {};
};
// GoogleTest prints a parameter through this operator, so a failure names the kind instead of
// dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Kind& k) { return os << k.what; }

Bytes rgba_of(std::initializer_list<uint32_t> colours) {  // 0xRRGGBBAA
  Bytes b;
  // The highest byte goes first, so 0x010203FF becomes 1, 2, 3, 255 on any host.
  for (uint32_t c : colours) b.insert(b.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  return b;
}

// A run-length BMP (RLE8 or RLE4 by its depth): the header and palette of
// an uncompressed one, then the runs.
Bytes run_length_bmp(int32_t height, uint16_t bpp, const Bytes& palette, const Bytes& runs) {
  // The six pixel bytes only fill the place of the pixels so that bmp_file can build its header;
  // the resize below cuts them off. Compression 1 is RLE8 and 2 is RLE4, chosen to agree with the
  // depth.
  Bytes file = fixture::bmp_file({3, height, bpp, bpp == 8 ? 1u : 2u, 40, palette, {}, Bytes(3 * 2)});
  // The file header is 14 bytes and the info header 40, so a palette of two colours ends at byte
  // 62, where the runs then begin.
  file.resize(14 + 40 + palette.size());
  file.insert(file.end(), runs.begin(), runs.end());
  return file;
}

// 3 × 2 pictures, except where the depth needs more pixels to show.
std::vector<Kind> kinds() {
  // The same two colours twice: as a PNG stores them, and as a BMP stores them and both decoders
  // return them.
  const Bytes plte2 = {10, 20, 30, 40, 50, 60};  // R, G, B
  const Bytes bgr2 = {30, 20, 10, 0, 60, 50, 40, 0};
  Bytes plte16, bgr16;
  // Colour i has red i, green 2i and blue 3i, so swapped channels show: colour 5 is 5, 10, 15 here
  // and 15, 10, 5, 0 in the BMP order.
  for (uint8_t i = 0; i < 16; ++i) plte16.insert(plte16.end(), {i, uint8_t(i * 2), uint8_t(i * 3)});
  for (uint8_t i = 0; i < 16; ++i) bgr16.insert(bgr16.end(), {uint8_t(i * 3), uint8_t(i * 2), i, 0});
  // The first four colours of each: 12 bytes at three a colour, 16 bytes at four.
  Bytes plte4(plte16.begin(), plte16.begin() + 12), bgr4(bgr16.begin(), bgr16.begin() + 16);
  const Bytes rgb_rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes rgb_pixels = rgba_of({0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0x010203FF, 0x040506FF, 0x070809FF});
  Bytes rgb16_rows;  // 8-bit values scaled exactly, except the last, which rounds
  // Writing a byte twice multiplies it by 257, the exact scale from 255 to 65535: 4 becomes
  // 0x0404, which is 1028 = 4 x 257. Reading it back gives 4 whether the decoder rounds or drops
  // the low byte.
  for (uint8_t v : rgb_rows) rgb16_rows.insert(rgb16_rows.end(), {v, v});
  // 0x09FF / 257 is 9.96: 10 by rounding, where dropping the low byte gives 9.
  rgb16_rows[rgb16_rows.size() - 2] = 0x09, rgb16_rows.back() = 0xFF;
  Bytes rgb16_pixels = rgb_pixels;
  // Second from the end is the blue of the last pixel, as its alpha comes after it.
  rgb16_pixels[rgb16_pixels.size() - 2] = 10;
  Bytes bgrx_rows, bgra_rows;
  // i moves by three bytes a pixel, so the alphas i * 10 are 0, 30, 60, 90, 120 and 150. The same
  // colours with a fourth byte of 0 throughout must decode as opaque, while a single 0 among other
  // alphas stays 0.
  for (size_t i = 0; i < rgb_rows.size(); i += 3) {
    bgrx_rows.insert(bgrx_rows.end(), {rgb_rows[i + 2], rgb_rows[i + 1], rgb_rows[i], 0});
    bgra_rows.insert(bgra_rows.end(), {rgb_rows[i + 2], rgb_rows[i + 1], rgb_rows[i], uint8_t(i * 10)});
  }
  Bytes rgba_alpha = rgb_pixels;
  // Here i counts pixels rather than bytes, so i * 30 gives the same six alphas as the loop above.
  for (size_t i = 0; i < 6; ++i) rgba_alpha[4 * i + 3] = uint8_t(i * 30);
  Bytes bgr_rows;
  for (size_t i = 0; i < rgb_rows.size(); i += 3)
    bgr_rows.insert(bgr_rows.end(), {rgb_rows[i + 2], rgb_rows[i + 1], rgb_rows[i]});
  Bytes bitfield_rows;  // red in the low byte, then green, blue, alpha
  for (size_t i = 0; i < rgb_rows.size(); i += 3)
    bitfield_rows.insert(bitfield_rows.end(), {rgb_rows[i], rgb_rows[i + 1], rgb_rows[i + 2], uint8_t(i * 10)});
  // The header of 40 bytes is given the first three masks only, so its fourth bytes are ignored
  // and the picture is opaque. The version 5 header has the alpha mask as well, and the same rows
  // then decode with their alphas.
  const uint32_t masks[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};

  // Narrow PNG samples are packed from the high bits, with spare bits ending each row. At depth 2,
  // 0b00011011 holds 0, 1, 2 and a spare 3, which repacks to 0x01, 0x20 with the spare dropped. At
  // depth 1, 0b10100000 is 1, 0, 1, so 0x10, 0x10. Grey of depth 4 is scaled by 17: 8 becomes 0x88
  // and 15 becomes 0xFF. A tRNS key is two bytes a sample, high byte first: {0, 128} turns both
  // pixels of grey 128 clear but keeps their colour.
  return {
      {"PNG palette, depth 8, short tRNS",
       png_decode,
       png_picture(3, 2, 8, 3, {0, 1, 1, 0, 0, 1}, plte2, {7}),
       8,
       {0, 1, 1, 0, 0, 1},
       bgr2,
       {7, 255}},
      {"PNG palette, depth 4",
       png_decode,
       png_picture(3, 2, 4, 3, {0x3F, 0x10, 0xA5, 0x00}, plte16),
       4,
       {0x3F, 0x10, 0xA5, 0x00},
       bgr16},
      {"PNG palette, depth 2",
       png_decode,
       png_picture(3, 2, 2, 3, {0b00011011, 0b11100100}, plte4),
       4,
       {0x01, 0x20, 0x32, 0x10},
       bgr4},
      {"PNG palette, depth 1",
       png_decode,
       png_picture(3, 2, 1, 3, {0b10100000, 0b01000000}, plte2),
       4,
       {0x10, 0x10, 0x01, 0x00},
       bgr2},
      {"PNG grey, depth 8", png_decode, png_picture(3, 2, 8, 0, {0, 128, 255, 1, 2, 3}), 32,
       rgba_of({0x000000FF, 0x808080FF, 0xFFFFFFFF, 0x010101FF, 0x020202FF, 0x030303FF})},
      {"PNG grey, depth 4", png_decode, png_picture(3, 2, 4, 0, {0x0F, 0x10, 0x8A, 0x00}), 32,
       rgba_of({0x000000FF, 0xFFFFFFFF, 0x111111FF, 0x888888FF, 0xAAAAAAFF, 0x000000FF})},
      {"PNG grey, depth 16", png_decode, png_picture(3, 2, 16, 0, {0, 0, 0x80, 0x80, 0xFF, 0xFF, 1, 1, 2, 2, 3, 3}), 32,
       rgba_of({0x000000FF, 0x808080FF, 0xFFFFFFFF, 0x010101FF, 0x020202FF, 0x030303FF})},
      {"PNG grey with a tRNS key", png_decode, png_picture(3, 2, 8, 0, {0, 128, 255, 1, 2, 128}, {}, {0, 128}), 32,
       rgba_of({0x000000FF, 0x80808000, 0xFFFFFFFF, 0x010101FF, 0x020202FF, 0x80808000})},
      {"PNG grey and alpha", png_decode, png_picture(3, 2, 8, 4, {0, 1, 128, 2, 255, 3, 1, 4, 2, 5, 3, 6}), 32,
       rgba_of({0x00000001, 0x80808002, 0xFFFFFF03, 0x01010104, 0x02020205, 0x03030306})},
      {"PNG RGB", png_decode, png_picture(3, 2, 8, 2, rgb_rows), 32, rgb_pixels},
      {"PNG RGB, depth 16", png_decode, png_picture(3, 2, 16, 2, rgb16_rows), 32, rgb16_pixels},
      {"PNG RGB with a tRNS key", png_decode, png_picture(3, 2, 8, 2, rgb_rows, {}, {0, 4, 0, 5, 0, 6}), 32,
       rgba_of({0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0x010203FF, 0x04050600, 0x070809FF})},
      {"PNG RGBA", png_decode,
       png_picture(3, 2, 8, 6, {255, 0, 0, 0, 0, 255, 0, 30, 0, 0, 255, 60, 1, 2, 3, 90, 4, 5, 6, 120, 7, 8, 9, 150}),
       32, rgba_alpha},
      {"PNG RGB, interlaced", png_decode,
       fixture::png_file({{"IHDR", fixture::png_ihdr(3, 2, 8, 2, 1)},
                          {"IDAT", fixture::png_idat_adam7(rgb_rows, 3, 2, 3)},
                          {"IEND", {}}}),
       32, rgb_pixels},
      {"BMP 1-bit",
       bmp_decode,
       fixture::bmp_file({3, 2, 1, 0, 40, bgr2, {}, {0b10100000, 0b01000000}}),
       4,
       {0x10, 0x10, 0x01, 0x00},
       bgr2},
      {"BMP 8-bit top-down, short palette",
       bmp_decode,
       fixture::bmp_file({3, -2, 8, 0, 40, bgr2, {}, {0, 1, 1, 0, 0, 1}}),
       8,
       {0, 1, 1, 0, 0, 1},
       bgr2},
      // Bottom row first: a run and an end of line, then three pixels as
      // they stand (padded to four bytes) and the end.
      {"BMP 8-bit run-length",
       bmp_decode,
       run_length_bmp(2, 8, bgr2, {2, 0, 1, 1, 0, 0, 0, 3, 0, 1, 1, 0, 0, 1}),
       8,
       {0, 1, 1, 0, 0, 1},
       bgr2},
      // A move of one right and one up; the pixels it skips are colour 0.
      {"BMP 8-bit run-length with a move",
       bmp_decode,
       run_length_bmp(2, 8, bgr2, {1, 1, 0, 2, 1, 1, 1, 1, 0, 1}),
       8,
       {0, 0, 1, 1, 0, 0},
       bgr2},
      // Three nibbles as they stand, an end of line, then runs alternating
      // the nibbles of their byte.
      {"BMP 4-bit run-length",
       bmp_decode,
       run_length_bmp(2, 4, bgr16, {0, 3, 0x10, 0x50, 0, 0, 2, 0x3F, 1, 0xA0, 0, 1}),
       4,
       {0x3F, 0xA0, 0x10, 0x50},
       bgr16},
      {"BMP 24-bit", bmp_decode, fixture::bmp_file({3, 2, 24, 0, 40, {}, {}, bgr_rows}), 32, rgb_pixels},
      {"BMP 24-bit top-down", bmp_decode, fixture::bmp_file({3, -2, 24, 0, 40, {}, {}, bgr_rows}), 32, rgb_pixels},
      {"BMP 32-bit with alpha", bmp_decode, fixture::bmp_file({3, 2, 32, 0, 40, {}, {}, bgra_rows}), 32, rgba_alpha},
      {"BMP 32-bit, fourth bytes 0", bmp_decode, fixture::bmp_file({3, 2, 32, 0, 40, {}, {}, bgrx_rows}), 32,
       rgb_pixels},
      {"BMP 32-bit bit fields after the header", bmp_decode,
       fixture::bmp_file({3, 2, 32, 3, 40, {}, {masks[0], masks[1], masks[2]}, bitfield_rows}), 32, rgb_pixels},
      {"BMP 32-bit bit fields in a version 5 header", bmp_decode,
       fixture::bmp_file({3, 2, 32, 3, 124, {}, {masks[0], masks[1], masks[2], masks[3]}, bitfield_rows}), 32,
       rgba_alpha},
  };
}

class PictureKind : public testing::TestWithParam<Kind> {};

// The limit of 6 is exactly 3 x 2, so each kind must also pass at its own pixel count, counted in
// pixels and not in bytes.
TEST_P(PictureKind, DecodesToThePixelsItHolds) {
  const Kind& k = GetParam();
  DecodedPicture p;
  const std::string reason = k.decode(k.file, 6, p);
#ifdef _WIN32
  // Wine's imaging component opens no PNG of 16-bit samples.
  if (std::string(k.what).find("depth 16") != std::string::npos &&
      reason.find("imaging component") != std::string::npos)
    GTEST_SKIP() << "the imaging component refuses it: " << reason;
#endif
  ASSERT_EQ(reason, "");
  EXPECT_EQ(p.width, 3u);
  EXPECT_EQ(p.height, 2u);
  EXPECT_EQ(p.bpp, k.bpp);
  EXPECT_EQ(p.pixels, k.pixels);
  EXPECT_EQ(p.palette, k.palette);
  EXPECT_EQ(p.alpha, k.alpha);
}

// ValuesIn copies the vector, so the temporary may go. The tests are numbered by position, so a
// kind added in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Kinds, PictureKind, testing::ValuesIn(kinds()));

// Every kind cut anywhere short of its end is refused, and the picture
// handed in is left as it was.
TEST(PictureRead, EveryCutShortFileIsRefused) {
  for (const Kind& k : kinds()) {
    // The lengths run from the empty file to one byte short; the full length is left out because
    // it decodes.
    for (size_t n = 0; n < k.file.size(); ++n) {
      DecodedPicture p;
      // No kind is 99 pixels wide, so the value survives only if the decoder has not touched the
      // picture. A fresh picture for each length keeps one failure from spreading to the next.
      p.width = 99;
      const std::string reason = k.decode(std::span(k.file).first(n), kAny, p);
      EXPECT_NE(reason, "") << k.what << ", first " << n << " bytes";
      EXPECT_EQ(p.width, 99u);
    }
  }
}

// Overwrites four bytes, lowest first, without a bounds check: at + 3 must lie inside the file.
void patch_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A file to refuse, the limit to decode it with, and words the reason must contain. An empty
// reason here would match any answer, so each case needs some text.
struct Refusal {
  const char* what;
  Decode decode;
  Bytes file;
  uint64_t max_pixels;
  std::string reason;  // a part of the reason given
};
std::ostream& operator<<(std::ostream& os, const Refusal& r) { return os << r.what; }

std::vector<Refusal> refusals() {
  const Bytes bgr2 = {30, 20, 10, 0, 60, 50, 40, 0};
  const Bytes plte2 = {10, 20, 30, 40, 50, 60};
  // A sound BMP that most of the BMP cases start from. Each changes one field of it, so that the
  // refusal can be traced to that field.
  const Bytes bmp8 = fixture::bmp_file({3, 2, 8, 0, 40, bgr2, {}, {0, 1, 1, 0, 0, 1}});
  // Patches a copy, lowest byte first. Planes (26) and depth (28) are fields of two bytes side by
  // side, so they are written with bytes = 2; four bytes at 26 would overwrite the depth as well.
  const auto bmp8_with = [&](size_t at, uint32_t v, int bytes = 4) {
    Bytes b = bmp8;
    for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  // The header announces side x side RGBA pixels while the data holds a single byte, so the size
  // must be judged before memory is reserved for it. For 2^31 - 1 the product is about 4.6e18,
  // still below kAny, so without a limit another check has to refuse it.
  const auto huge_png = [](uint32_t side) {
    return fixture::png_file(
        {{"IHDR", fixture::png_ihdr(side, side, 8, 6)}, {"IDAT", fixture::zlib_stored({0})}, {"IEND", {}}});
  };
  Bytes bad_crc = png_picture(3, 2, 8, 3, {0, 1, 1, 0, 0, 1}, plte2);
  // The signature takes 8 bytes, the chunk's length and type 8, and its data 13, which puts the
  // CRC at byte 29. One flipped bit leaves the rest of the file sound.
  bad_crc[29] ^= 1;  // the IHDR's CRC
  // Several cases miss by the least amount. The pixels of bmp8 start at 62, so a start of 63
  // leaves them one byte short. A palette count of 257 is one more than 8 bits can name. The move
  // 0, 2, 0, 2 goes up two rows from row 0 and lands on row 2 of a picture with rows 0 and 1. In
  // the 4-bit case the last row is 0x00, 0x50: its third pixel is the high nibble, 5, hence "pixel
  // 2, 1".
  return {
      {"empty", bmp_decode, {}, kAny, "not a BMP file"},
      {"empty", png_decode, {}, kAny, "not a PNG file"},
      {"a PNG to the BMP reader", bmp_decode, png_picture(3, 2, 8, 2, Bytes(18)), kAny, "not a BMP file"},
      {"a BMP to the PNG reader", png_decode, bmp8, kAny, "not a PNG file"},
      {"BMP over the pixel limit", bmp_decode, bmp8, 5, "3 x 2 pixels, more than the 5 allowed"},
      {"BMP core header", bmp_decode, bmp8_with(14, 12), kAny, "header of 12 bytes"},
      {"BMP two planes", bmp_decode, bmp8_with(26, 2, 2), kAny, "does not hold one plane"},
      {"BMP width 0", bmp_decode, bmp8_with(18, 0), kAny, "no pixels"},
      {"BMP width below 0", bmp_decode, bmp8_with(18, 0xFFFFFFFD), kAny, "no pixels"},
      {"BMP height 0", bmp_decode, bmp8_with(22, 0), kAny, "no pixels"},
      {"BMP 16 bits", bmp_decode, bmp8_with(28, 16, 2), kAny, "16 bits per pixel"},
      {"BMP run-length, a run past its row", bmp_decode, run_length_bmp(2, 8, bgr2, {4, 1, 0, 1}), kAny,
       "run past its picture at row 0"},
      {"BMP run-length, a move past its rows", bmp_decode, run_length_bmp(2, 8, bgr2, {0, 2, 0, 2, 1, 1, 0, 1}), kAny,
       "run past its picture at row 2"},
      {"BMP run-length, no end", bmp_decode, run_length_bmp(2, 8, bgr2, {3, 1, 0, 0, 2, 1}), kAny,
       "cut short in its pixels"},
      {"BMP run-length, top-down", bmp_decode, run_length_bmp(-2, 8, bgr2, {0, 1}), kAny, "top-down"},
      {"BMP 8-bit pixels in 4-bit runs", bmp_decode, bmp8_with(30, 2), kAny, "compressed"},
      {"BMP 8-bit bit fields", bmp_decode, bmp8_with(30, 3), kAny, "compressed"},
      {"BMP palette past its depth", bmp_decode, bmp8_with(46, 257), kAny, "more colours"},
      {"BMP palette past the file", bmp_decode, bmp8_with(46, 200), kAny, "cut short in its palette"},
      {"BMP pixels past the file", bmp_decode, bmp8_with(10, 63), kAny, "cut short in its pixels"},
      {"BMP pixels start past the file", bmp_decode, bmp8_with(10, 0xFFFFFFFF), kAny, "cut short in its pixels"},
      {"BMP of 2^31 x 2^31 pixels", bmp_decode,
       [&] {
         // The largest width, 2^31 - 1, with a height that reads as -2^31. That height has no
         // positive counterpart in 32 bits, so its row count has to be worked out in a wider type.
         Bytes b = bmp8_with(18, 0x7FFFFFFF);
         patch_le32(b, 22, 0x80000000);  // top-down, the most rows there can be
         return b;
       }(),
       kAny, "larger than any"},
      {"BMP index past the palette", bmp_decode, fixture::bmp_file({3, 2, 8, 0, 40, bgr2, {}, {0, 1, 2, 0, 0, 1}}),
       kAny, "pixel 2, 0 names colour 2 of a palette of 2"},
      {"BMP 4-bit index past the palette", bmp_decode,
       fixture::bmp_file({3, 2, 4, 0, 40, bgr2, {}, {0x01, 0x00, 0x00, 0x50}}), kAny,
       "pixel 2, 1 names colour 5 of a palette of 2"},
      {"BMP channel mask of 5 bits", bmp_decode,
       fixture::bmp_file({3, 2, 32, 3, 40, {}, {0xF800, 0x07E0, 0x001F}, Bytes(24)}), kAny, "8 bits in a row"},
      {"BMP without a blue mask", bmp_decode, fixture::bmp_file({3, 2, 32, 3, 40, {}, {0xFF, 0xFF00, 0}, Bytes(24)}),
       kAny, "red, green and blue"},
      {"PNG over the pixel limit", png_decode, png_picture(3, 2, 8, 2, Bytes(18)), 5,
       "3 x 2 pixels, more than the 5 allowed"},
      {"PNG of 2^31 - 1 sides", png_decode, huge_png(0x7FFFFFFF), 1 << 20, "more than the 1048576 allowed"},
      {"PNG of 2^31 - 1 sides, no limit", png_decode, huge_png(0x7FFFFFFF), kAny, "larger than any"},
      {"PNG IHDR CRC", png_decode, bad_crc, kAny, "broken"},
      {"PNG index past the palette", png_decode, png_picture(3, 2, 8, 3, {0, 1, 1, 0, 5, 1}, plte2), kAny,
       "pixel 1, 1 names colour 5 of a palette of 2"},
      {"PNG index just past the palette", png_decode, png_picture(3, 2, 8, 3, {0, 1, 1, 0, 0, 2}, plte2), kAny,
       "pixel 2, 1 names colour 2 of a palette of 2"},
      {"PNG depth 2 index just past the palette", png_decode, png_picture(3, 2, 2, 3, {0b00010100, 0b10000000}, plte2),
       kAny, "pixel 0, 1 names colour 2 of a palette of 2"},
      {"PNG rows short", png_decode, png_picture(3, 2, 8, 2, Bytes(15)), kAny, "broken"},
      {"PNG without IDAT", png_decode, fixture::png_file({{"IHDR", fixture::png_ihdr(3, 2, 8, 2)}, {"IEND", {}}}), kAny,
       "broken"},
      {"PNG IDAT not deflated", png_decode,
       fixture::png_file({{"IHDR", fixture::png_ihdr(3, 2, 8, 2)}, {"IDAT", Bytes(40, 0xAB)}, {"IEND", {}}}), kAny,
       "broken"},
      {"PNG palette picture without a palette", png_decode, png_picture(3, 2, 8, 3, Bytes(6)), kAny, "broken"},
      {"PNG depth 3", png_decode,
       fixture::png_file({{"IHDR", fixture::png_ihdr(3, 2, 3, 0)}, {"IDAT", fixture::zlib_stored({0})}, {"IEND", {}}}),
       kAny, "broken"},
  };
}

class PictureRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(PictureRefusal, GivesItsReasonAndLeavesThePicture) {
  const Refusal& r = GetParam();
  DecodedPicture p;
  p.width = 99;
  const std::string reason = r.decode(r.file, r.max_pixels, p);
  // The reason is searched for a part only, so its wording around that part may change. It is
  // printed on failure, as the check itself shows just a position.
  EXPECT_NE(reason.find(r.reason), std::string::npos) << "reason: " << reason;
  EXPECT_EQ(p.width, 99u);
  // An index past the palette comes to light only in the pixel data, so this also checks that rows
  // read before such a refusal are not left in the caller's picture.
  EXPECT_TRUE(p.pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, PictureRefusal, testing::ValuesIn(refusals()));

#ifndef _WIN32
// R, G, B, A of every pixel, palette pictures through their palette.
Bytes rgba_of(const DecodedPicture& p) {
  // 32-bit pixels are already R, G, B, A in rows without padding.
  if (p.bpp == 32) return p.pixels;
  Bytes out;
  const size_t row_bytes = (size_t{p.width} * p.bpp + 7) / 8;
  for (size_t y = 0; y < p.height; ++y)
    for (size_t x = 0; x < p.width; ++x) {
      // At 4 bits two neighbours share a byte: for x = 3, 3 * 4 / 8 is byte 1, and the odd x takes
      // its low nibble.
      const uint8_t byte = p.pixels[y * row_bytes + x * p.bpp / 8];
      const size_t i = p.bpp == 8 ? byte : (x % 2 ? byte & 0x0F : byte >> 4);
      // The palette is stored B, G, R, 0, so it is read backwards. The index needs no check,
      // because the decoders refuse a picture that names a colour past its palette.
      out.insert(out.end(), {p.palette[4 * i + 2], p.palette[4 * i + 1], p.palette[4 * i],
                             p.alpha.empty() ? uint8_t{255} : p.alpha[i]});
    }
  return out;
}

// One byte for each pixel at either depth, so the result can be compared with the .idx file
// whether the decoder returned 4 or 8 bits. It must not be given a 32-bit picture, whose bytes are
// not indices.
Bytes indices_of(const DecodedPicture& p) {
  Bytes out;
  const size_t row_bytes = (size_t{p.width} * p.bpp + 7) / 8;
  for (size_t y = 0; y < p.height; ++y)
    for (size_t x = 0; x < p.width; ++x) {
      const uint8_t byte = p.pixels[y * row_bytes + x * p.bpp / 8];
      out.push_back(p.bpp == 8 ? byte : (x % 2 ? byte & 0x0F : byte >> 4));
    }
  return out;
}

// A file that cannot be opened gives no bytes, so a missing .rgba file shows up as a mismatch with
// the decoded pixels.
Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Pictures of every kind Pillow saves, as picture editors write them: the
// pixels they held before saving come back, and palette pictures keep their
// indices.
TEST(PictureRead, PicturesPillowWritesDecodeToWhatItSaved) {
  TempDir dir;
  const RunResult made = run_program(PYTHON3_PATH, {PILLOW_PICTURES_PATH, dir.path().string()}, "", {}, ".");
  // Without the script's pictures the loop would have nothing to check; its error output is shown
  // as the cause.
  ASSERT_EQ(made.status, 0) << made.err;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::filesystem::path path = entry.path();
    const std::string ext = path.extension().string();
    // The .rgba and .idx files lie beside the pictures and carry the picture's full name in front,
    // as in name.png.idx; their last extension keeps them out.
    if (ext != ".png" && ext != ".bmp") continue;
    ++pictures;
    DecodedPicture p;
    const Bytes file = file_bytes(path);
    // Each picture is 13 x 7, so the limit of 91 is just enough.
    const std::string reason = ext == ".png" ? png_decode(file, 13 * 7, p) : bmp_decode(file, 13 * 7, p);
    ASSERT_EQ(reason, "") << path.filename();
    EXPECT_EQ(p.width, 13u) << path.filename();
    EXPECT_EQ(p.height, 7u) << path.filename();
    EXPECT_EQ(rgba_of(p), file_bytes(path.string() + ".rgba")) << path.filename();
    const std::filesystem::path idx = path.string() + ".idx";
    // Only pictures saved with a palette have an .idx file. Their colours alone could match even
    // if the decoder had turned them into 32-bit pixels, so the depth is checked too.
    if (std::filesystem::exists(idx)) {
      EXPECT_NE(p.bpp, 32) << path.filename() << " lost its palette";
      // The check above does not end the test, so indices_of has to be kept from a 32-bit picture
      // here.
      if (p.bpp != 32) {
        EXPECT_EQ(indices_of(p), file_bytes(idx)) << path.filename();
      }
    }
  }
  EXPECT_EQ(pictures, 16);  // as many as the script writes: none went missing
}
#endif

}  // namespace
