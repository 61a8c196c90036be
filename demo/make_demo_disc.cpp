// Writes a small demo disc: every kind of archive the extractor reads, with
// pictures whose tiles carry their number and patterns that run across the
// seams, so a viewer sees at a glance whether every tile landed in its place.
//
// Usage: skyrune-demo-disc <folder>   (creates <folder>/IMAGE/...)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/writer_main.h"

namespace {

using fixture::Bytes;
using fixture::Entry;
using fixture::Format;
using fixture::Rgb;

// ---------------------------------------------------------------------------
// Palettes. Every palette is a ramp of background colours followed by the
// colours of the drawing: grid lines, digits, the box behind the digits and
// the picture frame.

struct Roles {
  int ramp_size;
  uint8_t line, digit, box, frame;
};

constexpr Roles kRoles256{224, 224, 225, 226, 227};
constexpr Roles kRoles16{12, 12, 13, 14, 15};

Roles roles_of(Format format) { return format == Format::Nibble ? kRoles16 : kRoles256; }

uint8_t mix(uint8_t a, uint8_t b, int step, int steps) {
  return static_cast<uint8_t>(a + (b - a) * step / std::max(steps - 1, 1));
}

std::vector<Rgb> palette_with(std::vector<Rgb> ramp, Rgb line, Format format) {
  const size_t total = format == Format::Nibble ? 16 : 256;
  ramp.push_back(line);
  ramp.push_back({0, 0, 0});        // digit
  ramp.push_back({255, 255, 255});  // box behind the digits
  ramp.push_back({255, 40, 40});    // frame
  ramp.resize(total, Rgb{0, 0, 0});
  return ramp;
}

std::vector<Rgb> ramp_palette(Rgb from, Rgb to, Rgb line, Format format) {
  const int steps = roles_of(format).ramp_size;
  std::vector<Rgb> ramp;
  for (int i = 0; i < steps; ++i)
    ramp.push_back({mix(from.r, to.r, i, steps), mix(from.g, to.g, i, steps), mix(from.b, to.b, i, steps)});
  return palette_with(ramp, line, format);
}

// Twelve clearly different colours for the 16-colour bar pictures.
std::vector<Rgb> bar_palette(Rgb line) {
  const std::vector<Rgb> bars = {{230, 30, 30},  {240, 130, 20}, {240, 220, 30}, {140, 220, 40},
                                 {30, 180, 60},  {30, 200, 180}, {30, 160, 240}, {40, 70, 220},
                                 {130, 50, 220}, {220, 50, 200}, {140, 90, 50},  {128, 128, 128}};
  return palette_with(bars, line, Format::Nibble);
}

// ---------------------------------------------------------------------------
// Drawing on a whole picture, one colour index per pixel.

struct Canvas {
  int width, height;
  Bytes pixels;

  Canvas(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

void paint(Canvas& c, const std::function<uint8_t(int x, int y)>& colour_at) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) c.at(x, y) = colour_at(x, y);
}

void fill_rect(Canvas& c, int x0, int y0, int w, int h, uint8_t colour) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, c.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x0 + w, c.width); ++x) c.at(x, y) = colour;
}

void draw_frame(Canvas& c, int x0, int y0, int w, int h, int thickness, uint8_t colour) {
  fill_rect(c, x0, y0, w, thickness, colour);
  fill_rect(c, x0, y0 + h - thickness, w, thickness, colour);
  fill_rect(c, x0, y0, thickness, h, colour);
  fill_rect(c, x0 + w - thickness, y0, thickness, h, colour);
}

// 5 × 7 digits, one row a byte, the leftmost column in bit 4.
constexpr uint8_t kDigitFont[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

void draw_digit(Canvas& c, int digit, int x0, int y0, int scale, uint8_t colour) {
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col)
      if (kDigitFont[digit][row] & (0x10 >> col))
        fill_rect(c, x0 + col * scale, y0 + row * scale, scale, scale, colour);
}

// The number in large digits on a white box whose top-left corner is (x0, y0).
void draw_number(Canvas& c, int number, int x0, int y0, int scale, const Roles& roles) {
  const std::string digits = std::to_string(number);
  const int count = static_cast<int>(digits.size());
  const int margin = scale;
  const int text_width = count * 5 * scale + (count - 1) * scale;
  fill_rect(c, x0, y0, text_width + 2 * margin, 7 * scale + 2 * margin, roles.box);
  for (int i = 0; i < count; ++i)
    draw_digit(c, digits[i] - '0', x0 + margin + i * 6 * scale, y0 + margin, scale, roles.digit);
}

