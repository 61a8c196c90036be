// The PNG encoder on Windows: the system's Windows Imaging Component. It
// writes PLTE and a tRNS cut after the last colour that is not opaque, and
// chooses its own deflate settings. Under PngMode::Optimize the palette is
// reduced here (png_reduce), the system encodes both the exact and the
// reduced picture, and the smaller file is written, so that none comes out
// larger than the default.
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>

#include <new>
#include <vector>

#include "png/com_windows.h"
#include "png/png_image.h"
#include "report/report.h"

namespace {

// Only E_OUTOFMEMORY is told apart. Every other failed HRESULT, the unsupported pixel format set
// in encode_frame among them, comes out as kWriteFailed.
int failure_of(HRESULT hr) { return hr == E_OUTOFMEMORY ? kNoMemory : kWriteFailed; }

// The palette as WIC colours (0xAARRGGBB), alpha from trns and opaque past it.
std::vector<WICColor> colours_of(const PngImage& image) {
  std::vector<WICColor> colours(image.colours());
  for (size_t i = 0; i < colours.size(); ++i) {
    // trns may be shorter than the palette. With trns {0, 128} and three colours the alphas are 0,
    // 128 and 255; a third colour of R 0x10, G 0x20, B 0x30 becomes 0xFF102030.
    const uint32_t alpha = i < image.trns.size() ? image.trns[i] : 255;
    colours[i] = (alpha << 24) | (uint32_t{image.rgb[3 * i]} << 16) | (uint32_t{image.rgb[3 * i + 1]} << 8) |
                 image.rgb[3 * i + 2];
  }
  return colours;
}

GUID indexed_format(int depth) {
  switch (depth) {
    case 1:
      return GUID_WICPixelFormat1bppIndexed;
    case 2:
      return GUID_WICPixelFormat2bppIndexed;
    case 4:
      return GUID_WICPixelFormat4bppIndexed;
    default:
      return GUID_WICPixelFormat8bppIndexed;
  }
}

// Each step runs only while hr is still a success, so the first failure skips the rest and is what
// the caller gets. The order matters to WIC: Initialize first, then size, format and palette, then
// the pixels, and Commit last.
HRESULT encode_frame(IWICImagingFactory* factory, IWICBitmapEncoder* encoder, const PngImage& image) {
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  HRESULT hr = encoder->CreateNewFrame(frame.put(), options.put());
  if (SUCCEEDED(hr)) hr = frame->Initialize(options.get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(image.width, image.height);
  // SetPixelFormat writes its answer back into this variable, which is why the check below
  // compares it with a fresh indexed_format.
  WICPixelFormatGUID format = indexed_format(image.depth);
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  // The encoder answers the nearest format it has; only the asked one keeps the indices.
  if (SUCCEEDED(hr) && !IsEqualGUID(format, indexed_format(image.depth))) hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  Com<IWICPalette> colours;
  if (SUCCEEDED(hr)) hr = factory->CreatePalette(colours.put());
  std::vector<WICColor> entries = colours_of(image);
  if (SUCCEEDED(hr)) hr = colours->InitializeCustom(entries.data(), static_cast<UINT>(entries.size()));
  if (SUCCEEDED(hr)) hr = frame->SetPalette(colours.get());
  const UINT row_bytes = static_cast<UINT>(image.row_bytes());
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(image.height, row_bytes, row_bytes * image.height, const_cast<BYTE*>(image.pixels.data()));
  if (SUCCEEDED(hr)) hr = frame->Commit();
  return hr;
}

// Hands the stream's bytes to write.
int pass_on(IStream* stream, const WriteBytes& write) {
  // The length is taken from Stat because the global memory block can be larger than the stream's
  // content. STATFLAG_NONAME leaves out the name, which would otherwise have to be freed here.
  STATSTG stat{};
  HGLOBAL memory = nullptr;
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(GetHGlobalFromStream(stream, &memory)))
    return kWriteFailed;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (!bytes) return kWriteFailed;
  // The bytes belong to the stream and the pointer holds only until GlobalUnlock, so the result is
  // kept and the memory unlocked before returning.
  const bool written = write({bytes, static_cast<size_t>(stat.cbSize.QuadPart)});
  GlobalUnlock(memory);
  return written ? kOk : kWriteFailed;
}

}  // namespace

namespace {

// The file is built whole in memory and handed to write in one call after both commits, so a
// failed encoding never reaches write.
int encode_image(const PngImage& image, const WriteBytes& write) {
  // Declared before the Com pointers so that it is destroyed after them.
  const ComScope com;
  if (!com.usable()) return kNoMemory;
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.put()));
  Com<IStream> stream;
  // TRUE makes the stream free its memory when it is released, so pass_on only borrows it.
  if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  Com<IWICBitmapEncoder> encoder;
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encode_frame(factory.get(), encoder.get(), image);
  // The frame has to be committed first, which encode_frame does; this commit finishes the file in
  // the stream.
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return failure_of(hr);
  return pass_on(stream.get(), write);
}

// Each image encoded in memory, then the smallest file written.
int encode_smallest(std::span<const PngImage* const> images, const WriteBytes& write) {
  std::vector<uint8_t> smallest, file;
  for (const PngImage* image : images) {
    bool kept = true;
    const int r = encode_image(*image, [&](std::span<const uint8_t> bytes) {
      try {
        file.assign(bytes.begin(), bytes.end());
      } catch (const std::bad_alloc&) {
        kept = false;
      }
      return kept;
    });
    if (!kept) return kNoMemory;
    if (r != kOk) return r;
    if (smallest.empty() || file.size() < smallest.size()) smallest.swap(file);
  }
  return write(smallest) ? kOk : kWriteFailed;
}

}  // namespace

int png_encode(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
               uint32_t width, uint32_t height, uint16_t bpp, const WriteBytes& write, PngMode mode) {
  if (png_check(palette, trns, pixels, width, height, bpp) != kOk) return kBadArgument;
  const PngImage exact = png_exact_image(palette, trns, pixels, width, height, bpp);
  if (mode == PngMode::Exact) return encode_image(exact, write);
  PngImage reduced;
  if (!png_reduce(exact, reduced)) return kNoMemory;
  const PngImage* const images[] = {&exact, &reduced};
  return encode_smallest(images, write);
}

// The PngDeflate argument is ignored: whatever filter and level are asked for, the result is that
// of PngMode::Exact.
int png_encode_with(std::span<const uint8_t> palette, std::span<const uint8_t> trns, std::span<const uint8_t> pixels,
                    uint32_t width, uint32_t height, uint16_t bpp, const PngDeflate&, const WriteBytes& write) {
  return png_encode(palette, trns, pixels, width, height, bpp, write, PngMode::Exact);
}

std::string png_library() { return "the Windows Imaging Component"; }
