// Writes the seed corpora of the fuzz targets into the folder given (the
// checked-in fuzz/corpus/): for the archive walk, small archives of each
// tile format and hand-over, decodable and cut short; for the others, a few
// typical and limit cases in each target's input layout.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bmp/bmp.h"
#include "fixture/archive_writer.h"
#include "fixture/picture_files.h"
#include "fuzz/put_back_layouts.h"
#include "png/png.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

namespace {

// Set once by main before the first seed is written, as seed joins every target folder to it.
fs::path g_root;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_root / target);
  fixture::write_file((g_root / target / name).string(), bytes);
}

// Low byte first. The casts drop everything above 16 bits, which put_u32 relies on when it passes
// its whole value for the low half: 0x12345678 becomes 78 56 34 12.
void put_u16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put_u32(Bytes& b, uint32_t v) {
  put_u16(b, v);
  put_u16(b, v >> 16);
}
void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Builds an entry whose contents depend only on its format and side, so the corpus comes out the
// same on each run. The green values 255 - i keep all palette entries distinct, although i * 3
// wraps (entry 100 gets 300 - 256 = 44). A nibble tile packs two pixels in a byte and so needs
// half as many bytes.
Entry tile(const std::string& name, Format format, uint16_t side) {
  const size_t colours = format == Format::Nibble ? 16 : 256;
  std::vector<fixture::Rgb> palette(colours);
  for (size_t i = 0; i < colours; ++i) palette[i] = {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i)};
  Bytes linear(format == Format::Nibble ? size_t{side} * side / 2 : size_t{side} * side);
  // The high and low parts of the position are mixed so that neither rows nor columns are
  // constant: at side 256, byte 515 is (515 / 256) ^ (515 % 16) = 2 ^ 3 = 1.
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = uint8_t((i / side) ^ (i % 16));
  return fixture::make_entry(name, format, side, linear, palette);
}

// Hand-over byte of the archive target: 0 I05.BIN and 1 I10.BIN (folder
// pass), 2 OPT.BIN (fixed, pairs), 3 STF.BIN (fixed, singles); plus 0x80,
// the pictures are encoded as PNG.
Bytes handed(uint8_t how, const Bytes& archive) {
  Bytes b{how};
  b.insert(b.end(), archive.begin(), archive.end());
  return b;
}

void archive_seeds() {
  using fixture::build_archive;
  seed("fuzz_archive_walk", "i10-nibble-three",
       handed(1, build_archive({tile("NIB_00.T", Format::Nibble, 256), tile("NIB_01.T", Format::Nibble, 256),
                                tile("NIB_02.T", Format::Nibble, 256)})));
  std::vector<Entry> four;
  for (int i = 0; i < 4; ++i) four.push_back(tile("FOUR_0" + std::to_string(i) + ".T", Format::Nibble, 256));
  seed("fuzz_archive_walk", "i05-nibble-four-across", handed(0, build_archive(four)));
  seed("fuzz_archive_walk", "stf-single-pal32", handed(3, build_archive({tile("ONE.TM2", Format::Pal32, 512)})));
  // A single tile handed to the pass that takes pairs, so its partner is absent.
  seed("fuzz_archive_walk", "opt-broken-pair-pal16", handed(2, build_archive({tile("BRK_03.A", Format::Pal16, 512)})));
  fixture::Entry clear = tile("CLEAR.TM2", Format::Pal32, 512);
  Bytes alpha(256, 0x80);
  // Every third entry leaves 0x80, by turns to 0x00 and 0x40: entry 0 gets 0x00, entry 3 gets
  // 0x40, entry 6 gets 0x00 again.
  for (size_t i = 0; i < 256; i += 3) alpha[i] = static_cast<uint8_t>(i / 3 % 2 ? 0x40 : 0x00);
  fixture::set_stored_alpha(clear, alpha);
  seed("fuzz_archive_walk", "stf-single-pal32-alpha-png", handed(0x83, build_archive({clear})));
  seed("fuzz_archive_walk", "i10-nibble-three-png",
       handed(0x81, build_archive({tile("NIB_00.T", Format::Nibble, 256), tile("NIB_01.T", Format::Nibble, 256),
                                   tile("NIB_02.T", Format::Nibble, 256)})));

  // Entries whose `size` does not match their contents: one short of them,
  // and one past them in an archive that counts a fourth tile.
  std::vector<Entry> uneven = {tile("U_00.T", Format::Nibble, 256), tile("U_01.T", Format::Nibble, 256),
                               tile("U_02.T", Format::Nibble, 256)};
  // The sum is 160 + 32 + 32768 = 32960, so this size is 32959. The first archive is already
  // written when the same entry is given 32976 below, which lies 16 bytes past its contents.
  uneven[1].size = 160 + 32 + 256 * 256 / 2 - 1;
  seed("fuzz_archive_walk", "i10-size-short", handed(1, build_archive(uneven)));
  uneven[1].size = 160 + 32 + 256 * 256 / 2 + 16;
  seed("fuzz_archive_walk", "i10-size-long-count-4", handed(1, build_archive(uneven, 4)));

  // Count 0xFFFFFFFF and a skipped entry (128 a side) whose size is 0.
  Entry small = tile("SMALL.T", Format::Pal32, 256);
  // The sides are changed after the entry is made, and the pixels are emptied to agree with the
  // size of 0. The archive therefore holds one entry while its count claims 0xFFFFFFFF.
  small.width = small.height = 128;
  small.size = 0;
  small.pixels.clear();
  seed("fuzz_archive_walk", "count-max-skip-size-0", handed(0, build_archive({small}, 0xFFFFFFFF)));
  // A 257-pixel tile cut short inside its pixels.
  Entry wide = tile("WIDE_00.T", Format::Pal32, 256);
  // Only the stated sides become 257; the pixels are still those made for a side of 256. Halving
  // the finished archive then ends it before those pixels do.
  wide.width = wide.height = 257;
  Bytes cut = build_archive({wide}, 259);
  cut.resize(cut.size() / 2);
  seed("fuzz_archive_walk", "wide-257-cut", handed(1, cut));
}

