// Output: where finished pictures go. The sinks that write each picture as a
// BMP or PNG file into the output folder (or only list it), and the deferred
// pictures of the pool's workers, which the main thread puts in place in the
// sequential order of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "host/host.h"
#include "report/report.h"

// Writes a picture as the BMP file `name` in `folder` (empty: the current
// folder) and, once the file is complete and closed, prints "done > name".
// 0, -501 (nothing created) or -602.
int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp);

// Writes a picture as the indexed PNG file `name` in `folder`, with trns as
// its transparency (empty: opaque), and prints "done > name" once the file is
// complete. 0, -501 (nothing created), -503 or -602.
int png_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> trns, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
            uint16_t bpp);

enum class PictureFormat { Bmp, Png };

struct PendingPicture;

// Follows the pictures of a run as they are put in place, in the run's order.
class PictureLog {
 public:
  virtual ~PictureLog() = default;
  // The name a picture takes: its own, another, or none to leave it out.
  virtual std::optional<std::string> place(const PendingPicture& picture) = 0;
  // The picture put in place, listed, kept, or failed.
  virtual void finished(const PendingPicture& picture) = 0;
  // True when the file the picture would replace is to stay as it is.
  virtual bool keeps_file(const std::string& /*name*/) { return false; }
};

// Where and how finished pictures are kept.
struct OutputSettings {
  std::string folder;    // empty: the current folder
  bool list = false;     // print "list > NAME" and write nothing
  bool measure = false;  // a listing counts the bytes each file would have
  bool explain = false;  // a failed write also gets its host path and reason on standard error
  PictureFormat format = PictureFormat::Bmp;
  bool keep_alpha = true;     // PNG: a 32-bit palette's stored alpha becomes the transparency
  bool png_optimize = false;  // PNG: the same colours in the fewest entries and bits, indices renumbered
  // Pictures (by file name) that are neither written nor reported; none: every one is kept.
  std::function<bool(const std::string&)> leaves_out = {};
  PictureLog* log = nullptr;
};

// The program's sink: each picture written by bmp_out or png_out into the
// output folder (or only listed), each message printed through errormes. PNG
// pictures are named like the BMPs, with ".png" in place of ".bmp".
class PictureFileSink : public PictureSink {
 public:
  explicit PictureFileSink(OutputSettings settings = {}) : settings_(std::move(settings)) {}
  int picture(const Picture& picture) override;
  int report(int code, const char* label) override { return errormes(code, label); }
  void add_reason(const std::string& line) override {
    if (settings_.explain) con_error(line);
  }
  // Pictures written (or listed) so far.
  uint32_t kept() const { return kept_; }

 private:
  OutputSettings settings_;
  uint32_t kept_ = 0;
};

// A picture written to its temporary file on a worker, waiting for its turn
// to be put under its final name in the sequential order of the run.
struct PendingPicture {
  std::unique_ptr<OutputFile> file;  // null when listing, or when writing failed
  std::string name;
  int result = kOk;      // 0, -501, -503 or -602 (what bmp_out would answer)
  std::string reason;    // of a failed write: the system's words
  bool dropped = false;  // left out by a filter or by a name taken earlier: neither written nor counted
  bool kept = false;     // its file was there before the run and stays: "kept > NAME", not counted
  ReportScope scope;     // what its messages name
  PictureOrigin origin;
  uint32_t width = 0, height = 0;
  bool transparent = false;  // its palette stores alpha and some colour is not opaque
  uint64_t bytes = 0;        // of its file
  std::string first_name;    // the name it was made with, before a collision renamed it
};

// Writes the picture into its temporary file (a listing writes nothing).
PendingPicture prepare_picture(const OutputSettings& settings, const Picture& picture);
// Puts a prepared picture under its final name and prints its line, or
// reports why it failed; answers what errormes answers.
int finish_picture(PendingPicture& pending, const OutputSettings& settings);

// Why a prepared picture failed, in plain English (empty when it did not).
std::string failure_text(const PendingPicture& pending, const OutputSettings& settings);

// The sink of a worker: pictures are prepared in order and marked in the
// worker's console record, where the main thread finishes them in turn.
class DeferredSink : public PictureSink {
 public:
  explicit DeferredSink(const OutputSettings& settings) : settings_(settings) {}
  int picture(const Picture& picture) override;
  int report(int code, const char* label) override {
    if (code == kNoMemory) ran_out_of_memory = true;
    return errormes(code, label);
  }
  // True once the walk reported -503: run alone, it may succeed.
  bool ran_out_of_memory = false;
  void add_reason(const std::string& line) override {
    if (settings_.explain) con_error(line);
  }
  std::vector<PendingPicture>& pending() { return pending_; }
  // Called before each picture file is made (not when listing): the pool
  // waits there while too many files wait for their turn. False: the file
  // may not be made now, and the archive ends (the pool runs it again).
  std::function<bool()> before_file;

 private:
  const OutputSettings& settings_;
  std::vector<PendingPicture> pending_;
};