void draw_number_centred(Canvas& c, int number, int cx, int cy, int scale, const Roles& roles) {
  const int count = static_cast<int>(std::to_string(number).size());
  const int box_width = count * 6 * scale + scale;
  const int box_height = 9 * scale;
  draw_number(c, number, cx - box_width / 2, cy - box_height / 2, scale, roles);
}

// Numbers 0, 1, 2, ... in the middle of the tiles, row by row.
void number_tiles(Canvas& c, int side, int scale, const Roles& roles) {
  const int cols = c.width / side;
  for (int t = 0; t < cols * (c.height / side); ++t)
    draw_number_centred(c, t, (t % cols) * side + side / 2, (t / cols) * side + side / 2, scale, roles);
}

// ---------------------------------------------------------------------------
// From a picture to archive entries.

Bytes pack_nibbles(const Bytes& indices) {
  Bytes packed(indices.size() / 2);
  for (size_t i = 0; i < packed.size(); ++i)
    packed[i] = static_cast<uint8_t>((indices[2 * i] << 4) | (indices[2 * i + 1] & 0x0F));
  return packed;
}

Bytes cut_tile(const Canvas& c, int tile_x, int tile_y, int side) {
  Bytes tile;
  tile.reserve(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    const auto row = c.pixels.begin() + static_cast<long>(tile_y + y) * c.width + tile_x;
    tile.insert(tile.end(), row, row + side);
  }
  return tile;
}

// One entry per tile of the picture, row by row, named after `names`.
std::vector<Entry> tiles_of(const Canvas& c, int side, Format format, const std::vector<Rgb>& colours,
                            const std::vector<std::string>& names) {
  std::vector<Entry> entries;
  const int cols = c.width / side;
  for (size_t t = 0; t < names.size(); ++t) {
    const int tile_x = static_cast<int>(t) % cols * side;
    const int tile_y = static_cast<int>(t) / cols * side;
    Bytes linear = cut_tile(c, tile_x, tile_y, side);
    if (format == Format::Nibble) linear = pack_nibbles(linear);
    entries.push_back(fixture::make_entry(names[t], format, static_cast<uint16_t>(side), linear, colours));
  }
  return entries;
}

// "STEM_00", "STEM_01", ...: the last one names the picture STEM.bmp.
std::vector<std::string> numbered_names(const std::string& stem, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char suffix[16];  // room for any int, so that no build warns of truncation
    std::snprintf(suffix, sizeof suffix, "_%02d", i);
    names.push_back(stem + suffix);
  }
  return names;
}

// ---------------------------------------------------------------------------
// Background patterns; each gives the ramp index of a pixel.

uint8_t ramp_step(long value, long range, const Roles& roles) {
  return static_cast<uint8_t>(std::clamp(value * roles.ramp_size / range, 0L, long{roles.ramp_size - 1}));
}

void diagonal_gradient_with_grid(Canvas& c, int spacing, const Roles& roles) {
  paint(c, [&](int x, int y) {
    if (x % spacing < 3 || y % spacing < 3) return roles.line;
    return ramp_step(x + y, c.width + c.height, roles);
  });
}

void vertical_gradient_with_stripes(Canvas& c, const Roles& roles) {
  paint(c, [&](int x, int y) {
    if ((x + y) % 48 < 6) return roles.line;
    return ramp_step(y, c.height, roles);
  });
}

void horizontal_gradient_with_ticks(Canvas& c, int spacing, const Roles& roles) {
  paint(c, [&](int x, int y) {
    if (x % spacing < 4 && y % 128 < 96) return roles.line;
    return ramp_step(x, c.width, roles);
  });
}

void radial_gradient(Canvas& c, const Roles& roles) {
  const double cx = c.width / 2.0, cy = c.height / 2.0;
  const double reach = std::hypot(cx, cy);
  paint(c, [&](int x, int y) {
    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    if (std::fmod(d, 64.0) < 3.0) return roles.line;
    return ramp_step(std::lround(d * 1000), std::lround(reach * 1000), roles);
  });
}

// Twelve colour bars over the width, with horizontal lines every 64 rows.
void colour_bars(Canvas& c, const Roles& roles) {
  paint(c, [&](int x, int y) {
    if (y % 64 < 3) return roles.line;
    return static_cast<uint8_t>(x * 12 / c.width);
  });
}

