// New palettes made by libimagequant.
#include <libimagequant.h>

#include <memory>

#include "pixel/quantise.h"

namespace {

// libimagequant's objects, each freed by its own call.
struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

// libimagequant built for SSE gives no attributes on a processor without it.
std::string quantiser_unavailable() {
  const std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  return attr ? "" : "libimagequant cannot start here (a processor without SSE, or no memory)";
}

std::string quantise(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, uint16_t colours, Quantised& out) {
  const std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK) return "the quantiser cannot start";
  const std::unique_ptr<liq_image, LiqFree> image(
      liq_image_create_rgba(attr.get(), rgba.data(), static_cast<int>(width), static_cast<int>(height), 0));
  if (!image) return "the quantiser refuses the picture's sides";
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) return "the quantiser found no palette";
  const std::unique_ptr<liq_result, LiqFree> result(raw);
  // Without dithering a flat edit stays flat: each pixel takes its nearest colour.
  liq_set_dithering_level(result.get(), 0);
  out.indices.assign(uint64_t{width} * height, 0);
  if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()) != LIQ_OK)
    return "the quantiser cannot map the picture";
  const liq_palette* palette = liq_get_palette(result.get());
  out.rgba.clear();
  for (unsigned i = 0; i < palette->count; ++i)
    out.rgba.insert(out.rgba.end(),
                    {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b, palette->entries[i].a});
  return {};
}
