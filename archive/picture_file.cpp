#include "archive/archive.h"
#include "bmp/bmp.h"
#include "host/host.h"

namespace {

// The picture as a BMP in a new temporary file of the folder; result 0,
// -501 (nothing created) or -602 (nothing left behind).
std::unique_ptr<OutputFile> write_bmp(const std::string& folder, const std::string& name,
                                      std::span<const uint8_t> palette, std::span<const uint8_t> pixels, uint32_t width,
                                      uint32_t height, uint16_t bpp, int& result) {
  // The arguments are checked before any file is made.
  result = bmp_check(palette, pixels, width, height, bpp);
  if (result != kOk) return nullptr;
  auto file = host_create_output(folder, name);
  if (file &&
      bmp_encode(palette, pixels, width, height, bpp,
                 [&](std::span<const uint8_t> bytes) { return file->write(bytes); }) == kOk &&
      file->close())
    return file;
  result = kWriteFailed;
  return nullptr;
}

void announce(const char* verb, const std::string& name) {
  con_bytes(verb);
  con_bytes(name);
  con_bytes("\n");
}

}  // namespace

int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  if (!name) return kBadArgument;
  int r = kOk;
  const auto file = write_bmp(folder, name, palette, pixels, width, height, bpp, r);
  if (r != kOk) return r;
  if (!file->commit()) return kWriteFailed;
  announce("done > ", name);
  return kOk;
}

PendingPicture prepare_picture(const OutputSettings& settings, const Picture& p) {
  PendingPicture pending{nullptr, p.name, kOk, {}};
  if (settings.list) return pending;
  const std::span<const uint8_t> palette(p.palette.bgr0.data(), p.bpp < 16 ? (4u << p.bpp) : 0);
  pending.file = write_bmp(settings.folder, p.name, palette, p.pixels, p.width, p.height, p.bpp, pending.result);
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
