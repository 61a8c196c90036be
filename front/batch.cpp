// The batch plan: every archive of the four folder passes and the fixed
// pass, in the batch's order, and its run on this thread.
#include <algorithm>
#include <iterator>

#include "front/front.h"
#include "host/ascii.h"
#include "host/host.h"

namespace {

// The archives planned by name alone. The group travels on in the step's ArchiveRef, where folder
// archives carry std::nullopt instead.
struct FixedArchive {
  const char* name;
  uint8_t group;
};

constexpr FixedArchive kFixedArchives[] = {
    {"OPT.BIN", 2},
    {"PB.BIN", 2},
    {"T00.BIN", 2},
    {"STF.BIN", 1},
};

// Each pattern's folder below IMAGE\ILLUST\, and its archive names.
struct FolderPattern {
  const char* text;  // as the batch writes it, below IMAGE/ILLUST
  const char* subfolder;
  const char* names;
};

// pattern_named compares the text exactly, so a caller has to pass the form with the backslash.
// The null subfolder of the first row makes its pass search IMAGE/ILLUST itself.
constexpr FolderPattern kFolderPatterns[] = {
    {"I??.BIN", nullptr, "I??.BIN"},
    {"I19\\I????.BIN", "I19", "I????.BIN"},
    {"I20\\I????.BIN", "I20", "I????.BIN"},
    {"I21\\I????.BIN", "I21", "I????.BIN"},
};

const FolderPattern* pattern_named(const std::string& text) {
  for (const FolderPattern& p : kFolderPatterns)
    if (text == p.text) return &p;
  return nullptr;
}

}  // namespace

// Without a drive letter the components are joined to label_root: "/mnt/disc" and {"IMAGE",
// "OPT.BIN"} give "/mnt/disc/IMAGE/OPT.BIN" where the separator is '/'. A root that already ends
// in a slash of either kind gets no second one, and an empty root gives a label with no leading
// separator.
std::string Batch::label_of(const DiscPath& path) const {
  if (letter) return drive_path_text(*letter, path);
  std::string label = label_root;
  const char separator = host_separator_in(label_root);
  for (size_t i = 0; i < path.size(); ++i) {
    if (!label.empty() && label.back() != '/' && label.back() != '\\') label += separator;
    label += path[i];
  }
  return label;
}

const std::vector<std::string>& folder_patterns() {
  static const std::vector<std::string> patterns = [] {
    std::vector<std::string> texts;
    for (const FolderPattern& p : kFolderPatterns) texts.emplace_back(p.text);
    return texts;
  }();
  return patterns;
}

size_t fixed_archive_count() { return std::size(kFixedArchives); }

void plan_folder_pass(const Batch& batch, const std::string& pattern, BatchPlan& plan) {
  const FolderPattern* p = pattern_named(pattern);
  DiscPath folder{"IMAGE", "ILLUST"};
  if (p && p->subfolder) folder.emplace_back(p->subfolder);
  std::vector<DirMatch> matches;
  // p is tested first because p->names may be read only for a listed pattern; an unlisted one
  // takes the same missing step as a failed search.
  if (!p || !find_on(batch.drive, folder, p->names, matches)) {
    // This step's path is the folder and its file the name pattern, not an archive;
    // report_missing_pattern and disc_path_text rely on that.
    PlanStep missing{PlanStep::Kind::MissingPattern, {}};
    missing.archive.path = folder;
    missing.archive.file = p ? p->names : pattern;
    missing.archive.label = batch.label_of(folder);
    plan.push_back(std::move(missing));
    return;
  }
  for (const DirMatch& match : matches) {
    DiscPath path = folder;
    path.push_back(match.name);
    std::string label = batch.label_of(path);
    // The label was made before this line because path is moved away here. A match of size 0 is
    // read up to kDefaultReadLimit.
    plan.push_back({PlanStep::Kind::FolderArchive,
                    {&batch.drive, std::move(path), match.name, std::move(label),
                     match.size != 0 ? match.size : kDefaultReadLimit, std::nullopt}});
  }
}

