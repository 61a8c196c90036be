// Windows: PNG pictures are not read back (the system's codec decodes them,
// which this build does not yet use); BMP pictures are.
#include "png/png.h"

std::string png_decode(std::span<const uint8_t>, uint64_t, DecodedPicture&) {
  return "PNG pictures are not read by the Windows build: save the picture as BMP";
}
