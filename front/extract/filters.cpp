// The --include and --exclude globs: those with a '/' choose archives by
// their path on the disc, the others pictures by their file name.
#include "front/extract/extract.h"
#include "host/ascii.h"

bool glob_matches(std::string_view glob, std::string_view text) { return wildcard_matches(glob, text, true); }

namespace {

bool any_matches(const std::vector<std::string>& globs, const std::string& text) {
  for (const std::string& glob : globs)
    if (glob_matches(glob, text)) return true;
  return false;
}

}  // namespace

Filters::Filters(const Options& options) {
  for (const std::string& glob : options.include)
    (glob.find('/') != std::string::npos ? include_archives : include_pictures).push_back(glob);
  for (const std::string& glob : options.exclude)
    (glob.find('/') != std::string::npos ? exclude_archives : exclude_pictures).push_back(glob);
}

bool Filters::keeps_archive(const std::string& disc_path) const {
  return (include_archives.empty() || any_matches(include_archives, disc_path)) &&
         !any_matches(exclude_archives, disc_path);
}

bool Filters::keeps_picture(const std::string& name) const {
  return (include_pictures.empty() || any_matches(include_pictures, name)) && !any_matches(exclude_pictures, name);
}

bool Filters::picks_pictures() const { return !include_pictures.empty() || !exclude_pictures.empty(); }

uint32_t leave_out_archives(BatchPlan& plan, const Filters& filters) {
  const size_t before = plan.size();
  std::erase_if(plan, [&](const PlanStep& step) {
    return step.kind != PlanStep::Kind::MissingPattern && !filters.keeps_archive(disc_path_text(step.archive));
  });
  return static_cast<uint32_t>(before - plan.size());
}
