/*
 * Turns one group of tiles into a named picture: grp_out derives the output name, joins the tiles
 * in place, crops a pair and hands the result to the sink. get_o_name cuts the stored name and
 * checks what it built with chk_fname, and naming_problem words a refusal from the uncut name.
 * While a group is still incomplete, chk_pair tells from a tile's name whether it belongs to a
 * pair.
 */
#include <cstring>

#include "archive/archive.h"
#include "pixel/pixel.h"
#include "report/report.h"

namespace {

constexpr uint32_t kOutNameBytes = 20;

bool starts_with_ignoring_case(const std::string& text, const char* prefix) {
  const size_t len = std::strlen(prefix);
  if (text.size() < len) return false;
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Tiles across and down; the remainder of the tiles is dropped.
void layout(uint8_t g, const std::string& file, uint32_t& cols, uint32_t& rows) {
  // 8 tiles make 4 × 2 when the archive's name starts with I05 or I14, otherwise 3 × 2 with two
  // tiles left over.
  if (g <= 3) {
    cols = g;
    rows = 1;
  } else if (starts_with_ignoring_case(file, "I05") || starts_with_ignoring_case(file, "I14")) {
    cols = 4;
    rows = g / 4;
  } else {
    cols = 3;
    rows = g / 3;
  }
}

}  // namespace

int grp_out(std::span<uint8_t> buffer, const Palette& palette, char* name, const std::string& file, uint8_t g,
            const GroupFormat& format, PictureSink& sink, const std::string* lost_in,
            std::span<const TileEntry> entries) {
  const uint32_t width = format.width, height = format.height;
  const uint16_t bpp = format.bpp;
  uint32_t cols = 1, rows = 1;
  layout(g, file, cols, rows);
  PictureOrigin origin{{entries.begin(), entries.end()},
                       g,
                       cols,
                       rows,
                       width,
                       height,
                       bpp,
                       format.clut_len == 4u * palette.colours ? PaletteKind::Rgba32 : PaletteKind::Rgb16,
                       palette.stored_alpha,
                       std::nullopt};

  // Messages name the picture from its naming on, until it is handed over.
  struct PictureScope {
    ~PictureScope() { report_scope().picture.clear(); }
  } picture_scope;
  char out[kOutNameBytes] = {};
  // get_o_name writes a zero over the separator in name, so the text for naming_problem is copied
  // first.
  const std::string stored_name = name;
  const int named = get_o_name(name, out, g);
  if (named != kOk) report_reason(naming_problem(stored_name, g));
  bool failed = sink.report(named, "get_o_name") != kOk;
  if (!failed) report_scope().picture = out;
  if (!failed && lost_in) {
    const std::string label = *lost_in + " (" + out + ")";
    report_reason("some of its tiles' bytes could not be read from the disc (input/output error); the picture is lost");
    sink.report(kReadFailed, label.c_str());
    return kPictureLost;
  }
  // A refused name does not stop the join, so a failure of tile2rect is reported as well. A single
  // tile needs no joining.
  if (g >= 2 && sink.report(tile2rect(buffer, buffer, cols, rows, width, height, bpp), "tile2rect") != kOk)
    failed = true;
  if (failed) return kReported;

  if (g == 2) {
    // cutimage works on the joined rows, two tile widths long, so it has to follow tile2rect.
    if (sink.report(cutimage(buffer, buffer, 2 * width, height, 640, 480, 0, 0, bpp), "cutimage") != kOk)
      return kReported;
    origin.crop = Crop{0, 0, 640, 480};
    return sink.picture({out, buffer.first(uint64_t{640} * 480 * bpp / 8), 640, 480, bpp, palette, origin});
  }
  const uint32_t picture_w = cols * width, picture_h = rows * height;
  const uint64_t bytes = uint64_t{picture_w} * picture_h * bpp / 8;
  return sink.picture({out, buffer.first(bytes), picture_w, picture_h, bpp, palette, origin});
}

std::string naming_problem(const std::string& stored_name, uint8_t g) {
  const char separator = g > 1 ? '_' : '.';
  const size_t sep = stored_name.rfind(separator);
  if (sep == std::string::npos)
    return std::string("its name has no '") + separator + "' before which the picture's name ends";
  if (sep >= 14) return "the picture's name stem has " + std::to_string(sep) + " characters, at most 13 fit";
  return "'" + stored_name.substr(0, sep) + "' cannot be the name of a file";
}

int chk_pair(const char* name, uint8_t& g) {
  if (g != 2) return kOk;
  // Only three characters from the last underscore on are compared, so a name ending in _001
  // passes as well.
  const char* suffix = std::strrchr(name, '_');
  if (suffix && (std::strncmp(suffix, "_00", 3) == 0 || std::strncmp(suffix, "_08", 3) == 0)) return kOk;
  g = 1;
  return kReported;
}

int get_o_name(char* name, char* out, uint8_t g) {
  char* sep = std::strrchr(name, g > 1 ? '_' : '.');
  if (!sep) return kBadArgument;
  *sep = '\0';
  const size_t stem = std::strlen(name);
  // The longest stem fills the 20 bytes of out exactly: 13 characters, _a, .bmp and the closing
  // zero make 13 + 2 + 4 + 1.
  if (stem >= 14) return kNameTooLong;
  std::memcpy(out, name, stem + 1);
  // The text behind the cut is still in place. For a pair, ABC_09 gives ABC_a.bmp and ABC_00 gives
  // ABC.bmp.
  if (g == 2 && sep[1] == '0' && sep[2] == '9') std::strcat(out, "_a");
  std::strcat(out, ".bmp");
  return chk_fname(out, kOutNameBytes) != 0 ? kBadArgument : kOk;
}

int chk_fname(const char* text, uint32_t limit) {
  if (!text) return kBadArgument;
  uint32_t walked = 0;
  for (; walked < limit && text[walked] != '\0'; ++walked) {
    const unsigned char c = static_cast<unsigned char>(text[walked]);
    if (c < 0x20 || c > 0x7E || std::strchr("\"\\?*<>|:/", c)) return kReported;
  }
  // Reaching limit means that no closing zero was found within it: with a limit of 20, 19
  // characters pass and 20 do not.
  return (walked == 0 || walked == limit) ? kReported : kOk;
}
