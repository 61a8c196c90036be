// A build without libimagequant (SKYRUNE_IMAGEQUANT=OFF) makes no new palettes.
#include "pixel/quantise.h"

std::string quantiser_unavailable() { return "this build has no libimagequant to make new palettes"; }

std::string quantise(std::span<const uint8_t>, uint32_t, uint32_t, uint16_t, Quantised&) {
  return quantiser_unavailable();
}