// A checkerboard of two ramp colours and a circle through all tiles.
void checker_with_circle(Canvas& c, const Roles& roles) {
  const double cx = c.width / 2.0, cy = c.height / 2.0;
  paint(c, [&](int x, int y) {
    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    if (std::abs(d - 220.0) < 6.0) return roles.line;
    return static_cast<uint8_t>(((x / 64 + y / 64) % 2) ? 2 : 9);
  });
}

// ---------------------------------------------------------------------------
// The archives.

void write_archive(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  fixture::write_file(path.string(), fixture::build_archive(entries));
}

// A picture of cols × rows tiles of 256, a tile number in each.
std::vector<Entry> numbered_picture(int cols, int rows, Format format, const std::vector<Rgb>& colours,
                                    const std::string& stem, const std::function<void(Canvas&)>& background) {
  Canvas c(cols * 256, rows * 256);
  background(c);
  number_tiles(c, 256, 16, roles_of(format));
  return tiles_of(c, 256, format, colours, numbered_names(stem, cols * rows));
}

void write_illust(const std::filesystem::path& illust) {
  const Roles r = kRoles256;
  // 4 columns: the I05 archives lay out their tiles four across.
  write_archive(
      illust / "I05.BIN",
      numbered_picture(4, 3, Format::Pal32, ramp_palette({20, 40, 120}, {90, 220, 230}, {255, 255, 255}, Format::Pal32),
                       "DEMO05", [&](Canvas& c) { diagonal_gradient_with_grid(c, 64, r); }));
  write_archive(
      illust / "I07.BIN",
      numbered_picture(3, 4, Format::Pal16, ramp_palette({250, 200, 60}, {120, 20, 90}, {40, 20, 40}, Format::Pal16),
                       "DEMO07", [&](Canvas& c) { vertical_gradient_with_stripes(c, r); }));
  write_archive(illust / "I10.BIN", numbered_picture(3, 1, Format::Nibble, bar_palette({0, 0, 0}), "DEMO10",
                                                     [](Canvas& c) { colour_bars(c, kRoles16); }));
  write_archive(
      illust / "I19" / "I1901.BIN",
      numbered_picture(3, 2, Format::Nibble, ramp_palette({30, 90, 40}, {200, 240, 160}, {230, 40, 40}, Format::Nibble),
                       "DEMO1901", [](Canvas& c) { checker_with_circle(c, kRoles16); }));
}

void write_i20(const std::filesystem::path& folder) {
  Canvas c(512, 512);
  radial_gradient(c, kRoles256);
  const auto colours = ramp_palette({255, 250, 200}, {60, 0, 80}, {0, 0, 0}, Format::Pal32);
  write_archive(folder / "I2001.BIN", tiles_of(c, 512, Format::Pal32, colours, {"RADIAL2001.TM2"}));
}

// A single 512 tile: its own frame, pattern and number.
Entry single_tile(const std::string& name, int side, int number, Format format, const std::vector<Rgb>& colours,
                  const std::function<void(Canvas&)>& background) {
  const Roles roles = roles_of(format);
  Canvas c(side, side);
  background(c);
  draw_frame(c, 0, 0, side, side, 8, roles.frame);
  draw_number_centred(c, number, side / 2, side / 2, side / 16, roles);
  return tiles_of(c, side, format, colours, {name})[0];
}

void write_i21(const std::filesystem::path& folder) {
  write_archive(
      folder / "I2101.BIN",
      numbered_picture(3, 1, Format::Pal16, ramp_palette({10, 10, 10}, {240, 240, 240}, {220, 30, 30}, Format::Pal16),
                       "DEMO2101", [](Canvas& c) { horizontal_gradient_with_ticks(c, 32, kRoles256); }));

  // Count 2 makes this archive one of pairs; the suffix "_05" of the first
  // tile breaks the pair, so that tile is a picture of its own and the rest
  // runs single. The second tile's pixels are then cut short by the end of
  // the file, which fails the archive after the first picture is written.
  const auto colours = ramp_palette({40, 0, 0}, {255, 160, 60}, {255, 255, 255}, Format::Pal32);
  const auto gradient = [](Canvas& c) { diagonal_gradient_with_grid(c, 64, kRoles256); };
  const std::vector<Entry> entries = {single_tile("GOOD2102_05.TM2", 512, 0, Format::Pal32, colours, gradient),
                                      single_tile("CUT2102.TM2", 512, 1, Format::Pal32, colours, gradient)};
  Bytes archive = fixture::build_archive(entries);
  archive.resize(archive.size() - entries[1].pixels.size() / 2);
  fixture::write_file((folder / "I2102.BIN").string(), archive);
}