// The input of decode_both_ways: width, height, the distance of the source from the destination,
// then the source. A short filler is enough because the target repeats it to the tile's size. The
// step of 7 is odd, so 256 filler bytes take every byte value once.
Bytes sides(uint32_t w, uint32_t h, uint32_t third, size_t filler) {
  Bytes b;
  put_u16(b, w);
  put_u16(b, h);
  put_u16(b, third);
  for (size_t i = 0; i < filler; ++i) b.push_back(uint8_t(i * 7 + 1));
  return b;
}

void pixel_seeds() {
  // 256 × 256 is 65536 bytes, exactly kMaxTileBytes, which is still accepted; one column more
  // would make the target return without testing anything. Both sides are multiples of 8, so this
  // seed takes the layout check, while 257 × 255 (65535 bytes) goes to the plain passes.
  seed("fuzz_unswiz_8b", "256-in-archive", sides(256, 256, 1184, 256));
  seed("fuzz_unswiz_8b", "257-by-255", sides(257, 255, 672, 64));  // odd, wide as the walk accepts, within the bound
  seed("fuzz_unswiz_8b", "8-by-8", sides(8, 8, 0, 64));
  // The three seeds reach the target's three outcomes: 256 a side is checked against the layout,
  // 16 by 128 against the plain passes and the nibble counts, and 15 by 3 against the plain passes
  // alone. The last has 15 × 3 × 4 / 8 = 22 bytes, rounded down.
  seed("fuzz_unswiz_4b", "256-in-archive", sides(256, 256, 192, 256));
  seed("fuzz_unswiz_4b", "16-by-128", sides(16, 128, 32, 64));
  seed("fuzz_unswiz_4b", "below-16", sides(15, 3, 0, 8));

  // Counts take one byte each, the sizes and the depth two, in the order in which the tile2rect
  // target reads them. The 64 bytes that follow are repeated over the whole mosaic.
  const auto mosaic = [](uint8_t cols, uint8_t rows, uint16_t w, uint16_t h, uint16_t bpp) {
    Bytes b{cols, rows};
    put_u16(b, w);
    put_u16(b, h);
    put_u16(b, bpp);
    for (int i = 0; i < 64; ++i) b.push_back(uint8_t(i));
    return b;
  };
  seed("fuzz_tile2rect", "4-by-3-of-16-at-8", mosaic(4, 3, 16, 16, 8));
  seed("fuzz_tile2rect", "pair-of-32-at-4", mosaic(2, 1, 32, 32, 4));
  // A tile line of 9 pixels at 7 bits is 63 bits, which the target's division cuts to 7 bytes; the
  // mosaic is then 7 × 5 × 3 × 2 = 210 bytes.
  seed("fuzz_tile2rect", "odd-depth", mosaic(3, 2, 9, 5, 7));

  // The picture's sides and the depth are written in 16 bits, but the cut's sides and corner in
  // 32, so that a corner close to the 32-bit limit can be expressed.
  const auto crop = [](uint16_t w, uint16_t h, uint32_t cw, uint32_t ch, uint32_t x, uint32_t y, uint16_t bpp) {
    Bytes b;
    put_u16(b, w);
    put_u16(b, h);
    for (uint32_t v : {cw, ch, x, y}) put_u32(b, v);
    put_u16(b, bpp);
    for (int i = 0; i < 64; ++i) b.push_back(uint8_t(i * 3));
    return b;
  };
  seed("fuzz_cutimage", "inside-at-8", crop(64, 48, 40, 30, 3, 2, 8));
  seed("fuzz_cutimage", "inside-at-24", crop(20, 10, 20, 10, 0, 0, 24));
  // In 32-bit arithmetic 0xFFFFFE00 + 640 wraps round to 128, which looks like a right edge inside
  // the 1024 columns although the corner itself is far outside.
  seed("fuzz_cutimage", "corner-wraps", crop(1024, 512, 640, 480, 0xFFFFFE00, 0, 8));
  seed("fuzz_cutimage", "at-4", crop(64, 48, 8, 8, 0, 0, 4));

  // raw_bpp is written only when the top bit of choice is set. Otherwise the pixel bytes follow
  // choice directly, and the 0 passed for the depth never reaches the file.
  const auto picture = [](uint16_t w, uint16_t h, uint8_t choice, uint16_t raw_bpp) {
    Bytes b;
    put_u16(b, w);
    put_u16(b, h);
    b.push_back(choice);
    if (choice & 0x80) put_u16(b, raw_bpp);
    for (int i = 0; i < 64; ++i) b.push_back(uint8_t(i * 5));
    return b;
  };
  seed("fuzz_bmp_out", "7-by-3-at-8", picture(7, 3, 2, 0));
  seed("fuzz_bmp_out", "8-by-1-at-1", picture(8, 1, 0, 0));
  seed("fuzz_bmp_out", "3-by-1-at-24-no-palette", picture(3, 1, 0x43, 0));
  seed("fuzz_bmp_out", "16-by-4-at-4", picture(16, 4, 1, 0));
  seed("fuzz_bmp_out", "depth-16", picture(4, 4, 0x80, 16));
}

