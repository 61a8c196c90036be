// The PNG reader on Windows: the system's Windows Imaging Component. Palette
// pictures come out of its PNG decoder in their indexed formats with their
// palette; every other kind goes through its converter to R, G, B, A. The
// reader checks the chunks itself first (whole, CRCs right, up to IEND), as
// libpng does on Linux, and applies tRNS colour keys and the rounding of
// 16-bit samples as libpng does, so both systems give the same pictures.
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "png/com_windows.h"
#include "png/png.h"

namespace {

constexpr uint64_t kMostPixels = SIZE_MAX / 8;

// What the reader takes from the chunks itself, so that it refuses the same
// files as the libpng reader and does not leave that to the component.
struct Chunks {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour_type = 0;
  bool has_trns = false;
  std::vector<uint8_t> trns;
};

uint32_t be32_at(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

uint32_t crc32_of(const uint8_t* data, size_t n) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Every chunk whole and with its CRC, IHDR first, up to IEND.
std::string walk_chunks(std::span<const uint8_t> file, Chunks& c) {
  size_t at = 8;
  for (bool first = true;; first = false) {
    if (file.size() - at < 12) return "the PNG file is broken (cut short)";
    const uint32_t length = be32_at(&file[at]);
    if (length > 0x7FFFFFFF || file.size() - at - 12 < length) return "the PNG file is broken (cut short)";
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = type + 4;
    if (crc32_of(type, length + 4) != be32_at(data + length)) return "the PNG file is broken (CRC error)";
    const bool ihdr = std::memcmp(type, "IHDR", 4) == 0;
    if (first != ihdr || (ihdr && length != 13)) return "the PNG file is broken (IHDR)";
    if (ihdr) {
      c.width = be32_at(data);
      c.height = be32_at(data + 4);
      c.depth = data[8];
      c.colour_type = data[9];
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      c.has_trns = true;
      c.trns.assign(data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return {};
    }
    at += 12 + size_t{length};
  }
}

std::string broken(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(hr));
  return std::string("the PNG file is broken (imaging component error 0x") + code + ")";
}

// Bits per index of WIC's indexed formats, 0 for the others.
int index_bits(const WICPixelFormatGUID& f) {
  if (IsEqualGUID(f, GUID_WICPixelFormat8bppIndexed)) return 8;
  if (IsEqualGUID(f, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(f, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(f, GUID_WICPixelFormat1bppIndexed)) return 1;
  return 0;
}

HRESULT read_palette(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, bool has_trns, DecodedPicture& p) {
  Com<IWICPalette> palette;
  HRESULT hr = factory->CreatePalette(palette.put());
  if (SUCCEEDED(hr)) hr = frame->CopyPalette(palette.get());
  UINT count = 0;
  if (SUCCEEDED(hr)) hr = palette->GetColorCount(&count);
  std::vector<WICColor> colours(count);
  if (SUCCEEDED(hr) && count > 0) hr = palette->GetColors(count, colours.data(), &count);
  if (FAILED(hr)) return hr;
  for (UINT i = 0; i < count; ++i) {
    const WICColor c = colours[i];
    p.palette.insert(p.palette.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    if (has_trns) p.alpha.push_back(uint8_t(c >> 24));
  }
  return S_OK;
}

// Rows of `bits`-bit indices to the picture's layout; the first index past
// the palette is a reason to refuse the file.
std::string take_indices(const std::vector<uint8_t>& rows, UINT stride, int bits, DecodedPicture& p) {
  const size_t colours = p.palette.size() / 4;
  const size_t row_bytes = (size_t{p.width} * p.bpp + 7) / 8;
  p.pixels.assign(row_bytes * p.height, 0);
  for (size_t y = 0; y < p.height; ++y)
    for (size_t x = 0; x < p.width; ++x) {
      const size_t bit = x * bits;
      const uint8_t index = (rows[y * stride + bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
      if (index >= colours)
        return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " names colour " + std::to_string(index) +
               " of a palette of " + std::to_string(colours);
      if (p.bpp == 8)
        p.pixels[y * row_bytes + x] = index;
      else
        p.pixels[y * row_bytes + x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4));
    }
  return {};
}

std::string too_many_pixels(uint64_t width, uint64_t height, uint64_t max_pixels) {
  if (width * height > max_pixels)
    return "the picture has " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
           std::to_string(max_pixels) + " allowed";
  if (width * height > kMostPixels) return "the picture is larger than any this reader takes";
  return {};
}

uint16_t sample_at(const uint8_t* at, bool wide) { return wide ? static_cast<uint16_t>(at[0] | at[1] << 8) : at[0]; }

// R, G, B, A of 8 or 16 bits to 8 bits, with a grey or RGB tRNS key made
// clear as libpng does (the component leaves keys to the reader). 16-bit
// samples are scaled with rounding.
std::vector<uint8_t> direct_pixels(const std::vector<uint8_t>& rows, bool wide, const Chunks& c) {
  const size_t bytes = wide ? 2 : 1, pixels = rows.size() / (4 * bytes);
  const bool grey_key = c.has_trns && c.colour_type == 0 && c.trns.size() >= 2;
  const bool rgb_key = c.has_trns && c.colour_type == 2 && c.trns.size() >= 6;
  uint32_t key[3] = {};
  if (grey_key || rgb_key) {
    const uint32_t most = (1u << c.depth) - 1;
    for (int i = 0; i < 3; ++i) {
      const size_t at = grey_key ? 0 : 2 * i;
      const uint32_t k = (uint32_t{c.trns[at]} << 8 | c.trns[at + 1]) & most;
      key[i] = wide ? k : k * 255 / most;  // 8-bit samples of a smaller depth come widened
    }
  }
  std::vector<uint8_t> out(4 * pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* px = &rows[4 * bytes * i];
    bool keyed = grey_key || rgb_key;
    for (int ch = 0; ch < 4; ++ch) {
      const uint32_t v = sample_at(px + bytes * ch, wide);
      if (ch < 3) keyed = keyed && v == key[ch];
      out[4 * i + ch] = static_cast<uint8_t>(wide ? (v * 255 + 32767) / 65535 : v);
    }
    if (keyed) out[4 * i + 3] = 0;
  }
  return out;
}

// 16-bit samples of one (grey), three (RGB) or four channels to 16-bit R,
// G, B, A.
std::vector<uint8_t> widened_to_rgba(const std::vector<uint8_t>& rows, int channels) {
  const size_t pixels = rows.size() / (2 * channels);
  std::vector<uint8_t> out(8 * pixels, 0xFF);
  for (size_t i = 0; i < pixels; ++i)
    for (int ch = 0; ch < 4; ++ch) {
      const int from = channels == 1 ? (ch < 3 ? 0 : -1) : (ch < channels ? ch : -1);
      if (from < 0) continue;
      out[8 * i + 2 * ch] = rows[2 * (channels * i + from)];
      out[8 * i + 2 * ch + 1] = rows[2 * (channels * i + from) + 1];
    }
  return out;
}

std::string decode_frame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const Chunks& c,
                         uint64_t max_pixels, DecodedPicture& p) {
  UINT width = 0, height = 0;
  WICPixelFormatGUID format{};
  HRESULT hr = frame->GetSize(&width, &height);
  if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&format);
  if (FAILED(hr)) return broken(hr);
  if (std::string r = too_many_pixels(width, height, max_pixels); !r.empty()) return r;
  p.width = width;
  p.height = height;
  const int bits = c.colour_type == 3 ? index_bits(format) : 0;
  if (c.colour_type == 3 && bits == 0) return "the PNG palette picture came in no indexed format";
  const bool wide = bits == 0 && c.depth == 16;
  // 16-bit samples in one of these formats are widened here (the converter
  // of some systems has no way from them to 64-bit R, G, B, A).
  const int wide_channels = !wide                                               ? 0
                            : IsEqualGUID(format, GUID_WICPixelFormat16bppGray) ? 1
                            : IsEqualGUID(format, GUID_WICPixelFormat48bppRGB)  ? 3
                            : IsEqualGUID(format, GUID_WICPixelFormat64bppRGBA) ? 4
                                                                                : 0;
  Com<IWICFormatConverter> converter;
  IWICBitmapSource* source = frame;
  if (bits == 0 && wide_channels == 0) {
    hr = factory->CreateFormatConverter(converter.put());
    if (SUCCEEDED(hr))
      hr = converter->Initialize(frame, wide ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppRGBA,
                                 WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) return broken(hr);
    source = converter.get();
  } else if (FAILED(hr = read_palette(factory, frame, c.has_trns, p))) {
    return broken(hr);
  }
  p.bpp = bits == 0 ? 32 : bits == 8 ? 8 : 4;
  const uint64_t pixel_bits = bits != 0 ? bits : wide_channels != 0 ? 16 * wide_channels : wide ? 64 : 32;
  const UINT stride = static_cast<UINT>((uint64_t{width} * pixel_bits + 7) / 8);
  std::vector<uint8_t> rows;
  try {
    rows.resize(size_t{stride} * height);
  } catch (const std::bad_alloc&) {
    return "no memory for the picture";
  }
  hr = source->CopyPixels(nullptr, stride, static_cast<UINT>(rows.size()), rows.data());
  if (FAILED(hr)) return broken(hr);
  if (wide_channels != 0) rows = widened_to_rgba(rows, wide_channels);
  if (bits == 0) {
    p.pixels = direct_pixels(rows, wide, c);
    return {};
  }
  return take_indices(rows, stride, bits, p);
}

}  // namespace

std::string png_decode(std::span<const uint8_t> file, uint64_t max_pixels, DecodedPicture& picture) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return "not a PNG file";
  if (file.size() > UINT32_MAX) return "the PNG file is larger than any this reader takes";
  Chunks chunks;
  if (std::string r = walk_chunks(file, chunks); !r.empty()) return r;
  // The component may take memory for the pixels as soon as it opens the file.
  if (std::string r = too_many_pixels(chunks.width, chunks.height, max_pixels); !r.empty()) return r;
  const ComScope com;
  if (!com.usable()) return "the imaging component is not available";
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  Com<IWICStream> stream;
  if (SUCCEEDED(hr)) hr = factory->CreateStream(stream.put());
  if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  Com<IWICBitmapDecoder> decoder;
  if (SUCCEEDED(hr)) hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put());
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  Com<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.put());
  if (FAILED(hr)) return broken(hr);
  DecodedPicture p;
  if (std::string r = decode_frame(factory.get(), frame.get(), chunks, max_pixels, p); !r.empty()) return r;
  picture = std::move(p);
  return {};
}
