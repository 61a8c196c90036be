// What both programs share of the batch: one plan of every archive in the
// batch's order, run inline (-j 1) or on a pool of workers with the same
// lines, files and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/load.h"
#include "output/output.h"
#include "report/report.h"

// How the batch went, for the exit status and the summary of argument mode.
struct Tally {
  uint32_t pictures = 0;  // written, or listed
  uint32_t archives_failed = 0;
  uint32_t patterns_missing = 0;
  uint32_t kept = 0;  // pictures whose file was there before the run (--no-clobber)
};

// One run's batch: the drive, resolved once, how its archives are named in
// messages, and the tally.
struct Batch {
  const Drive& drive;
  // The letter of the dialogue or of a letter SOURCE: messages name drive
  // paths ("E:\IMAGE\OPT.BIN"). None for a path SOURCE, whose text
  // (label_root) begins every message's path instead, with the separator
  // typed in it (host_separator_in).
  std::optional<char> letter;
  std::string label_root;
  Tally& tally;
  class BatchLog* log = nullptr;  // argument mode's record of the run
  std::string label_of(const DiscPath& path) const;
};

// What a record of the run hears of each step once it has run.
class BatchLog {
 public:
  virtual ~BatchLog() = default;
  virtual void archive_done(const struct PlanStep& step, bool failed, const std::vector<std::string>& reasons) = 0;
  virtual void pattern_missing(const struct PlanStep& step, const std::vector<std::string>& reasons) = 0;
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

// The folder patterns of the batch, in order.
const std::vector<std::string>& folder_patterns();
size_t fixed_archive_count();

// Runs the plan's steps in order on this thread into sink; the status of the
// folder passes (-1 when a pattern found nothing).
int run_plan_inline(const Batch& batch, const BatchPlan& plan, PictureSink& sink);
// The same on this thread, while one worker of the pool reads ahead the
// heads of the next archives the system does not hold in memory; as
// run_plan_inline when that worker cannot start.
int run_plan_reading_ahead(const Batch& batch, const BatchPlan& plan, PictureSink& sink);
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
