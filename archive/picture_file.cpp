#include <string>

#include "archive/archive.h"
#include "bmp/bmp.h"
#include "host/host.h"
#include "png/png.h"

namespace {

void announce(const char* head, const char* name) {
  con_bytes(head);
  con_bytes(name);
  con_bytes("\n");
}

// Encodes into a temporary file that becomes `name` only when complete, then
// announces it. encode receives the file's writer.
template <typename Encode>
int write_picture(const std::string& folder, const char* name, Encode encode) {
  const std::unique_ptr<OutputFile> file = host_create_output(folder, name);
  if (!file) return kWriteFailed;
  const int r = encode([&](std::span<const uint8_t> bytes) { return file->write(bytes); });
  if (r == kNoMemory) return r;
  if (r != kOk || !file->commit()) return kWriteFailed;
  announce("done > ", name);
  return kOk;
}

// "ABC.bmp" as "ABC.png": the same length, so the same naming limits hold.
std::string png_name(const char* bmp_name) {
  std::string name = bmp_name;
  const size_t dot = name.rfind('.');
  return name.substr(0, dot) + ".png";
}

}  // namespace

int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  if (!name) return kBadArgument;
  // The arguments are checked before any file is made.
  if (bmp_check(palette, pixels, width, height, bpp) != kOk) return kBadArgument;
  return write_picture(folder, name,
                       [&](const WriteBytes& write) { return bmp_encode(palette, pixels, width, height, bpp, write); });
}

int png_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> trns, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
            uint16_t bpp) {
  if (!name) return kBadArgument;
  if (png_check(palette, trns, pixels, width, height, bpp) != kOk) return kBadArgument;
  return write_picture(folder, name, [&](const WriteBytes& write) {
    return png_encode(palette, trns, pixels, width, height, bpp, write);
  });
}

int PictureFileSink::picture(const Picture& p) {
  const bool png = settings_.format == PictureFormat::Png;
  const std::string name = png ? png_name(p.name) : p.name;
  if (settings_.list) {
    announce("list > ", name.c_str());
    ++kept_;
    return kOk;
  }
  const std::span<const uint8_t> palette(p.palette.bgr0.data(), p.bpp < 16 ? (4u << p.bpp) : 0);
  int r;
  if (png) {
    const bool alpha = settings_.keep_alpha && p.palette.stored_alpha;
    const std::vector<uint8_t> trns =
        alpha ? png_transparency({p.palette.alpha.data(), p.palette.colours}) : std::vector<uint8_t>{};
    r = png_out(settings_.folder, name.c_str(), palette, trns, p.pixels, p.width, p.height, p.bpp);
  } else {
    r = bmp_out(settings_.folder, name.c_str(), palette, p.pixels, p.width, p.height, p.bpp);
  }
  if (r == kOk) ++kept_;
  if (r == kWriteFailed && settings_.explain)
    con_error("cannot write " + host_output_path(settings_.folder, name) + ": " + host_output_error());
  // Both formats report under the writer's one label, so a failed picture
  // prints the same line whichever format was asked for.
  return errormes(r, "bmp_out");
}
