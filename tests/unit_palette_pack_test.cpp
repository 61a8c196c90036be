// The palette conversions undone: every stored palette the extractor
// converts comes back byte for byte, and colours or alphas it never makes go
// to the nearest stored value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fixture/archive_writer.h"
#include "pixel/pixel.h"
#include "png/png.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::random_bytes;

TEST(PalettePack, C24to16UndoesC16to24AndTakesTheNearestOtherwise) {
  for (uint32_t c = 0; c < 0x8000; ++c) {
    uint8_t bgr[3];
    c16to24(static_cast<uint16_t>(c), bgr);
    uint16_t back = 0xFFFF;
    ASSERT_EQ(c24to16(bgr, &back), 0);
    ASSERT_EQ(back, c) << "colour " << c;
  }
  // Each channel on its own: red in the third byte, blue in the first.
  for (int v = 0; v < 256; ++v) {
    int best = 0;
    for (int five = 0; five < 32; ++five)
      if (std::abs(v - five * 8) < std::abs(v - best * 8)) best = five;
    const uint8_t reds[3] = {0, 0, uint8_t(v)}, blues[3] = {uint8_t(v), 0, 0};
    uint16_t red = 0, blue = 0;
    c24to16(reds, &red);
    c24to16(blues, &blue);
    const int distance = std::abs(v - (red & 0x1F) * 8);
    EXPECT_EQ(distance, std::abs(v - best * 8)) << "byte " << v;
    EXPECT_EQ(blue, (red & 0x1F) << 10) << "byte " << v;
  }
  uint16_t c = 0;
  EXPECT_EQ(c24to16(nullptr, &c), -501);
  const uint8_t bgr[3] = {};
  EXPECT_EQ(c24to16(bgr, nullptr), -501);
}

// A stored palette through the extractor's conversion and back, in stored
// entry order (256 colours) or as it is (16 colours).
TEST(PalettePack, StoredPalettesComeBackByteForByte) {
  for (uint32_t colours : {256u, 16u}) {
    const Bytes stored = random_bytes(2 * colours, colours);  // bit 15 random too
    Bytes bmp(4 * colours);
    ASSERT_EQ(clut16_cnv(stored, bmp, colours), 0);
    if (colours == 256) {
      unswiz_clut(bmp);
      ASSERT_EQ(swiz_clut(bmp), 0);
    }
    Bytes back = stored;  // bit 15 is kept from what is there
    ASSERT_EQ(clut16_pack(bmp, back, colours), 0);
    EXPECT_EQ(back, stored) << colours << " 16-bit colours";
  }
  const Bytes stored = random_bytes(1024, 32);
  Bytes bmp(1024), alpha(256);
  ASSERT_EQ(clut32_cnv(stored, bmp, 256), 0);
  ASSERT_EQ(clut32_alpha(stored, alpha, 256), 0);
  unswiz_clut(bmp);
  unswiz_clut_alpha(alpha);
  ASSERT_EQ(swiz_clut(bmp), 0);
  ASSERT_EQ(swiz_clut_alpha(alpha), 0);
  Bytes back(1024, 0xEE);
  ASSERT_EQ(clut32_pack(bmp, alpha, back, 256), 0);
  EXPECT_EQ(back, stored);
}

TEST(PalettePack, Clut16PackKeepsBit15AndWritesOnlyNEntries) {
  const Bytes bmp = {8, 16, 248, 0, 255, 0, 3, 0};  // B, G, R, 0: two entries
  Bytes out = {0x00, 0x80, 0xFF, 0x7F, 0xAA, 0xBB};
  ASSERT_EQ(clut16_pack(bmp, out, 2), 0);
  // 31 red, 2 green, 1 blue, bit 15 kept; then blue 31 (255), red 0 (3), bit 15 still 0.
  EXPECT_EQ(out, (Bytes{0x5F, 0x84, 0x00, 0x7C, 0xAA, 0xBB}));
}

