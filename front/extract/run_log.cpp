/*
 * Settles the name of each picture and reports what became of it as JSON lines, gallery cards and
 * a progress line. place() looks a name up in written_, but only finished() enters it, so a
 * picture that failed or was dropped claims no name. archive_done() must follow the pictures of
 * its archive, as it reports and then clears their count. The maps and counters have no lock, so
 * the calls must not overlap.
 */
#include "front/extract/run_log.h"

#include "front/extract/gallery.h"
#include "front/json_lines.h"
#include "host/ascii.h"
#include "host/host.h"

namespace {

// "NAME.bmp" and n: "NAME~n.bmp".
std::string numbered(const std::string& name, unsigned n) {
  // The last dot counts: "A.B.bmp" becomes "A.B~2.bmp", and a name without a dot gets the number
  // at its end.
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return stem + "~" + std::to_string(n) + ext;
}

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Minutes are not turned into hours: 3,725 seconds show as "62:05".
std::string clock_of(std::chrono::steady_clock::duration d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

}  // namespace

RunLog::RunLog(Settings settings, const BatchPlan& plan)
    : settings_(std::move(settings)), started_(std::chrono::steady_clock::now()), drawn_(started_) {
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::MissingPattern) continue;
    ++archives_total_;
    disc_paths_[step.archive.label] = disc_path_text(step.archive);
  }
  // Forced, because drawn_ was set a moment ago and the limit of 100 ms would hold the first line
  // back.
  show_progress(true);
}

RunLog::Source RunLog::source_of(const PendingPicture& picture) {
  Source source{picture.scope.archive, {}};
  if (!picture.origin.entries.empty()) {
    // Only the last entry is told, even when the picture has several.
    const TileEntry& e = picture.origin.entries.back();
    source.entry = "entry " + std::to_string(e.index) + " (" + e.name + ")";
  }
  return source;
}

std::string RunLog::described(const Source& source) {
  return source.entry.empty() ? source.archive : source.archive + " " + source.entry;
}

// Names that the output folder's system takes for one file are one name.
std::string RunLog::key_of(const std::string& name) {
  // Every lookup and insertion in written_ must use this key; with a bare name, CUT.bmp and
  // cut.bmp would pass for two files on a system that ignores case.
  if (!host_names_ignore_case()) return name;
  std::string key = name;
  for (char& c : key) c = upper_ascii(c);
  return key;
}

std::string RunLog::free_numbered_name(const std::string& name) const {
  // Counting starts at 2, the first picture having the plain name. With A.bmp and A~2.bmp taken,
  // the next is A~3.bmp. Only names of this run are looked at, not files in the folder.
  for (unsigned n = 2;; ++n)
    if (!written_.contains(key_of(numbered(name, n)))) return numbered(name, n);
}

std::optional<std::string> RunLog::place(const PendingPicture& picture) {
  const auto earlier = written_.find(key_of(picture.name));
  if (earlier == written_.end()) return picture.name;
  switch (settings_.collisions) {
    case Collisions::Replace:
      if (settings_.warnings)
        con_error(picture.name + ": the picture from " + described(source_of(picture)) + " replaces the one from " +
                  described(earlier->second));
      return picture.name;
    case Collisions::Number:
      return free_numbered_name(picture.name);
    case Collisions::Skip:
      return std::nullopt;
  }
  return picture.name;
}

// A name this run wrote is the run's own, for --collisions to decide on.
bool RunLog::keeps_file(const std::string& name) {
  return settings_.no_clobber && !written_.contains(key_of(name)) && host_file_exists(settings_.folder, name);
}

void RunLog::finished(const PendingPicture& picture) {
  const bool ok = picture.result == kOk && !picture.dropped && !picture.kept;
  if (picture.kept) ++kept_;
  if (ok) {
    // A replaced picture's source is overwritten here, so a third picture of that name is reported
    // as replacing the second.
    written_[key_of(picture.name)] = source_of(picture);
    ++pictures_;
    ++archive_pictures_;
    bytes_ += picture.bytes;
  }
  if (records_wanted()) {
    const auto disc_path = disc_paths_.find(picture.scope.archive);
    const std::string line =
        picture_line(picture, disc_path != disc_paths_.end() ? disc_path->second : picture.scope.archive,
                     settings_.folder, settings_.list);
    emit(line);
    if (gallery_) gallery_->picture(line, picture.name);
  }
  show_progress(false);
}

void RunLog::archive_done(const PlanStep& step, bool failed, const std::vector<std::string>& reasons) {
  ++archives_done_;
  if (records_wanted()) {
    const std::string line =
        archive_line(disc_path_text(step.archive), failed ? "failed" : "ok", archive_pictures_, reasons);
    emit(line);
    if (gallery_) gallery_->archive(line);
  }
  // Cleared even when no records are wanted, so that the next archive starts from zero.
  archive_pictures_ = 0;
  show_progress(false);
}

void RunLog::pattern_missing(const PlanStep& step, const std::vector<std::string>& reasons) {
  // The gallery is not asked about, unlike in archive_done(), because this line is not passed to
  // it.
  if (!settings_.json && !settings_.manifest) return;
  emit(archive_line(disc_path_text(step.archive), "missing", 0, reasons));
}

void RunLog::summary(const Tally& tally, uint32_t archives_left_out, int status) {
  // The progress line goes first, so that the closing object does not land behind it on a
  // terminal.
  if (settings_.progress) con_progress({});
  if (!settings_.json && !settings_.manifest) return;
  emit(extract_summary_line(tally, settings_.list, bytes_, archives_done_, archives_left_out, status));
}

void RunLog::emit(const std::string& line) {
  if (settings_.json) con_data(line);
  if (settings_.manifest) std::fwrite(line.data(), 1, line.size(), settings_.manifest);
}

void RunLog::show_progress(bool now) {
  if (!settings_.progress) return;
  const auto at = std::chrono::steady_clock::now();
  // Redraws are at least 100 ms apart until every archive is done; after that each call draws, so
  // the final counts are shown.
  if (!now && at - drawn_ < std::chrono::milliseconds(100) && archives_done_ < archives_total_) return;
  drawn_ = at;
  con_progress("archives " + std::to_string(archives_done_) + "/" + std::to_string(archives_total_) + ", " +
               std::to_string(pictures_) + (pictures_ == 1 ? " picture, " : " pictures, ") + megabytes(bytes_) + ", " +
               clock_of(at - started_));
}
