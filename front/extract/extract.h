// skyrune-extract: the command line, the classic dialogue and argument mode.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front/front.h"

// What a picture does to one of the same name written earlier in the run:
// replace it (with a warning), take the next free NAME~2.bmp, NAME~3.bmp, ...,
// or give way to it.
enum class Collisions { Replace, Number, Skip };

// What the command line asks for.
struct Options {
  enum class Action { Extract, Help, Version, Completion } action = Action::Extract;
  std::optional<std::string> source;  // none: the classic dialogue asks for the drive
  OutputSettings output;              // folder, list, format and alpha; explain is set by the mode
  unsigned jobs = 0;                  // worker threads; 0: the number of cores, at most 8
  bool quiet = false;                 // no done, Success or blank lines
  bool silent = false;                // nothing but the reasons of failures, on standard error
  // The progress line on a terminal standard error: Auto draws it unless
  // --json or --silent is given.
  enum class Progress { Auto, On, Off } progress = Progress::Auto;
  bool no_clobber = false;  // a picture whose file was there before the run is kept
  bool long_list = false;   // --list with a line of columns per picture
  bool json = false;        // JSON Lines on standard output instead of the log
  std::string manifest;     // the same JSON Lines into this file; empty: none
  Collisions collisions = Collisions::Replace;
  std::vector<std::string> include, exclude;  // globs on archive paths (with a '/') or picture names
  std::optional<std::string> gallery;         // the contact sheet's path; empty: index.html in the folder
};

// Parses the arguments after the program name. An empty answer is success;
// otherwise it is the one line that says what is wrong.
std::string parse_options(const std::vector<std::string>& args, Options& options);

// The usage text of --help, and the bash completion made from the options.
std::string usage_text();
std::string completion_text();

// True when text matches glob: '*' stands for any run of characters but
// '/', '?' for one; letters match in either case.
bool glob_matches(std::string_view glob, std::string_view text);

// The --include and --exclude globs, split by what they choose: with a '/'
// (or a '\\', taken as one) archives by their disc path, without one pictures
// by their file name. Each include remembers whether it matched anything;
// keeps_picture may be called from any thread.
struct Filters {
  explicit Filters(const Options& options);
  bool keeps_archive(const std::string& disc_path) const;
  bool keeps_picture(const std::string& name) const;
  bool picks_pictures() const;
  // The --include patterns, as given, that matched no archive or picture.
  std::vector<std::string> unmatched_includes() const;
  std::vector<std::string> include_archives, exclude_archives, include_pictures, exclude_pictures;

 private:
  std::vector<std::string> given_archives_, given_pictures_;  // the includes as written
  mutable std::mutex mutex_;
  mutable std::vector<bool> archive_matched_, picture_matched_;
};
// Removes from the plan the archives the filters leave out; how many.
uint32_t leave_out_archives(BatchPlan& plan, const Filters& filters);

// The whole program: the dialogue (no SOURCE) or argument mode; the exit
// status.
int extractor_main(const std::vector<std::string>& args);
