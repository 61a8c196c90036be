/*
 * Turns a picture into a BMP or PNG file in two steps: it is encoded into a temporary file, then
 * committed under its final name and announced. bmp_out and png_out take both steps in one call;
 * the sinks use prepare_picture and finish_picture, with PendingPicture carrying the file, result
 * and report scope between them. PictureFileSink finishes each picture at once, while DeferredSink
 * queues it and marks its place in the console record. The run's PictureLog is consulted only in
 * the second step, because names depend on the order of the run.
 */
#include <string>

#include "bmp/bmp.h"
#include "output/output.h"
#include "png/png.h"

namespace {

void announce(const char* head, const std::string& name) {
  con_bytes(head);
  con_bytes(name);
  con_bytes("\n");
}

// "ABC.bmp" as "ABC.png": the same length, so the same naming limits hold.
std::string png_name(const char* bmp_name) {
  // Only the last extension is replaced: "A.B.bmp" becomes "A.B.png". A name without a dot keeps
  // all its characters and gains ".png".
  std::string name = bmp_name;
  return name.substr(0, name.rfind('.')) + ".png";
}

// What writing a picture's temporary file came to: the file, closed and
// waiting for its rename; or no file, with the result (-501 from the checks,
// and nothing is created; -503; -602, and nothing is left behind) and, for
// -602, the system's reason.
struct Written {
  std::unique_ptr<OutputFile> file;
  int result = kOk;
  std::string reason;
  uint64_t bytes = 0;
};

// The caller's check has already run when this is entered, so a picture that cannot be encoded
// never gets a file. The encoder sees only a write callback and knows nothing of files.
template <typename Encode>
Written write_temporary(const std::string& folder, const std::string& name, int checked, Encode encode) {
  if (checked != kOk) return {nullptr, checked, {}};
  std::string why;
  auto file = host_create_output(folder, name, why);
  if (!file) return {nullptr, kWriteFailed, why};
  uint64_t written = 0;
  const int r = encode([&](std::span<const uint8_t> bytes) {
    // Counted before the write is known to succeed; the sum is used only when the whole file did.
    written += bytes.size();
    return file->write(bytes);
  });
  // Closing is part of writing: a file that encodes well but fails to close counts as -602.
  if (r == kOk && file->close()) return {std::move(file), kOk, {}, written};
  // Running out of memory keeps its own code, apart from write failures. Any other failure, a
  // refused write included, becomes -602 with the file's own reason. In both cases the file is
  // destroyed uncommitted on return.
  if (r == kNoMemory) return {nullptr, kNoMemory, {}};
  return {nullptr, kWriteFailed, file->failure()};
}

Written write_bmp(const std::string& folder, const std::string& name, std::span<const uint8_t> palette,
                  std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  return write_temporary(folder, name, bmp_check(palette, pixels, width, height, bpp), [&](const WriteBytes& write) {
    return bmp_encode(palette, pixels, width, height, bpp, write);
  });
}

Written write_png(const std::string& folder, const std::string& name, std::span<const uint8_t> palette,
                  std::span<const uint8_t> trns, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                  uint16_t bpp, PngMode mode = PngMode::Exact) {
  return write_temporary(
      folder, name, png_check(palette, trns, pixels, width, height, bpp),
      [&](const WriteBytes& write) { return png_encode(palette, trns, pixels, width, height, bpp, write, mode); });
}

// The bytes of the file a picture would make; 0 when it cannot be encoded.
uint64_t measured_bytes(bool png, std::span<const uint8_t> palette, std::span<const uint8_t> trns, const Picture& p,
                        PngMode mode) {
  uint64_t bytes = 0;
  // The real encoder runs into a callback that only adds up lengths, so the size is that of the
  // real file, at the cost of a full encoding.
  const WriteBytes count = [&bytes](std::span<const uint8_t> piece) {
    bytes += piece.size();
    return true;
  };
  // The check comes before the encoder here too, as in write_temporary.
  const int r = png ? (png_check(palette, trns, p.pixels, p.width, p.height, p.bpp) == kOk
                           ? png_encode(palette, trns, p.pixels, p.width, p.height, p.bpp, count, mode)
                           : kBadArgument)
                    : (bmp_check(palette, p.pixels, p.width, p.height, p.bpp) == kOk
                           ? bmp_encode(palette, p.pixels, p.width, p.height, p.bpp, count)
                           : kBadArgument);
  return r == kOk ? bytes : 0;
}

// Puts a written file under its name and prints its line.
int put_in_place(const Written& written, const char* name) {
  // Past this line the file is never null: write_temporary answers kOk only together with a file.
  if (written.result != kOk) return written.result;
  if (!written.file->commit()) return kWriteFailed;
  announce("done > ", name);
  return kOk;
}

}  // namespace

int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp) {
  // Tested before the name is turned into a std::string, which cannot be built from null.
  if (!name) return kBadArgument;
  return put_in_place(write_bmp(folder, name, palette, pixels, width, height, bpp), name);
}

int png_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> trns, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
            uint16_t bpp) {
  if (!name) return kBadArgument;
  return put_in_place(write_png(folder, name, palette, trns, pixels, width, height, bpp), name);
}

