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

int BmpFileSink::picture(const Picture& p) {
  const std::span<const uint8_t> palette(p.palette.bgr0.data(), p.bpp < 16 ? (4u << p.bpp) : 0);
  return errormes(bmp_out(folder_, p.name, palette, p.pixels, p.width, p.height, p.bpp), "bmp_out");
}
