// Argument mode's record of a run, kept on the main thread in the run's
// order: the names pictures take when one was written before, the JSON Lines
// of --json and --manifest, and the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "front/extract/extract.h"

class Gallery;

class RunLog : public PictureLog, public BatchLog {
 public:
  struct Settings {
    Collisions collisions = Collisions::Replace;
    bool json = false;              // JSON Lines on standard output
    std::FILE* manifest = nullptr;  // and, or, into this file
    bool progress = false;          // the progress line on standard error
    bool list = false;
    std::string folder;       // of the pictures, as the user wrote it
    bool no_clobber = false;  // files that were there before the run stay
    bool warnings = true;     // --silent keeps them back
  };
  RunLog(Settings settings, const BatchPlan& plan);

  std::optional<std::string> place(const PendingPicture& picture) override;
  void finished(const PendingPicture& picture) override;
  bool keeps_file(const std::string& name) override;
  void archive_done(const PlanStep& step, bool failed, const std::vector<std::string>& reasons) override;
  void pattern_missing(const PlanStep& step, const std::vector<std::string>& reasons) override;
  // The closing object, and the progress line erased.
  void summary(const Tally& tally, uint32_t archives_left_out, int status);

  uint64_t bytes() const { return bytes_; }
  uint32_t kept() const { return kept_; }
  // From now on the picture and archive records also go to gallery.
  void show_in(Gallery* gallery) { gallery_ = gallery; }

 private:
  struct Source {
    std::string archive;  // its label
    std::string entry;    // "entry 4 (NAME)", or empty
  };
  static Source source_of(const PendingPicture& picture);
  static std::string described(const Source& source);
  static std::string key_of(const std::string& name);
  std::string free_numbered_name(const std::string& name) const;
  void emit(const std::string& line);
  void show_progress(bool now);

  bool records_wanted() const { return settings_.json || settings_.manifest || gallery_; }

  Settings settings_;
  Gallery* gallery_ = nullptr;
  std::map<std::string, std::string> disc_paths_;  // of the plan's archives, by label
  size_t archives_total_ = 0;
  size_t archives_done_ = 0;
  uint32_t pictures_ = 0;
  uint32_t kept_ = 0;
  uint64_t bytes_ = 0;
  uint32_t archive_pictures_ = 0;          // of the archive being finished
  std::map<std::string, Source> written_;  // names taken so far in this run, by key_of
  std::chrono::steady_clock::time_point started_, drawn_;
};
