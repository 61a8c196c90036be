/*
 * Keeps the account of a batch run: the names its pictures have taken, running counts, JSON
 * objects one to a line, and a progress line. For each picture, place settles the name against
 * written_ and finished then records the outcome; the other way round, a picture would collide
 * with itself. archive_done closes the count that finished built up, so it has to come after that
 * archive's pictures and before the next one's. Counts are kept whatever the settings, while JSON
 * is built only for standard output or a manifest. Nothing here takes a lock.
 */
#include "front/run_log.h"

#include <nlohmann/json.hpp>

#include "host/host.h"

// Keys keep the order they are written in: "type" first.
using json = nlohmann::ordered_json;

namespace {

// Names from the disc need not be UTF-8: bytes that are not become U+FFFD.
std::string json_line(const json& object) {
  // The indent of -1 keeps the object on one line, as JSON Lines needs; the default error handler
  // would throw on a byte that is not UTF-8.
  return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

json entries_of(const PictureOrigin& origin) {
  // Starting from array() makes a picture without entries give [] and not null.
  json entries = json::array();
  for (const TileEntry& e : origin.entries)
    entries.push_back({{"index", e.index}, {"name", e.name}, {"offset", e.offset}, {"size", e.size}});
  return entries;
}

json crop_of(const PictureOrigin& origin) {
  if (!origin.crop) return nullptr;
  return {{"x", origin.crop->x}, {"y", origin.crop->y}, {"width", origin.crop->width}, {"height", origin.crop->height}};
}

// "NAME.bmp" and n: "NAME~n.bmp".
std::string numbered(const std::string& name, unsigned n) {
  // Only the last dot counts: "A.B.bmp" and 2 give "A.B~2.bmp", and a name without a dot gets the
  // number at its end.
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

std::string clock_of(std::chrono::steady_clock::duration d) {
  // Part seconds are cut off and minutes are not folded into hours: 3725 s gives "62:05".
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

}  // namespace

// drawn_ can copy started_ because started_ is declared before it, and members are initialised in
// that order.
RunLog::RunLog(Settings settings, const BatchPlan& plan)
    : settings_(std::move(settings)), started_(std::chrono::steady_clock::now()), drawn_(started_) {
  for (const PlanStep& step : plan) {
    // pattern_missing does not raise archives_done_, so a missing pattern counted here would keep
    // the progress line from ever reaching its total.
    if (step.kind == PlanStep::Kind::MissingPattern) continue;
    ++archives_total_;
    disc_paths_[step.archive.label] = disc_path_text(step.archive);
  }
  show_progress(true);
}

RunLog::Source RunLog::source_of(const PendingPicture& picture) {
  Source source{picture.scope.archive, {}};
  if (!picture.origin.entries.empty()) {
    const TileEntry& e = picture.origin.entries.back();
    source.entry = "entry " + std::to_string(e.index) + " (" + e.name + ")";
  }
  return source;
}

std::string RunLog::described(const Source& source) {
  return source.entry.empty() ? source.archive : source.archive + " " + source.entry;
}

std::string RunLog::free_numbered_name(const std::string& name) const {
  // The plain name counts as the first, so numbers start at 2: with NAME.bmp and NAME~2.bmp
  // written, the answer is NAME~3.bmp. Only names in written_ are looked at, not files in the
  // folder.
  for (unsigned n = 2;; ++n)
    if (!written_.contains(numbered(name, n))) return numbered(name, n);
}

std::optional<std::string> RunLog::place(const PendingPicture& picture) {
  const auto earlier = written_.find(picture.name);
  if (earlier == written_.end()) return picture.name;
  switch (settings_.collisions) {
    case Collisions::Replace:
      // written_ still holds the earlier source here; finished overwrites it later, so a third
      // picture of the name is reported as replacing the second.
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

void RunLog::finished(const PendingPicture& picture) {
  // A failed or dropped picture leaves its name free for a later one and adds nothing to the
  // counts.
  const bool ok = picture.result == kOk && !picture.dropped;
  if (ok) {
    written_[picture.name] = source_of(picture);
    ++pictures_;
    ++archive_pictures_;
    bytes_ += picture.bytes;
  }
  if (settings_.json || settings_.manifest) {
    const PictureOrigin& o = picture.origin;
    const auto disc_path = disc_paths_.find(picture.scope.archive);
    json line = {
        {"type", "picture"},
        {"file", picture.name},
        {"archive", disc_path != disc_paths_.end() ? disc_path->second : picture.scope.archive},
        {"entries", entries_of(o)},
        {"tiles", o.tiles},
        {"columns", o.columns},
        {"rows", o.rows},
        {"tile_width", o.tile_width},
        {"tile_height", o.tile_height},
        {"width", picture.width},
        {"height", picture.height},
        {"bpp", o.bpp},
        {"palette", o.palette == PaletteKind::Rgba32 ? "rgba32" : "rgb16"},
        {"palette_alpha", o.palette_alpha},
        {"transparent", picture.transparent},
        {"crop", crop_of(o)},
    };
    if (picture.first_name != picture.name) line["renamed_from"] = picture.first_name;
    // Tested before the result, so a dropped picture is reported as skipped whatever its result
    // holds.
    if (picture.dropped) {
      line["status"] = "skipped";
      line["reason"] = "a picture of this name was written earlier in the run";
    } else if (picture.result != kOk) {
      line["status"] = "failed";
      OutputSettings where;
      where.folder = settings_.folder;
      line["reason"] = failure_text(picture, where);
    } else if (settings_.list) {
      line["status"] = "listed";
      line["listed"] = true;
    } else {
      line["status"] = "written";
      line["bytes"] = picture.bytes;
    }
    emit(json_line(line));
  }
  show_progress(false);
}

void RunLog::archive_done(const PlanStep& step, bool failed, const std::vector<std::string>& reasons) {
  ++archives_done_;
  if (settings_.json || settings_.manifest) {
    json line = {{"type", "archive"},
                 {"archive", disc_path_text(step.archive)},
                 {"status", failed ? "failed" : "ok"},
                 {"pictures", archive_pictures_},
                 {"reason", reasons.empty() ? json(nullptr) : json(reasons.front())},
                 {"reasons", reasons}};
    emit(json_line(line));
  }
  // Zeroed also when no JSON is written; otherwise the next archive's count would include these
  // pictures.
  archive_pictures_ = 0;
  show_progress(false);
}

void RunLog::pattern_missing(const PlanStep& step, const std::vector<std::string>& reasons) {
  if (!settings_.json && !settings_.manifest) return;
  json line = {{"type", "archive"},
               {"archive", disc_path_text(step.archive)},
               {"status", "missing"},
               {"pictures", 0},
               {"reason", reasons.empty() ? json(nullptr) : json(reasons.front())},
               {"reasons", reasons}};
  emit(json_line(line));
}

void RunLog::summary(const Tally& tally, uint32_t archives_left_out, int status) {
  // Comes before the JSON test, so that the progress line is cleared in a run without JSON too.
  if (settings_.progress) con_progress({});
  if (!settings_.json && !settings_.manifest) return;
  json line = {{"type", "summary"},
               {"pictures", tally.pictures},
               {"listed", settings_.list},
               {"bytes", bytes_},
               {"archives", archives_done_},
               {"archives_failed", tally.archives_failed},
               {"archives_left_out", archives_left_out},
               {"patterns_missing", tally.patterns_missing},
               {"exit_status", status}};
  emit(json_line(line));
}

void RunLog::emit(const std::string& line) {
  if (settings_.json) con_data(line);
  if (settings_.manifest) std::fwrite(line.data(), 1, line.size(), settings_.manifest);
}

void RunLog::show_progress(bool now) {
  if (!settings_.progress) return;
  const auto at = std::chrono::steady_clock::now();
  // At most one redraw in 100 ms, unless forced or once the last archive is done: from then on
  // each call draws, so the final counts are shown.
  if (!now && at - drawn_ < std::chrono::milliseconds(100) && archives_done_ < archives_total_) return;
  drawn_ = at;
  con_progress("archives " + std::to_string(archives_done_) + "/" + std::to_string(archives_total_) + ", " +
               std::to_string(pictures_) + (pictures_ == 1 ? " picture, " : " pictures, ") + megabytes(bytes_) +
               ", " + clock_of(at - started_));
}
