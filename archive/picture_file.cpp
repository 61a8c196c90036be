#include <string>

#include "archive/archive.h"
#include "bmp/bmp.h"
#include "host/host.h"
#include "png/png.h"

namespace {

void announce(const char* head, const std::string& name) {
  con_bytes(head);
  con_bytes(name);
  con_bytes("\n");
}

// "ABC.bmp" as "ABC.png": the same length, so the same naming limits hold.
std::string png_name(const char* bmp_name) {
  std::string name = bmp_name;
  return name.substr(0, name.rfind('.')) + ".png";
}

// The picture encoded into a new temporary file of the folder, closed and
// waiting for its rename. result: 0, or what the checks found (-501, and
// nothing is created), -503, or -602 (nothing is left behind).
template <typename Encode>
std::unique_ptr<OutputFile> write_temporary(const std::string& folder, const std::string& name, int checked,
                                            Encode encode, int& result) {
  result = checked;
  if (result != kOk) return nullptr;
  auto file = host_create_output(folder, name);
  if (!file) {
    result = kWriteFailed;
    return nullptr;
  }
  const int r = encode([&](std::span<const uint8_t> bytes) { return file->write(bytes); });
  if (r == kOk && file->close()) return file;
  result = r == kNoMemory ? kNoMemory : kWriteFailed;
  return nullptr;
}

std::unique_ptr<OutputFile> write_bmp(const std::string& folder, const std::string& name,
                                      std::span<const uint8_t> palette, std::span<const uint8_t> pixels, uint32_t width,
                                      uint32_t height, uint16_t bpp, int& result) {
  return write_temporary(
      folder, name, bmp_check(palette, pixels, width, height, bpp),
      [&](const WriteBytes& write) { return bmp_encode(palette, pixels, width, height, bpp, write); }, result);
}

std::unique_ptr<OutputFile> write_png(const std::string& folder, const std::string& name,
                                      std::span<const uint8_t> palette, std::span<const uint8_t> trns,
                                      std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp,
                                      int& result, PngMode mode = PngMode::Exact) {
  return write_temporary(
      folder, name, png_check(palette, trns, pixels, width, height, bpp),
      [&](const WriteBytes& write) { return png_encode(palette, trns, pixels, width, height, bpp, write, mode); },
      result);
}

// Puts a written file under its name and prints its line.
int put_in_place(const std::unique_ptr<OutputFile>& file, const char* name, int result) {
  if (result != kOk) return result;
  if (!file->commit()) return kWriteFailed;
  announce("done > ", name);
  return kOk;
}

}  // namespace

int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  if (!name) return kBadArgument;
  int r = kOk;
  const auto file = write_bmp(folder, name, palette, pixels, width, height, bpp, r);
  return put_in_place(file, name, r);
}

int png_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> trns, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
            uint16_t bpp) {
  if (!name) return kBadArgument;
  int r = kOk;
  const auto file = write_png(folder, name, palette, trns, pixels, width, height, bpp, r);
  return put_in_place(file, name, r);
}

PendingPicture prepare_picture(const OutputSettings& settings, const Picture& p) {
  const bool png = settings.format == PictureFormat::Png;
  PendingPicture pending{nullptr, png ? png_name(p.name) : p.name, kOk, {}};
  if (settings.list) return pending;
  const std::span<const uint8_t> palette(p.palette.bgr0.data(), p.bpp < 16 ? (4u << p.bpp) : 0);
  if (png) {
    const bool alpha = settings.keep_alpha && p.palette.stored_alpha;
    const std::vector<uint8_t> trns =
        alpha ? png_transparency({p.palette.alpha.data(), p.palette.colours}) : std::vector<uint8_t>{};
    const PngMode mode = settings.png_optimize ? PngMode::Optimize : PngMode::Exact;
    pending.file = write_png(settings.folder, pending.name, palette, trns, p.pixels, p.width, p.height, p.bpp,
                             pending.result, mode);
  } else {
    pending.file =
        write_bmp(settings.folder, pending.name, palette, p.pixels, p.width, p.height, p.bpp, pending.result);
  }
  if (pending.result == kWriteFailed) pending.reason = host_output_error();
  return pending;
}

int finish_picture(PendingPicture& pending, const OutputSettings& settings) {
  if (pending.file && !pending.file->commit()) {
    pending.result = kWriteFailed;
    pending.reason = host_output_error();
  }
  pending.file.reset();
  if (pending.result == kWriteFailed && settings.explain)
    con_error("cannot write " + host_output_path(settings.folder, pending.name) + ": " + pending.reason);
  if (pending.result == kOk) announce(settings.list ? "list > " : "done > ", pending.name);
  // Both formats report under the writer's one label, so that a failed
  // picture prints the same line whichever format was asked for.
  return errormes(pending.result, "bmp_out");
}

int PictureFileSink::picture(const Picture& p) {
  PendingPicture pending = prepare_picture(settings_, p);
  const int r = finish_picture(pending, settings_);
  if (r == kOk) ++kept_;
  return r;
}

int DeferredSink::picture(const Picture& p) {
  pending_.push_back(prepare_picture(settings_, p));
  con_mark(pending_.size() - 1);
  // A picture that could not be written ends its archive, as in a run on one
  // thread; one whose rename fails ends it when the main thread meets it.
  return pending_.back().result == kOk ? kOk : kReported;
}
