// The way back: skyrune-insert puts edited pictures into the disc's
// archives. It walks every archive of the batch as the extractor does,
// matches each picture file to the picture the extractor named so, turns it
// back into the archive's bytes, and writes a patched copy of SOURCE.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/put_back.h"
#include "front/front.h"

struct InsertOptions {
  enum class Action { Insert, Help, Version, Completion } action = Action::Insert;
  std::string source;
  std::string pictures;
  std::string output;  // PATCHED; empty with --check or --patch
  std::string patch;   // --patch FILE: a delta from SOURCE instead of PATCHED
  bool check = false;
  bool force = false;      // an existing PATCHED (or --patch FILE) is replaced
  bool recursive = false;  // pictures in PICTURES' subfolders are taken too
  bool json = false;
  bool quiet = false;  // no unchanged or changed lines
  unsigned jobs = 0;   // worker threads; 0: default_jobs()
  PaletteChoice palette = PaletteChoice::Keep;
  std::string manifest;  // the extractor's JSON Lines: which file is which picture
};

// Empty on success, else the line that says what is wrong.
std::string parse_insert_options(const std::vector<std::string>& args, InsertOptions& options);
std::string insert_usage_text();
std::string insert_completion_text();

// Bytes of an archive that change: runs at offsets from its start.
struct ByteRun {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

// What became of one picture file.
struct PictureOutcome {
  std::string file;          // its name in PICTURES
  std::string picture;       // the picture's name, or empty for an unknown name
  std::string archive;       // the archive's label
  std::string archive_path;  // its disc path ("IMAGE/ILLUST/I05.BIN")
  PutBackResult result;
  size_t step = 0;  // of the plan: its archive
  std::vector<ByteRun> runs;
  std::string warning;  // for standard error: another file of the picture that was not taken
};

// The changed bytes of one archive.
struct ArchivePatch {
  DiscPath path;
  std::string label;
  size_t step = 0;  // of the plan: the writers tell the failure of the first
  std::vector<ByteRun> runs;
  std::string failure;  // why its changes are not to be written
};

// Where the changed archives go as the walk finishes them: begin() with
// where each archive lies on the disc (none where the drive cannot tell), in
// the order they will come, then take() once for each, its runs empty when
// it does not change. begin() again means starting over: what was taken
// before no longer counts.
class PatchSink {
 public:
  virtual ~PatchSink() = default;
  virtual void begin(const std::vector<std::optional<uint64_t>>& places) = 0;
  virtual void take(const ArchivePatch& patch) = 0;
};

// Every picture file of the folder against the pictures of the plan, in the
// plan's order, unknown names last. The archives are walked on `workers`
// threads, an image's in the order they lie on the disc; the outcome is the
// same for any number. Each archive goes to the sink, when there is one,
// once it is walked, with its changes (the outcomes keep no runs).
struct InsertRun {
  std::vector<PictureOutcome> outcomes;
  size_t archives_changed = 0;
  std::vector<std::string> skipped_folders;  // subfolders of PICTURES not read (no -r)
};
// With a manifest (file name to origin_key) files are tied to pictures by
// their origin instead of their names. With recursive the files of the
// subfolders are taken too, named by their paths from folder.
InsertRun match_pictures(const Batch& batch, const BatchPlan& plan, const std::string& folder, PaletteChoice choice,
                         unsigned workers, PatchSink* sink,
                         const std::map<std::string, std::string>* manifest = nullptr, bool recursive = false);

// A sink that writes what it takes, and at the end puts what it wrote in
// place: finish() is empty on success, else the reason (the first failure
// as the archives came). What is not finished is removed.
class PatchWriter : public PatchSink {
 public:
  virtual std::string finish() = 0;
};
// PATCHED: for a folder source a folder of the changed archives under their
// disc paths, for an ISO image a patched copy, for a raw CD image a patched
// copy with each changed sector's error codes recomputed.
std::unique_ptr<PatchWriter> patched_writer(const Drive& drive, const std::string& source, const std::string& output);
// The changes as a VCDIFF delta from the file that holds the image's blocks
// (a folder source is refused before), with the sizes of the delta and of
// that file once finished. Its windows are written as soon as no archive
// still to come lies before their end.
struct DeltaSizes {
  uint64_t delta = 0, image = 0;
};
std::unique_ptr<PatchWriter> delta_writer(const Drive& drive, const std::string& source, const std::string& output,
                                          DeltaSizes& sizes);
// The cue sheet written beside a patched CD dump: PATCHED's name with .cue
// for its .bin, .img or .iso, or with .cue added.
std::string sheet_beside(const std::string& output);
// Why `output` may not be written for this source, or empty.
std::string refuse_output(const std::string& source, const std::string& output);

int inserter_main(const std::vector<std::string>& args);
