// A build without libimagequant (Windows) makes no new palettes.
#include "pixel/quantise.h"

std::string quantise(std::span<const uint8_t>, uint32_t, uint32_t, uint16_t, Quantised&) {
  return "this build makes no new palettes (it has no libimagequant): use --palette keep";
}
