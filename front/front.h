// Front end: the command line, the classic dialogue, and the batch: one plan
// of every archive in the batch's order, run inline (-j 1) or on a pool of
// workers with the same lines, files and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/load.h"
#include "output/output.h"
#include "report/report.h"

// Splits "dir\name.ext". Each output may be null; dir holds 256 characters,
// name 64, ext 16 (terminators included). dir may be path itself.
int split_path(const char* path, char* dir, char* name, char* ext);

// What a picture does to one of the same name written earlier in the run:
// replace it (with a warning), take the next free NAME~2.bmp, NAME~3.bmp, ...,
// or give way to it.
enum class Collisions { Replace, Number, Skip };

// What the command line asks for.
struct Options {
  enum class Action { Extract, Help, Version } action = Action::Extract;
  std::optional<std::string> source;  // none: the classic dialogue asks for the drive
  OutputSettings output;              // folder, list, format and alpha; explain is set by the mode
  unsigned jobs = 0;                  // worker threads; 0: the number of cores, at most 8
  bool quiet = false;                 // no done, Success or blank lines
  bool progress = true;               // a progress line when standard error is a terminal
  bool json = false;                  // JSON Lines on standard output instead of the log
  std::string manifest;               // the same JSON Lines into this file; empty: none
  Collisions collisions = Collisions::Replace;
  std::vector<std::string> include, exclude;  // globs on archive paths (with a '/') or picture names
};

// Parses the arguments after the program name. An empty answer is success;
// otherwise it is the one line that says what is wrong.
std::string parse_options(const std::vector<std::string>& args, Options& options);

// The usage text of --help.
std::string usage_text();

// How the batch went, for the exit status and the summary of argument mode.
struct Tally {
  uint32_t pictures = 0;  // written, or listed
  uint32_t archives_failed = 0;
  uint32_t patterns_missing = 0;
};

// One run's batch: the drive, resolved once, how its archives are named in
// messages, and the tally.
struct Batch {
  const Drive& drive;
  // The letter of the dialogue or of a letter SOURCE: messages name drive
  // paths ("E:\IMAGE\OPT.BIN"). None for a path SOURCE, whose text
  // (label_root) begins every message's path instead, with host separators.
  std::optional<char> letter;
  std::string label_root;
  Tally& tally;
  class RunLog* log = nullptr;  // argument mode's record of the run
  std::string label_of(const DiscPath& path) const;
};

// The disc path of an archive ("IMAGE/ILLUST/I19/I1901.BIN"), and of a missing
// pattern ("IMAGE/ILLUST/I19/I????.BIN").
std::string disc_path_text(const ArchiveRef& archive);

// One step of the batch in its order: an archive of a folder pass (closed by
// a Success or Failure line), a fixed archive, or a folder pattern that found
// no archive.
struct PlanStep {
  enum class Kind { FolderArchive, FixedArchive, MissingPattern } kind;
  ArchiveRef archive;  // for MissingPattern only the folder's path and the pattern (file)
};
using BatchPlan = std::vector<PlanStep>;

// The steps of one folder pass (every archive matching IMAGE\ILLUST\ +
// pattern), of the fixed archives, and of the whole batch.
void plan_folder_pass(const Batch& batch, const std::string& pattern, BatchPlan& plan);
void plan_fixed_pass(const Batch& batch, BatchPlan& plan);
BatchPlan plan_batch(const Batch& batch);

// True when text matches glob: '*' stands for any run of characters but
// '/', '?' for one; letters match in either case.
bool glob_matches(std::string_view glob, std::string_view text);

// The --include and --exclude globs, split by what they choose: with a '/'
// archives by their disc path, without one pictures by their file name.
struct Filters {
  explicit Filters(const Options& options);
  bool keeps_archive(const std::string& disc_path) const;
  bool keeps_picture(const std::string& name) const;
  bool picks_pictures() const;
  std::vector<std::string> include_archives, exclude_archives, include_pictures, exclude_pictures;
};
// Removes from the plan the archives the filters leave out; how many.
uint32_t leave_out_archives(BatchPlan& plan, const Filters& filters);

// The folder patterns of the batch, in order.
const std::vector<std::string>& folder_patterns();
size_t fixed_archive_count();

// Runs the plan's steps in order on this thread into sink; the status of the
// folder passes (-1 when a pattern found nothing).
int run_plan_inline(const Batch& batch, const BatchPlan& plan, PictureSink& sink);
// The same on `workers` threads, printed and renamed in the plan's order.
int run_plan_on_workers(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings, unsigned workers);

// What a step leaves on the console once its archive has run: the -104 line
// of a pattern that found nothing, or the archive's result and, for a folder
// pass, its Success or Failure line. The status the step adds.
int report_missing_pattern(const Batch& batch, const PlanStep& step);
void report_archive(const Batch& batch, const PlanStep& step, int result);

// The passes by their names: one folder pass, and the fixed archives.
int dec_illust(const Batch& batch, const std::string& pattern, PictureSink& sink);
int dec_fixed(const Batch& batch, PictureSink& sink);

// The whole program: the dialogue (no SOURCE) or argument mode; the exit
// status.
int extractor_main(const std::vector<std::string>& args);
