// Front end: the command line, the classic dialogue and the batch driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "report/report.h"

// Splits "dir\name.ext". Each output may be null; dir holds 256 characters,
// name 64, ext 16 (terminators included). dir may be path itself.
int split_path(const char* path, char* dir, char* name, char* ext);

// What the command line asks for.
struct Options {
  enum class Action { Extract, Help, Version } action = Action::Extract;
  std::optional<std::string> source;  // none: the classic dialogue asks for the drive
  std::string output;                 // empty: the current folder
  bool list = false;
  unsigned jobs = 0;  // worker threads; 0: the number of cores, at most 8
  PictureFormat format = PictureFormat::Bmp;
  bool keep_alpha = true;  // --alpha keep (PNG transparency) or opaque
  bool png_optimize = false;
};

// Parses the arguments after the program name. An empty answer is success;
// otherwise it is the one line that says what is wrong.
std::string parse_options(const std::vector<std::string>& args, Options& options);

// The usage text of --help and the lines of --version.
std::string usage_text();
std::string version_text();

// How the batch went, for the exit status and the summary of argument mode.
struct Tally {
  uint32_t pictures = 0;  // written, or listed
  uint32_t archives_failed = 0;
  uint32_t patterns_missing = 0;
};

// One run's batch: the drive, resolved once, the drive path of its image root ("E:\IMAGE\"), how
// archives are named in messages, where pictures and messages go, and the
// tally.
struct Batch {
  const Drive* drive;  // null: the letter holds nothing
  std::string root;
  std::string label_root;  // replaces "X:\" in labels, with host separators; empty: drive paths
  PictureSink& sink;
  Tally& tally;
  std::string label_of(const std::string& drive_path) const;
};

// The steps of the batch that the pool shares with the passes: the folder
// patterns in order, the archives a pattern finds (false when it finds
// none), the fixed archives, and the lines that close an archive or a
// pattern that found nothing.
const std::vector<std::string>& folder_patterns();
bool list_folder_pass(const Batch& batch, const std::string& pattern, std::vector<ArchiveRef>& archives);
std::vector<ArchiveRef> fixed_archives(const Batch& batch);
size_t fixed_archive_count();
int report_missing_pattern(const Batch& batch);
void report_archive(const Batch& batch, const ArchiveRef& archive, bool folder_pass, int result);

// The batch on `workers` threads, printed and renamed in its sequential
// order; the status of the folder passes.
int run_batch_on_workers(const Batch& batch, const OutputSettings& settings, unsigned workers);

// One folder pass: every archive matching root + "ILLUST\" + pattern.
int dec_illust(const Batch& batch, const std::string& pattern);
// The fixed archives of the image root.
int dec_fixed(const Batch& batch);

// The whole program: the dialogue (no SOURCE) or argument mode; the exit
// status.
int extractor_main(const std::vector<std::string>& args);
