#include "archive/archive.h"
#include "bmp/bmp.h"
#include "host/host.h"

namespace {

void announce(const char* name) {
  con_bytes("done > ");
  con_bytes(name);
  con_bytes("\n");
}

}  // namespace

int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  if (!name) return kBadArgument;
  // The arguments are checked before any file is made.
  if (bmp_check(palette, pixels, width, height, bpp) != kOk) return kBadArgument;

  const std::unique_ptr<OutputFile> file = host_create_output(folder, name);
  if (!file) return kWriteFailed;
  const int r = bmp_encode(palette, pixels, width, height, bpp,
                           [&](std::span<const uint8_t> bytes) { return file->write(bytes); });
  if (r != kOk || !file->commit()) return kWriteFailed;
  announce(name);
  return kOk;
}

int PictureFileSink::picture(const Picture& p) {
  if (settings_.list) {
    con_bytes("list > ");
    con_bytes(p.name);
    con_bytes("\n");
    ++kept_;
    return kOk;
  }
  const std::span<const uint8_t> palette(p.palette.bgr0.data(), p.bpp < 16 ? (4u << p.bpp) : 0);
  const int r = bmp_out(settings_.folder, p.name, palette, p.pixels, p.width, p.height, p.bpp);
  if (r == kOk) ++kept_;
  if (r == kWriteFailed && settings_.explain)
    con_error("cannot write " + host_output_path(settings_.folder, p.name) + ": " + host_output_error());
  return errormes(r, "bmp_out");
}