TEST(PalettePack, RefusalsWriteNothing) {
  const Bytes bmp(1024, 7), alpha(256, 0x80);
  Bytes out(1024, 0xEE);
  const std::span<const uint8_t> none;
  EXPECT_EQ(clut16_pack(bmp, out, 0), -501);
  EXPECT_EQ(clut16_pack(none, out, 1), -501);
  EXPECT_EQ(clut16_pack(bmp, {}, 1), -501);
  EXPECT_EQ(clut16_pack(std::span(bmp).first(1023), out, 256), -501);
  EXPECT_EQ(clut16_pack(bmp, std::span(out).first(511), 256), -501);
  EXPECT_EQ(clut32_pack(bmp, alpha, out, 0), -501);
  EXPECT_EQ(clut32_pack(bmp, none, out, 1), -501);
  EXPECT_EQ(clut32_pack(bmp, std::span(alpha).first(255), out, 256), -501);
  EXPECT_EQ(clut32_pack(std::span(bmp).first(1023), alpha, out, 256), -501);
  EXPECT_EQ(clut32_pack(bmp, alpha, std::span(out).first(1023), 256), -501);
  EXPECT_EQ(swiz_clut(std::span(out).first(1023)), -501);
  EXPECT_EQ(out, Bytes(1024, 0xEE));
}

TEST(PalettePack, SwizClutUndoesUnswizClut) {
  const Bytes palette = random_bytes(1024, 5);
  Bytes p = palette;
  unswiz_clut(p);
  ASSERT_NE(p, palette);
  swiz_clut(p);
  EXPECT_EQ(p, palette);
  const Bytes alpha = random_bytes(256, 6);
  Bytes a = alpha;
  swiz_clut_alpha(a);
  EXPECT_EQ(a[8], alpha[16]);
  unswiz_clut_alpha(a);
  EXPECT_EQ(a, alpha);
}

// The PNG alpha of one stored alpha, as the extractor writes it.
uint8_t written_alpha(uint8_t stored) {
  const uint8_t one[1] = {stored};
  const std::vector<uint8_t> trns = png_transparency(one);
  return trns.empty() ? 255 : trns[0];
}

TEST(PngAlpha, EveryStoredAlphaUpTo0x80ComesBackAndOthersTakeTheNearest) {
  for (int a = 0; a <= 0x80; ++a) EXPECT_EQ(png_stored_alpha(written_alpha(uint8_t(a))), a) << "stored " << a;
  for (int t = 0; t < 256; ++t) {
    int best = 255;
    for (int a = 0; a <= 0x80; ++a) best = std::min(best, std::abs(written_alpha(uint8_t(a)) - t));
    const uint8_t back = png_stored_alpha(uint8_t(t));
    EXPECT_LE(back, 0x80) << "PNG alpha " << t;
    EXPECT_EQ(std::abs(written_alpha(back) - t), best) << "PNG alpha " << t;
  }
}

TEST(PngAlpha, KeepAlphaChangesOnlyTheEntriesWhosePictureAlphaChanged) {
  Bytes stored = random_bytes(256, 9);  // values above 0x80 too
  stored[255] = 0xC0;                   // opaque at the end: left out of the tRNS chunk
  const Bytes before = stored;
  const std::vector<uint8_t> trns = png_transparency(stored);
  ASSERT_LT(trns.size(), 256u);
  png_keep_alpha(trns, stored);
  EXPECT_EQ(stored, before);

  std::vector<uint8_t> edited = trns;
  edited.resize(256, 255);
  edited[3] = 255;   // made opaque
  edited[200] = 0;   // made clear
  edited[255] = 64;  // past the old tRNS chunk
  png_keep_alpha(edited, stored);
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t want = i == 3     ? (written_alpha(before[3]) == 255 ? before[3] : 0x80)
                         : i == 200 ? 0
                         : i == 255 ? png_stored_alpha(64)
                                    : before[i];
    EXPECT_EQ(stored[i], want) << "entry " << i;
  }
}

}  // namespace