Bytes text_after(std::initializer_list<uint8_t> head, const std::string& text) {
  Bytes b(head);
  put_text(b, text);
  return b;
}

void text_seeds() {
  seed("fuzz_out_name", "pair-closed-by-09", text_after({2, 20}, "ABC_09.TM2"));
  seed("fuzz_out_name", "single", text_after({1, 20}, "ABC.XYZ"));
  seed("fuzz_out_name", "twelve", text_after({12, 20}, "I05PIC_11.TM2"));
  seed("fuzz_out_name", "stem-13", text_after({2, 20}, "ABCDEFGHIJKLM_09"));
  seed("fuzz_out_name", "format-and-slash", text_after({2, 8}, "A%n%s/..\\_01"));

  // The head byte is the mask of wanted outputs. The second path has its only dot in a folder
  // name, so it has no extension; the third has an extension of 16 characters, one more than fits
  // beside the NUL, and must give -103.
  seed("fuzz_split_path", "archive-path", text_after({7}, "E:\\IMAGE\\ILLUST\\I05.BIN"));
  seed("fuzz_split_path", "dot-in-folder", text_after({3}, "e:\\a.b\\c"));
  seed("fuzz_split_path", "long-extension", text_after({5}, "x.0123456789abcdef"));

  Bytes report;
  // The code is stored as its two's complement, low byte first: -201 is 0xFFFFFF37 and is written
  // as 37 FF FF FF.
  put_u32(report, uint32_t(-201));
  report.push_back(0);
  put_text(report, "e:\\IMAGE\\OPT.BIN");
  seed("fuzz_errormes", "not-found-with-path", report);
  Bytes control;
  put_u32(control, uint32_t(-999));
  control.push_back(1);
  // The hex escape ends at the bracket, which is no hex digit, so the text holds the escape
  // character followed by [2J and a line feed.
  put_text(control, "I\x1b[2J\n.BIN");
  seed("fuzz_errormes", "control-bytes-utf8", control);
  Bytes unlabelled;
  put_u32(unlabelled, uint32_t(-150));
  unlabelled.push_back(2);
  seed("fuzz_errormes", "prefix-only", unlabelled);

  // A NUL parts the pattern from the name, so neither text may contain one.
  const auto pair = [](const std::string& pattern, const std::string& name) {
    Bytes b;
    put_text(b, pattern);
    b.push_back(0);
    put_text(b, name);
    return b;
  };
  seed("fuzz_name_match", "folder-pass", pair("I??.BIN", "i05.bin"));
  seed("fuzz_name_match", "sub-folder-pass", pair("I????.BIN", "I1901.BIN"));
  seed("fuzz_name_match", "stars", pair("*A*?B*", "xxAyyzBq"));
}