// A pair of 512 tiles with the pattern running across 1024 × 512. The
// extractor keeps the top-left 640 × 480 of a pair: the picture frame shows
// on its left and top only, and the dashed crop marks on its right and bottom
// edges; the number of the right tile sits near that tile's left edge so it
// stays inside the crop.
std::vector<Entry> pair_of_tiles(const std::string& first, const std::string& second, Format format,
                                 const std::vector<Rgb>& colours) {
  const Roles roles = roles_of(format);
  Canvas c(1024, 512);
  horizontal_gradient_with_ticks(c, 64, roles);
  draw_frame(c, 0, 0, 1024, 512, 8, roles.frame);
  for (int x = 0; x < 640; x += 32) fill_rect(c, x, 476, 16, 4, roles.frame);
  for (int y = 0; y < 480; y += 32) fill_rect(c, 636, y, 4, 16, roles.frame);
  draw_number(c, 0, 40, 40, 12, roles);
  draw_number(c, 1, 512 + 16, 40, 12, roles);
  return tiles_of(c, 512, format, colours, {first, second});
}

void write_fixed(const std::filesystem::path& image) {
  std::vector<Entry> opt = pair_of_tiles("OPT01_00.TM2", "OPT01_01.TM2", Format::Pal32,
                                         ramp_palette({0, 60, 0}, {200, 255, 120}, {0, 0, 0}, Format::Pal32));
  const std::vector<Entry> opt2 =
      pair_of_tiles("OPT02_08.TM2", "OPT02_09.TM2", Format::Pal32,
                    ramp_palette({0, 0, 90}, {255, 120, 200}, {255, 255, 255}, Format::Pal32));
  opt.insert(opt.end(), opt2.begin(), opt2.end());
  write_archive(image / "OPT.BIN", opt);

  write_archive(image / "PB.BIN", pair_of_tiles("PB01_00.TM2", "PB01_01.TM2", Format::Pal16,
                                                ramp_palette({90, 40, 0}, {250, 230, 120}, {0, 0, 0}, Format::Pal16)));

  // "_03" is no pair start: the pair breaks and all three tiles stand alone.
  const auto t00_colours = ramp_palette({60, 60, 60}, {160, 220, 255}, {0, 0, 0}, Format::Pal32);
  const auto t00_pattern = [](Canvas& c) { vertical_gradient_with_stripes(c, kRoles256); };
  write_archive(image / "T00.BIN", {single_tile("T00X_03.A", 512, 0, Format::Pal32, t00_colours, t00_pattern),
                                    single_tile("T00Y_00.A", 512, 1, Format::Pal32, t00_colours, t00_pattern),
                                    single_tile("T00Y_01.A", 512, 2, Format::Pal32, t00_colours, t00_pattern)});

  write_archive(image / "STF.BIN",
                {single_tile("STF01.TM2", 512, 1, Format::Pal32,
                             ramp_palette({255, 255, 255}, {200, 0, 0}, {0, 0, 120}, Format::Pal32),
                             [](Canvas& c) { radial_gradient(c, kRoles256); }),
                 single_tile("STF02.TM2", 1024, 2, Format::Pal16,
                             ramp_palette({0, 40, 80}, {255, 255, 0}, {255, 255, 255}, Format::Pal16),
                             [](Canvas& c) { diagonal_gradient_with_grid(c, 128, kRoles256); })});
}

void write_disc(const std::filesystem::path& root) {
  const std::filesystem::path image = root / "IMAGE";
  const std::filesystem::path illust = image / "ILLUST";
  for (const char* folder : {"I19", "I20", "I21"}) std::filesystem::create_directories(illust / folder);
  write_illust(illust);
  write_i20(illust / "I20");
  write_i21(illust / "I21");
  write_fixed(image);
}

}  // namespace

int main(int argc, char** argv) {
  return fixture::writer_main(argc, argv, "skyrune-demo-disc", "<folder>",
                              [](const std::vector<std::string>& args) { write_disc(args[0]); });
}