// The drive is not searched here: each fixed archive gets its step whether or not it is there.
void plan_fixed_pass(const Batch& batch, BatchPlan& plan) {
  for (const FixedArchive& archive : kFixedArchives) {
    DiscPath path{"IMAGE", archive.name};
    std::string label = batch.label_of(path);
    plan.push_back({PlanStep::Kind::FixedArchive,
                    {&batch.drive, std::move(path), archive.name, std::move(label), kDefaultReadLimit, archive.group}});
  }
}

BatchPlan plan_batch(const Batch& batch) {
  BatchPlan plan;
  for (const std::string& pattern : folder_patterns()) plan_folder_pass(batch, pattern, plan);
  plan_fixed_pass(batch, plan);
  return plan;
}

std::string disc_path_text(const ArchiveRef& archive) {
  std::string text;
  for (const std::string& component : archive.path) text += (text.empty() ? "" : "/") + component;
  if (!archive.path.empty() && archive.path.back() != archive.file) text += "/" + archive.file;
  return text;
}

namespace {

// Whether the folder, or one above it, is on the drive but could not be
// read: its archives are then failed, not missing.
bool folder_unreadable(const Drive& drive, const DiscPath& folder) {
  // An unreadable {"IMAGE"} covers {"IMAGE", "ILLUST", "I19"}. The size test comes first so that
  // std::equal cannot run past the end of the shorter folder.
  for (const UnreadableFolder& f : drive.unreadable_folders())
    if (f.folder.size() <= folder.size() &&
        std::equal(f.folder.begin(), f.folder.end(), folder.begin(),
                   [](const std::string& a, const std::string& b) { return equal_ignoring_case(a, b); }))
      return true;
  return false;
}

}  // namespace

// An unreadable folder adds one to archives_failed for the whole pattern, however many archives it
// may hold.
int report_missing_pattern(const Batch& batch, const PlanStep& step) {
  const bool unreadable = folder_unreadable(batch.drive, step.archive.path);
  ++(unreadable ? batch.tally.archives_failed : batch.tally.patterns_missing);
  const ScopedReport scope({step.archive.label, -1, {}, {}});
  report_reason(unreadable ? "the folder cannot be read, so no archive of " + step.archive.file + " can be found"
                           : "no archive matches " + step.archive.file);
  const int r = errormes(kNoFileExists, nullptr);
  // The exchange hands the reasons to the log and leaves the list empty, so that they do not turn
  // up again under the next step.
  if (batch.log) batch.log->pattern_missing(step, std::exchange(report_reasons(), {}));
  return r;
}

// The inner block ends the scoped report before the log and the console get the outcome. Fixed
// archives return early, without a Success or Failure line.
void report_archive(const Batch& batch, const PlanStep& step, int result) {
  bool failed = false;
  {
    const ScopedReport scope({step.archive.label, -1, {}, {}});
    failed = errormes(result, "dec_svr") != kOk;
  }
  if (failed) ++batch.tally.archives_failed;
  if (batch.log) batch.log->archive_done(step, failed, std::exchange(report_reasons(), {}));
  if (step.kind != PlanStep::Kind::FolderArchive) return;
  con_text(failed ? "Failure > " : "Success > ");
  con_name(step.archive.file);
  con_bytes("\n\n");
}

// The status gathers the results of missing patterns alone; a failed archive shows in the tally,
// not here.
int run_plan_inline(const Batch& batch, const BatchPlan& plan, PictureSink& sink) {
  int status = 0;
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::MissingPattern)
      status |= report_missing_pattern(batch, step);
    else
      report_archive(batch, step, dec_svr(step.archive, sink));
  }
  return status;
}

int dec_illust(const Batch& batch, const std::string& pattern, PictureSink& sink) {
  BatchPlan plan;
  plan_folder_pass(batch, pattern, plan);
  return run_plan_inline(batch, plan, sink);
}

// A fixed pass plans no missing step, so the status dropped here is 0.
int dec_fixed(const Batch& batch, PictureSink& sink) {
  BatchPlan plan;
  plan_fixed_pass(batch, plan);
  run_plan_inline(batch, plan, sink);
  return kOk;
}