// The half that may run on a worker: it encodes and fills in all that finish_picture needs, but
// commits nothing and prints no line of its own.
PendingPicture prepare_picture(const OutputSettings& settings, const Picture& p) {
  const bool png = settings.format == PictureFormat::Png;
  PendingPicture pending;
  pending.name = png ? png_name(p.name) : p.name;
  // The filter sees the name in the chosen format, ".png" included. A picture left out returns
  // before any encoding, and finish_picture then passes over it.
  if (settings.leaves_out && settings.leaves_out(pending.name)) {
    pending.dropped = true;
    return pending;
  }
  const std::span<const uint8_t> stored_alpha =
      p.palette.stored_alpha ? std::span<const uint8_t>(p.palette.alpha.data(), p.palette.colours)
                             : std::span<const uint8_t>();
  // Taken now because the finishing may happen later and on another thread, where the current
  // scope would be a different one.
  pending.scope = report_scope();
  pending.scope.picture = pending.name;
  pending.origin = p.origin;
  pending.width = p.width;
  pending.height = p.height;
  pending.transparent = png_has_transparency(stored_alpha);
  pending.first_name = pending.name;
  // A plain listing stops before the encoder, so its result stays kOk and its bytes 0. A measured
  // one goes on to count, and keeps kOk even when the count is 0 because encoding failed.
  if (settings.list && !settings.measure) return pending;
  // Four bytes per colour: 4 bpp gives 64 bytes, 8 bpp gives 1024. From 16 bpp on there is no
  // palette.
  const std::span<const uint8_t> palette(p.palette.bgr0.data(), p.bpp < 16 ? (4u << p.bpp) : 0);
  const std::vector<uint8_t> trns =
      png && settings.keep_alpha ? png_transparency(stored_alpha) : std::vector<uint8_t>{};
  const PngMode mode = settings.png_optimize ? PngMode::Optimize : PngMode::Exact;
  if (settings.list) {
    pending.bytes = measured_bytes(png, palette, trns, p, mode);
    return pending;
  }
  Written written =
      png ? write_png(settings.folder, pending.name, palette, trns, p.pixels, p.width, p.height, p.bpp, mode)
          : write_bmp(settings.folder, pending.name, palette, p.pixels, p.width, p.height, p.bpp);
  pending.file = std::move(written.file);
  pending.result = written.result;
  pending.reason = std::move(written.reason);
  pending.bytes = written.bytes;
  return pending;
}

namespace {

// Gives the picture the name the run's log chooses; false when it is left out.
bool take_name(PendingPicture& pending, const OutputSettings& settings) {
  // A failed picture is not offered to the log for placing, so it keeps the name it was made with.
  if (!settings.log || pending.result != kOk) return true;
  const std::optional<std::string> name = settings.log->place(pending);
  if (!name) {
    // Letting go of the file before any commit means the picture never appears under its name.
    pending.file.reset();
    pending.dropped = true;
    return false;
  }
  if (*name != pending.name) {
    // The three must change together: the printed name, the name in its messages and the path that
    // commit will use. first_name keeps the old one.
    pending.name = *name;
    pending.scope.picture = *name;
    if (pending.file) pending.file->retarget(host_output_path(settings.folder, *name));
  }
  // Asked only now, since a rename may have led to a different file. With the file dropped,
  // finish_picture has nothing to commit and leaves the existing one alone.
  if (!settings.list && settings.log->keeps_file(pending.name)) {
    pending.file.reset();
    pending.kept = true;
  }
  return true;
}

}  // namespace

std::string failure_text(const PendingPicture& pending, const OutputSettings& settings) {
  // Only a failed write has a system reason to quote; the other codes get a general text naming
  // the encoder.
  switch (pending.result) {
    case kWriteFailed:
      return "cannot write " + host_output_path(settings.folder, pending.name) + ": " + pending.reason;
    case kOk:
      return {};
    default:
      return result_text(pending.result, settings.format == PictureFormat::Png ? "the PNG encoder" : "bmp_out");
  }
}

int finish_picture(PendingPicture& pending, const OutputSettings& settings) {
  // Left out by the filter: the log hears nothing of it, unlike a picture the log itself leaves
  // out just below.
  if (pending.dropped) return kOk;
  if (!take_name(pending, settings)) {
    // The log is not null here, as take_name answers false only when the log gave no name.
    settings.log->finished(pending);
    return kOk;
  }
  // The commit can still fail after a good encoding. Its reason must be copied before the file is
  // reset below.
  if (pending.file && !pending.file->commit()) {
    pending.result = kWriteFailed;
    pending.reason = pending.file->failure();
  }
  pending.file.reset();
  if (pending.result == kOk) announce(pending.kept ? "kept > " : settings.list ? "list > " : "done > ", pending.name);
  // Told of failures as well, with result and reason already final.
  if (settings.log) settings.log->finished(pending);
  // Brings back the scope saved by prepare_picture, so that the messages below name this picture
  // whichever thread prints them.
  const ScopedReport scope(pending.scope);
  if (settings.explain) report_reason(failure_text(pending, settings));
  // Both formats report under the writer's one label, so that a failed
  // picture prints the same line whichever format was asked for.
  return errormes(pending.result, "bmp_out");
}

int PictureFileSink::picture(const Picture& p) {
  PendingPicture pending = prepare_picture(settings_, p);
  const int r = finish_picture(pending, settings_);
  // Left-out and kept pictures also answer kOk, so they have to be ruled out by their flags.
  if (r == kOk && !pending.dropped && !pending.kept) ++kept_;
  return r;
}

int DeferredSink::picture(const Picture& p) {
  // A refusal comes before anything is queued or marked; kReported ends the archive without a
  // message from here.
  if (!settings_.list && before_file && !before_file()) return kReported;
  pending_.push_back(prepare_picture(settings_, p));
  // The mark is the picture's index in pending_, so it must follow the push_back: the first
  // picture gets 0.
  con_mark(pending_.size() - 1);
  // A picture that could not be written ends its archive, as in a run on one
  // thread; one whose rename fails ends it when the main thread meets it.
  return pending_.back().result == kOk ? kOk : kReported;
}
