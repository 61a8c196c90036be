#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "front/command_line.h"
#include "front/extract/extract.h"
#include "front/extract/gallery.h"
#include "front/extract/long_list.h"
#include "front/extract/run_log.h"
#include "front/json_lines.h"
#include "host/files.h"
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
  const int status = run_plan_reading_ahead(batch, plan, sink);
  batch.tally.pictures = sink.kept();
  return status;
}

unsigned jobs_of(const Options& options) { return options.jobs != 0 ? options.jobs : default_jobs(); }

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

// Whether a file can be made in the folder: a read-only drive or folder is
// named once, not in a line per picture.
bool output_writable(const std::string& folder) {
  std::string why;
  if (host_create_output(folder, "skyrune-write-test", why)) return true;  // the unfinished file goes with it
  con_error("cannot write into the output folder " + (folder.empty() ? std::string(".") : folder) + ": " + why);
  return false;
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
  con_text(options.output.format == PictureFormat::Png
               ? "Pictures are written as PNG files into the current directory.\n"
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
  // A letter that leads nowhere gets one English line; a mapped one that
  // does not open keeps the classic messages alone.
  if (!disc) {
    const std::string why = explain_no_letter(static_cast<char>(drive));
    if (why.find("not mapped") != std::string::npos)
      con_error(why + "; the disc's folder, image or device can also be given as SOURCE: skyrune-extract SOURCE");
  }
  const Batch batch{disc ? *disc : no_disc(), static_cast<char>(drive), "", tally};
  const int status = run_plan(batch, plan_batch(batch), settings_of(options, false), jobs_of(options));
  con_flush();
  return status;
}

// The lines of the text log that -q, -s, --json and --long leave out; null:
// none.
std::function<bool(std::string_view)> kept_lines(const Options& options) {
  if (options.json || options.silent) return [](std::string_view) { return false; };
  const bool long_list = options.long_list && options.output.list;
  if (!options.quiet && !long_list) return nullptr;
  return [long_list](std::string_view line) {
    if (long_list && line.starts_with("list > ")) return false;
    return !line.empty() && !line.starts_with("done > ") && !line.starts_with("Success > ");
  };
}

std::string summary_of(const Options& options, const Tally& tally, uint32_t left_out) {
  const std::string folder = options.output.folder.empty() ? "the current folder" : options.output.folder;
  std::string summary = options.output.list ? plural(tally.pictures, "picture", "pictures") + " listed"
                                            : plural(tally.pictures, "picture", "pictures") + " written to " + folder;
  if (tally.kept > 0) summary += "; " + plural(tally.kept, "file", "files") + " kept as they were";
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
    file = host_open_for_writing(path);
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

bool exists_on(const Drive& drive, const DiscPath& folder, const std::string& name) {
  std::vector<DirMatch> matches;
  return find_on(drive, folder, name, matches);
}

// Whether the drive holds any archive of the plan.
bool holds_an_archive(const Drive& drive, const BatchPlan& plan) {
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::FolderArchive) return true;
    if (step.kind == PlanStep::Kind::FixedArchive && exists_on(drive, {"IMAGE"}, step.archive.file)) return true;
  }
  return false;
}

// The one line for a SOURCE that is not the disc.
std::string not_the_disc(const Drive& drive, const std::string& source) {
  std::string line = source +
                     " holds none of the game disc's image archives (looked for IMAGE/ILLUST/I??.BIN, "
                     "IMAGE/ILLUST/I19-I21/I????.BIN and IMAGE/OPT.BIN, PB.BIN, T00.BIN, STF.BIN)";
  if (exists_on(drive, {}, "ILLUST") || exists_on(drive, {}, "OPT.BIN") || exists_on(drive, {}, "STF.BIN"))
    line += "; it looks like the disc's own IMAGE folder: give the folder above it";
  return line;
}

bool progress_wanted(const Options& options) {
  if (options.progress == Options::Progress::Off || !con_error_is_terminal()) return false;
  return options.progress == Options::Progress::On || (!options.json && !options.silent);
}

// Warns of each -I pattern that matched nothing; true when one did not.
bool warn_unmatched(const Filters& filters) {
  const std::vector<std::string> unmatched = filters.unmatched_includes();
  for (const std::string& pattern : unmatched) con_error("-I '" + pattern + "' matched no archive or picture");
  return !unmatched.empty();
}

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
  Tally tally;
  Batch batch{*disc, letter, letter ? "" : *options.source, tally};
  BatchPlan plan = plan_batch(batch);
  if (!holds_an_archive(*disc, plan) && disc->unreadable_folders().empty()) {
    con_error(not_the_disc(*disc, *options.source));
    if (options.json) con_data(extract_summary_line(tally, options.output.list, 0, 0, 0, 1));
    return 1;
  }
  // A listing writes no file and makes no folder; it still clears what an
  // interrupted run left.
  if (options.output.list)
    host_remove_partials(options.output.folder);
  else if (!prepare_output(options.output.folder) || !output_writable(options.output.folder))
    return 1;
  Manifest manifest;
  if (!manifest.open(options.manifest)) return 1;
  const Filters filters(options);
  const uint32_t left_out = leave_out_archives(plan, filters);
  OutputSettings settings = settings_of(options, true);
  if (filters.picks_pictures())
    settings.leaves_out = [&filters](const std::string& name) { return !filters.keeps_picture(name); };
  RunLog log({options.collisions, options.json, manifest.file, progress_wanted(options), options.output.list,
              options.output.folder, options.no_clobber, !options.silent},
             plan);
  std::optional<Gallery> gallery = gallery_of(options);
  if (gallery) log.show_in(&*gallery);
  con_keep_lines(kept_lines(options));
  std::optional<LongList> long_list;
  if (options.long_list && options.output.list && !options.json && !options.silent) {
    long_list.emplace(log, plan, con_output_is_terminal());
    settings.measure = true;
  }
  settings.log = long_list ? static_cast<PictureLog*>(&*long_list) : &log;
  batch.log = &log;
  run_plan(batch, plan, settings, jobs_of(options));
  if (long_list) long_list->total();
  for (const UnreadableFolder& f : disc->unreadable_folders())
    con_error("cannot read the folder " + batch.label_of(f.folder) + ": " + f.reason);
  tally.kept = log.kept();
  const bool unmatched = warn_unmatched(filters);
  con_flush();
  const bool stdout_failed = con_failed();
  int status = (tally.archives_failed > 0 || tally.patterns_missing > 0 || unmatched || stdout_failed) ? 1 : 0;
  if (const std::string why = gallery ? gallery->write() : ""; !why.empty()) {
    con_error(why);
    status = 1;
  }
  log.summary(tally, left_out, status);
  if (!manifest.close(options.manifest)) status = 1;
  con_flush();
  if (stdout_failed || con_failed()) con_error("cannot write standard output: the log is incomplete");
  if (!options.silent) con_error(summary_of(options, tally, left_out));
  return stdout_failed || con_failed() ? 1 : status;
}

}  // namespace

int extractor_main(const std::vector<std::string>& args) {
  Options options;
  const std::string error = parse_options(args, options);
  if (!error.empty()) return refuse_command_line("skyrune-extract", error);
  switch (options.action) {
    case Options::Action::Help:
      return print_asked_text(usage_text());
    case Options::Action::Completion:
      return print_asked_text(completion_text());
    case Options::Action::Version:
      return print_asked_text(version_text("skyrune-extract"));
    case Options::Action::Extract:
      break;
  }
  if (options.source) return argument_mode(options);
  con_init();
  return dialogue(options);
}
