#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "front/command_line.h"
#include "front/extract/extract.h"
#include "front/extract/gallery.h"
#include "front/extract/run_log.h"
#include "host/host.h"
#include "report/messages.h"

namespace {

bool is_ascii_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the drive character and discards the rest of its line.
int read_drive_character() {
  const int c = con_getchar();
  if (c != '\n' && c != EOF) {
    int rest = c;
    while (rest != '\n' && rest != EOF) rest = con_getchar();
  }
  return c;
}

// The plan of a batch, on one thread or on a pool of workers; the same lines
// and files either way.
int run_plan(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings, unsigned jobs) {
  if (jobs > 1) return run_plan_on_workers(batch, plan, settings, jobs);
  PictureFileSink sink(settings);
  const int status = run_plan_inline(batch, plan, sink);
  batch.tally.pictures = sink.kept();
  return status;
}

unsigned jobs_of(const Options& options) {
  return options.jobs != 0 ? options.jobs : default_jobs();
}

// Makes the output folder and clears what an interrupted run left there;
// false (with the reason on standard error) when it cannot be made.
bool prepare_output(const std::string& folder) {
  host_guard_signals();
  std::string why;
  if (!folder.empty() && !host_make_folders(folder, why)) {
    con_error("cannot make the output folder " + folder + ": " + why);
    return false;
  }
  host_remove_partials(folder);
  return true;
}

// Where and how the pictures are kept; explain: failed writes also get their
// reason on standard error.
OutputSettings settings_of(const Options& options, bool explain) {
  OutputSettings settings = options.output;
  settings.explain = explain;
  return settings;
}

int dialogue(const Options& options) {
  con_text("Skyrune -PlayStation2-  Image Extractor v1.01\n");
  con_text(options.output.format == PictureFormat::Png ? "Pictures are written as PNG files into the current directory.\n"
                                                : "Pictures are written as BMP files into the current directory.\n");
  con_text("\n");
  con_text(msg::kPrompt);
  con_text("drive letter >");
  con_flush();

  const int drive = read_drive_character();
  con_text("\n");
  if (!is_ascii_letter(drive)) {
    errormes(kDriveInvalid, nullptr);
    con_flush();
    return -1;
  }

  if (!prepare_output(options.output.folder)) return 1;
  Tally tally;
  // Resolved once: a drive that is an image is opened once per run.
  const auto disc = open_letter(static_cast<char>(drive));
  const Batch batch{disc ? *disc : no_disc(), static_cast<char>(drive), "", tally};
  const int status = run_plan(batch, plan_batch(batch), settings_of(options, false), jobs_of(options));
  con_flush();
  return status;
}

// The lines of the text log that -q and --json leave out; null: none.
std::function<bool(std::string_view)> kept_lines(const Options& options) {
  if (options.json) return [](std::string_view) { return false; };
  if (!options.quiet) return nullptr;
  return [](std::string_view line) {
    return !line.empty() && !line.starts_with("done > ") && !line.starts_with("Success > ");
  };
}

std::string summary_of(const Options& options, const Tally& tally, uint32_t left_out) {
  const std::string folder = options.output.folder.empty() ? "the current folder" : options.output.folder;
  std::string summary = options.output.list ? plural(tally.pictures, "picture", "pictures") + " listed"
                                            : plural(tally.pictures, "picture", "pictures") + " written to " + folder;
  if (tally.archives_failed > 0) summary += "; " + plural(tally.archives_failed, "archive", "archives") + " failed";
  if (tally.patterns_missing > 0)
    summary += "; " + plural(tally.patterns_missing, "folder pattern", "folder patterns") + " found no archive";
  if (left_out > 0) summary += "; " + plural(left_out, "archive", "archives") + " left out";
  return summary;
}

// The --manifest file, open for the run.
struct Manifest {
  std::FILE* file = nullptr;
  ~Manifest() {
    if (file) std::fclose(file);
  }
  // False (with the reason on standard error) when it cannot be made.
  bool open(const std::string& path) {
    if (path.empty()) return true;
    file = std::fopen(path.c_str(), "wb");
    if (!file) con_error("cannot write the manifest " + path + ": " + std::strerror(errno));
    return file != nullptr;
  }
  // False (with the reason) when its lines did not all reach it.
  bool close(const std::string& path) {
    if (!file) return true;
    const bool ok = std::ferror(file) == 0 && std::fclose(file) == 0;
    file = nullptr;
    if (!ok) con_error("cannot write the manifest " + path + ": " + std::strerror(errno));
    return ok;
  }
};

std::optional<Gallery> gallery_of(const Options& options) {
  if (!options.gallery) return std::nullopt;
  const std::string page =
      options.gallery->empty() ? host_output_path(options.output.folder, "index.html") : *options.gallery;
  return Gallery("Pictures of " + *options.source, page, options.output.folder);
}

int argument_mode(const Options& options) {
  con_init();
  report_in_english(true);
  const auto letter = drive_letter_of(*options.source);
  const auto disc = letter ? open_letter(*letter) : open_source(*options.source);
  if (!disc) {
    con_error(letter ? explain_no_letter(*letter) : explain_no_source(*options.source));
    return 1;
  }
  Manifest manifest;
  if (!manifest.open(options.manifest)) return 1;
  // A listing writes no file and makes no folder; it still clears what an
  // interrupted run left.
  if (options.output.list)
    host_remove_partials(options.output.folder);
  else if (!prepare_output(options.output.folder))
    return 1;
  Tally tally;
  Batch batch{*disc, letter, letter ? "" : *options.source, tally};
  BatchPlan plan = plan_batch(batch);
  const Filters filters(options);
  const uint32_t left_out = leave_out_archives(plan, filters);
  OutputSettings settings = settings_of(options, true);
  if (filters.picks_pictures())
    settings.leaves_out = [&filters](const std::string& name) { return !filters.keeps_picture(name); };
  const bool progress = options.progress && !options.quiet && con_error_is_terminal();
  RunLog log({options.collisions, options.json, manifest.file, progress, options.output.list, options.output.folder},
             plan);
  settings.log = &log;
  batch.log = &log;
  std::optional<Gallery> gallery = gallery_of(options);
  if (gallery) log.show_in(&*gallery);
  con_keep_lines(kept_lines(options));
  run_plan(batch, plan, settings, jobs_of(options));
  for (const UnreadableFolder& f : disc->unreadable_folders())
    con_error("cannot read the folder " + batch.label_of(f.folder) + ": " + f.reason);
  const bool nothing_found = tally.patterns_missing == folder_patterns().size() && tally.pictures == 0 &&
                             tally.archives_failed == fixed_archive_count() && left_out == 0;
  con_flush();
  const bool stdout_failed = con_failed();
  int status = (tally.archives_failed > 0 || tally.patterns_missing > 0 || stdout_failed) ? 1 : 0;
  if (const std::string why = gallery ? gallery->write() : ""; !why.empty()) {
    con_error(why);
    status = 1;
  }
  log.summary(tally, left_out, status);
  if (!manifest.close(options.manifest)) status = 1;
  con_flush();
  if (nothing_found) con_error(*options.source + " holds none of the game disc's image archives");
  if (stdout_failed || con_failed()) con_error("cannot write standard output: the log is incomplete");
  con_error(summary_of(options, tally, left_out));
  return stdout_failed || con_failed() ? 1 : status;
}

}  // namespace

int extractor_main(const std::vector<std::string>& args) {
  Options options;
  const std::string error = parse_options(args, options);
  if (!error.empty()) {
    con_error(error);
    con_error("Try 'skyrune-extract --help' for more information.");
    return 2;
  }
  if (options.action == Options::Action::Help) {
    con_bytes(usage_text());
    return con_failed() ? 1 : 0;
  }
  if (options.action == Options::Action::Version) {
    con_bytes(version_text("skyrune-extract"));
    return con_failed() ? 1 : 0;
  }
  if (options.source) return argument_mode(options);
  con_init();
  return dialogue(options);
}