// A file as the extractor's encoders write it.
Bytes encoded(const std::function<int(const WriteBytes&)>& encode) {
  Bytes file;
  encode([&](std::span<const uint8_t> b) {
    file.insert(file.end(), b.begin(), b.end());
    return true;
  });
  return file;
}

// The picture reader's input: the pixel limit's exponent, then the file.
Bytes limited(uint8_t exponent, const Bytes& file) {
  Bytes b{exponent};
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

void picture_seeds() {
  // Static, so that the lambdas below can use them without a capture; as plain locals they would
  // not compile there. The 45 pixel bytes are 9 × 5 at one byte a pixel and also 5 × 3 at three.
  static const Bytes palette = fixture::random_bytes(1024, 1);
  static const Bytes pixels = fixture::random_bytes(9 * 5, 2);
  static const Bytes trns = {0, 64, 255, 3};
  seed("fuzz_picture_read", "bmp-8-bit",
       limited(20, encoded([](const WriteBytes& out) { return bmp_encode(palette, pixels, 9, 5, 8, out); })));
  seed("fuzz_picture_read", "bmp-4-bit-odd-width",
       limited(20, encoded([](const WriteBytes& out) { return bmp_encode(palette, pixels, 9, 5, 4, out); })));
  seed("fuzz_picture_read", "bmp-24-bit",
       limited(20, encoded([](const WriteBytes& out) { return bmp_encode(palette, pixels, 5, 3, 24, out); })));
  seed("fuzz_picture_read", "png-8-bit-trns",
       limited(20, encoded([](const WriteBytes& out) { return png_encode(palette, trns, pixels, 9, 5, 8, out); })));
  // The picture has 9 × 5 = 45 pixels, more than the 32 that exponent 5 allows.
  seed("fuzz_picture_read", "png-4-bit-over-limit",
       limited(5, encoded([](const WriteBytes& out) { return png_encode(palette, trns, pixels, 9, 5, 4, out); })));
  // A negative height is how a BMP says that its top row comes first. The 24 pixel bytes are 3 × 2
  // pixels of 4 bytes.
  fixture::BmpFields fields{3, -2, 32, 3, 124, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, Bytes(24, 0x5A)};
  seed("fuzz_picture_read", "bmp-32-bit-fields-top-down", limited(20, fixture::bmp_file(fields)));
  // Four palette entries, as many as 2 bits can index. A row of 5 pixels takes 10 bits and so 2
  // bytes: 0x1B, 0x40 are the indices 0, 1, 2, 3, 1 and 0xE4, 0xC0 are 3, 2, 1, 0, 3, with the
  // last 6 bits of each row unused.
  const Bytes plte = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  seed("fuzz_picture_read", "png-depth-2",
       limited(20, fixture::png_picture(5, 2, 2, 3, {0x1B, 0x40, 0xE4, 0xC0}, plte)));
  // Three samples of two bytes make 6 bytes a pixel, for 3 × 2 pixels.
  Bytes rgb16(3 * 2 * 6);
  for (size_t i = 0; i < rgb16.size(); ++i) rgb16[i] = uint8_t(i * 37);
  seed("fuzz_picture_read", "png-rgb-16", limited(20, fixture::png_picture(3, 2, 16, 2, rgb16)));
  // For a grey PNG the transparency chunk holds one 16-bit value, high byte first, so {0, 9} makes
  // grey 9 transparent: the second pixel of the first row and the first of the second.
  seed("fuzz_picture_read", "png-grey-key",
       limited(20, fixture::png_picture(3, 2, 8, 0, {0, 9, 255, 9, 1, 2}, {}, {0, 9})));
  // 243 is 9 × 9 pixels of 3 bytes. A side of 9 goes one past the 8 × 8 block of the interlacing,
  // so the passes also meet a partial block.
  seed("fuzz_picture_read", "png-rgb-interlaced",
       limited(20, fixture::png_file({{"IHDR", fixture::png_ihdr(9, 9, 8, 2, 1)},
                                      {"IDAT", fixture::png_idat_adam7(fixture::random_bytes(243, 3), 9, 9, 3)},
                                      {"IEND", {}}})));
}

// The put-back target's input: the archive of fuzz/put_back_layouts.h, what
// the rest is (0, 1, 2 raw pixels of 4, 8 or 32 bits, 3 a BMP, 4 a PNG; plus
// 0x80 a new palette), how (0x10 and 0x20 raw sides one wider or taller,
// 0x0F the archive cut inside the picture's tiles), then the rest.
Bytes put_back_input(size_t layout, uint8_t what, uint8_t how, const Bytes& rest) {
  Bytes b{uint8_t(layout), what, how};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// For every layout its picture as a BMP (unchanged), and with its first pixel
// another index (changed, with the palette kept or a new one); raw colours
// that the palette lacks, in each palette mode; refusals of other sides and
// of an archive cut short.
void put_back_seeds() {
  const std::string target = "fuzz_put_back";
  const uint8_t bmp = 3, png = 4, new_palette = 0x80;
  for (size_t i = 0; i < put_back_fuzz::kLayoutCount; ++i) {
    const put_back_fuzz::Layout& l = put_back_fuzz::kLayouts[i];
    const ExtractedPicture p = put_back_fuzz::picture_of(l, put_back_fuzz::archive_of(l));
    // A view into p, four bytes for each colour in use; p must outlive it and the lambda below,
    // which refers to both.
    const std::span<const uint8_t> palette(p.palette.bgr0.data(), 4 * p.palette.colours);
    const auto as_bmp = [&](const Bytes& pixels) {
      return encoded([&](const WriteBytes& out) { return bmp_encode(palette, pixels, p.width, p.height, p.bpp, out); });
    };
    Bytes edited = p.pixels;
    // Flips the lowest bit of the first pixel's index. At 8 bits that pixel is the whole byte; at
    // 4 bits it is the high nibble, so 0x35 becomes 0x25 and the index goes from 3 to 2. The
    // result always differs from the old index and stays within the depth's range.
    edited[0] = uint8_t(edited[0] ^ (p.bpp == 8 ? 0x01 : 0x10));
    const std::string name = "layout-" + std::to_string(i);
    seed(target, name + "-bmp-unchanged", put_back_input(i, bmp, 0, as_bmp(p.pixels)));
    seed(target, name + "-bmp-one-pixel-keep", put_back_input(i, bmp, 0, as_bmp(edited)));
    seed(target, name + "-bmp-one-pixel-new", put_back_input(i, bmp | new_palette, 0, as_bmp(edited)));
    if (i == 4) {
      const Bytes no_trns;
      const Bytes as_png = encoded(
          [&](const WriteBytes& out) { return png_encode(palette, no_trns, edited, p.width, p.height, p.bpp, out); });
      seed(target, name + "-png-one-pixel-keep", put_back_input(i, png, 0, as_png));
      // The low four bits of 0x0F ask for the cut and how >> 6 is 0, so the bytes handed over end
      // one byte before the last used tile's pixels do. The target then insists on a refusal.
      seed(target, name + "-cut-short", put_back_input(i, bmp, 0x0F, as_bmp(edited)));
    }
  }
  // One opaque red and one opaque green pixel. The target repeats these 8 bytes until the picture
  // is full, so the two colours alternate from pixel to pixel; 32-bit raw input carries no palette
  // in front.
  const Bytes red_green = {255, 0, 0, 255, 0, 255, 0, 255};
  seed(target, "raw-rgba-red-green-keep", put_back_input(1, 2, 0, red_green));
  seed(target, "raw-rgba-red-green-new", put_back_input(1, 2 | new_palette, 0, red_green));
  // With nothing after the three leading bytes the target fills palette and pixels with zeros, so
  // every pixel is index 0 and every colour black.
  seed(target, "raw-4-bit-zeros", put_back_input(5, 0, 0, {}));
  // 0x10 makes the raw picture one pixel wider than the archive's. The nine bytes are repeated
  // over a 1024-byte palette first and then over the pixels.
  seed(target, "raw-8-bit-one-wider", put_back_input(0, 1, 0x10, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const Bytes grey = {7};
  // One pixel is well below the bound given to the decoder, so it is not the pixel limit that
  // turns this picture away.
  seed(target, "png-too-small", put_back_input(3, png, 0, fixture::png_picture(1, 1, 8, 0, grey)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  // Has to come before the calls below, which all write under this folder; they share nothing
  // else, so their order among themselves is free.
  g_root = argv[1];
  archive_seeds();
  pixel_seeds();
  text_seeds();
  picture_seeds();
  put_back_seeds();
  return 0;
}
