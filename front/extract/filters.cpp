// The --include and --exclude globs: those with a '/' choose archives by
// their path on the disc, the others pictures by their file name.
#include <algorithm>

#include "front/extract/extract.h"
#include "host/ascii.h"

bool glob_matches(std::string_view glob, std::string_view text) { return wildcard_matches(glob, text, true); }

namespace {

bool any_matches(const std::vector<std::string>& globs, const std::string& text) {
  for (const std::string& glob : globs)
    if (glob_matches(glob, text)) return true;
  return false;
}

// Marks each glob that matches text; true when one does.
bool mark_matches(const std::vector<std::string>& globs, const std::string& text, std::vector<bool>& matched) {
  // Every glob is tried, with no return at the first match: when two includes match the same name,
  // both must be marked, or unmatched_includes would report the second as useless.
  bool any = false;
  for (size_t i = 0; i < globs.size(); ++i)
    if (glob_matches(globs[i], text)) {
      matched[i] = true;
      any = true;
    }
  return any;
}

// Paths on the disc as the program's own lines write them.
std::string with_slashes(std::string glob) {
  std::replace(glob.begin(), glob.end(), '\\', '/');
  return glob;
}

bool names_folders(const std::string& glob) { return glob.find('/') != std::string::npos; }

}  // namespace

Filters::Filters(const Options& options) {
  for (const std::string& given : options.include) {
    // Globs are sorted and matched in their slashed form but kept as typed for the warning.
    // IMAGE\OPT.BIN enters include_archives as IMAGE/OPT.BIN and given_archives_ unchanged, both
    // at the same index.
    const std::string glob = with_slashes(given);
    (names_folders(glob) ? include_archives : include_pictures).push_back(glob);
    (names_folders(glob) ? given_archives_ : given_pictures_).push_back(given);
  }
  for (const std::string& given : options.exclude) {
    const std::string glob = with_slashes(given);
    (names_folders(glob) ? exclude_archives : exclude_pictures).push_back(glob);
  }
  // The flags share their indexes with the include lists, so those lists must not grow after
  // construction.
  archive_matched_.assign(include_archives.size(), false);
  picture_matched_.assign(include_pictures.size(), false);
}

bool Filters::keeps_archive(const std::string& disc_path) const {
  // Matching writes the mutable flags even though the method is const. Flags in a vector<bool> may
  // share a byte, so even marks at different indexes need the lock.
  const std::lock_guard lock(mutex_);
  // Without includes everything passes on to the excludes. Includes are tested first, so an
  // archive that an exclude then drops still counts as a match for its include.
  return (include_archives.empty() || mark_matches(include_archives, disc_path, archive_matched_)) &&
         !any_matches(exclude_archives, disc_path);
}

bool Filters::keeps_picture(const std::string& name) const {
  const std::lock_guard lock(mutex_);
  return (include_pictures.empty() || mark_matches(include_pictures, name, picture_matched_)) &&
         !any_matches(exclude_pictures, name);
}

bool Filters::picks_pictures() const { return !include_pictures.empty() || !exclude_pictures.empty(); }

std::vector<std::string> Filters::unmatched_includes() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> unmatched;
  for (size_t i = 0; i < given_archives_.size(); ++i)
    if (!archive_matched_[i]) unmatched.push_back(given_archives_[i]);
  for (size_t i = 0; i < given_pictures_.size(); ++i)
    if (!picture_matched_[i]) unmatched.push_back(given_pictures_[i]);
  return unmatched;
}

uint32_t leave_out_archives(BatchPlan& plan, const Filters& filters) {
  const size_t before = plan.size();
  // MissingPattern steps name no archive to test, so they stay in the plan and out of the count.
  // These calls also set the archive flags, so unmatched_includes must be asked later.
  std::erase_if(plan, [&](const PlanStep& step) {
    return step.kind != PlanStep::Kind::MissingPattern && !filters.keeps_archive(disc_path_text(step.archive));
  });
  return static_cast<uint32_t>(before - plan.size());
}
