/*
 * Runs the extractor from its arguments to its exit status, either through a prompt for a drive
 * letter or on a source given as an argument. extractor_main answers help and version itself and
 * otherwise picks argument_mode or dialogue; both prepare the output folder, open the disc once
 * and call run_batch. That runs the folder passes and then the fixed pass on this thread, or hands
 * the batch to workers. The passes count failures in a shared Tally, from which argument_mode
 * makes its summary and exit status.
 */
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "front/front.h"
#include "host/host.h"
#include "report/messages.h"

namespace {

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

constexpr const char* kFolderPatterns[] = {
    "I??.BIN",
    "I19\\I????.BIN",
    "I20\\I????.BIN",
    "I21\\I????.BIN",
};

// Takes an int so that EOF can be passed in; it lies in neither range, and dialogue then treats it
// as a wrong letter.
bool is_ascii_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the drive character and discards the rest of its line.
int read_drive_character() {
  // If the first character is already the newline, nothing is left to discard, and reading on
  // would wait for another line.
  const int c = con_getchar();
  if (c != '\n' && c != EOF) {
    int rest = c;
    while (rest != '\n' && rest != EOF) rest = con_getchar();
  }
  return c;
}

// 'd' gives "d:\IMAGE\". Batch::label_of relies on the drive part being exactly three characters.
std::string image_root(char drive) { return std::string(1, drive) + ":\\IMAGE\\"; }

// The whole batch, on one thread or on a pool of workers; the same lines and
// files either way.
int run_batch(const Drive* drive, const std::string& root, const std::string& label_root,
              const OutputSettings& settings, unsigned jobs, Tally& tally) {
  // Batch refers to the sink and the tally, so both must outlive it.
  PictureFileSink sink(settings);
  const Batch batch{drive, root, label_root, sink, tally};
  if (jobs > 1) return run_batch_on_workers(batch, settings, jobs);
  int status = 0;
  for (const char* pattern : kFolderPatterns) status |= dec_illust(batch, pattern);
  status |= dec_fixed(batch);
  // The passes do not count pictures; the sink does, and its count is complete once both passes
  // are over.
  tally.pictures = sink.kept();
  return status;
}

// 0 means that no number was given. hardware_concurrency may also answer 0, which the clamp raises
// to 1.
unsigned jobs_of(const Options& options) {
  if (options.jobs != 0) return options.jobs;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Makes the output folder and clears what an interrupted run left there;
// false (with the reason on standard error) when it cannot be made.
bool prepare_output(const std::string& folder) {
  host_guard_signals();
  std::string why;
  // An empty folder stands for the current one, which need not be made.
  if (!folder.empty() && !host_make_folders(folder, why)) {
    con_error("cannot make the output folder " + folder + ": " + why);
    return false;
  }
  // Comes before the batch starts, while no file of this run is in the folder yet.
  host_remove_partials(folder);
  return true;
}

// Where and how the pictures are kept; explain: failed writes also get their
// reason on standard error.
OutputSettings settings_of(const Options& options, bool explain) {
  // The values are matched by position, so their order must follow the members of OutputSettings.
  return {options.output, options.list, explain, options.format, options.keep_alpha, options.png_optimize};
}

// Returns -1 for a wrong letter, 1 when the output folder cannot be made, else the status of the
// batch. It expects con_init to have been called.
int dialogue(const Options& options) {
  con_text("Skyrune -PlayStation2-  Image Extractor v1.01\n");
  con_text(options.format == PictureFormat::Png ? "Pictures are written as PNG files into the current directory.\n"
                                                : "Pictures are written as BMP files into the current directory.\n");
  con_text("\n");
  con_text(msg::kPrompt);
  con_text("drive letter >");
  // The prompt does not end in a newline, so it is flushed before the program waits for input.
  con_flush();

  const int drive = read_drive_character();
  con_text("\n");
  if (!is_ascii_letter(drive)) {
    errormes(kDriveInvalid, nullptr);
    con_flush();
    return -1;
  }

  if (!prepare_output(options.output)) return 1;
  Tally tally;
  // Resolved once: a drive that is an image is opened once per run.
  const auto disc = host_drive(static_cast<char>(drive));
  // The empty label root makes the labels plain drive paths. disc has to live until the batch is
  // done, because the batch holds a bare pointer to it.
  const int status = run_batch(disc.get(), image_root(static_cast<char>(drive)), "", settings_of(options, false),
                               jobs_of(options), tally);
  con_flush();
  return status;
}

// A SOURCE of one letter, or a letter and a colon, names a drive.
std::optional<char> drive_letter_of(const std::string& source) {
  if ((source.size() == 1 || (source.size() == 2 && source[1] == ':')) && is_ascii_letter(source[0])) return source[0];
  return std::nullopt;
}

std::string plural(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The exit status comes from the tally and from standard output, not from what run_batch returns:
// 0 needs no failed archive, no missing pattern and a complete log.
int argument_mode(const Options& options) {
  con_init();
  if (!prepare_output(options.output)) return 1;
  Tally tally;
  const auto letter = drive_letter_of(*options.source);
  // For a source that is not a drive, 'x' merely fills the drive part of the root; label_of cuts
  // it off and puts the source in its place.
  const char drive = letter.value_or('x');
  const std::string label_root = letter ? "" : *options.source;
  const auto disc = letter ? host_drive(drive) : host_drive_at(*options.source);
  // The run goes on after this message: the batch gets a null drive, and the summary is still
  // printed.
  if (!disc) con_error(letter ? host_explain_no_drive(drive) : host_explain_no_source(*options.source));
  run_batch(disc.get(), image_root(drive), label_root, settings_of(options, true), jobs_of(options), tally);
  // True when all four patterns are missing and the failures number the four fixed archives. With
  // no pattern matched, no folder archive can be among those failures.
  const bool nothing_found = tally.patterns_missing == folder_patterns().size() && tally.pictures == 0 &&
                             tally.archives_failed == fixed_archive_count();
  // Without a disc the reason has been given above, so this line is left out.
  if (disc && nothing_found) con_error(*options.source + " holds none of the game disc's image archives");

  const std::string folder = options.output.empty() ? "the current folder" : options.output;
  std::string summary = options.list ? plural(tally.pictures, "picture", "pictures") + " listed"
                                     : plural(tally.pictures, "picture", "pictures") + " written to " + folder;
  if (tally.archives_failed > 0) summary += "; " + plural(tally.archives_failed, "archive", "archives") + " failed";
  if (tally.patterns_missing > 0)
    summary += "; " + plural(tally.patterns_missing, "folder pattern", "folder patterns") + " found no archive";
  // The flush comes before con_failed, so that an error in writing the last lines is seen too, and
  // before the summary, so that the summary follows the log.
  con_flush();
  const bool stdout_failed = con_failed();
  if (stdout_failed) con_error("cannot write standard output: the log is incomplete");
  con_error(summary);
  return (tally.archives_failed > 0 || tally.patterns_missing > 0 || stdout_failed) ? 1 : 0;
}

}  // namespace

// An empty label root leaves the drive path as it is. Else, with the root "/mnt/disc" and '/' as
// separator, "x:\IMAGE\OPT.BIN" becomes "/mnt/disc/IMAGE/OPT.BIN".
std::string Batch::label_of(const std::string& drive_path) const {
  if (label_root.empty()) return drive_path;
  std::string label = label_root;
  if (!label.empty() && label.back() != '/' && label.back() != '\\') label += host_separator();
  // Starts at 3 to skip the drive part, "x:\".
  for (size_t i = 3; i < drive_path.size(); ++i) label += drive_path[i] == '\\' ? host_separator() : drive_path[i];
  return label;
}

const std::vector<std::string>& folder_patterns() {
  static const std::vector<std::string> patterns(std::begin(kFolderPatterns), std::end(kFolderPatterns));
  return patterns;
}

// False means that the search failed, and archives is then unchanged; otherwise the matches are
// appended in the order found.
bool list_folder_pass(const Batch& batch, const std::string& pattern, std::vector<ArchiveRef>& archives) {
  std::string path = batch.root + "ILLUST\\" + pattern;
  std::vector<DirMatch> matches;
  if (!host_find(batch.drive, path, matches)) return false;

  char dir[256];
  if (split_path(path.c_str(), dir, nullptr, nullptr) == kOk) path = dir;
  for (const DirMatch& match : matches) {
    const std::string archive = path + match.name;
    // A match of size 0 is read up to kDefaultReadLimit, and folder archives carry no group.
    archives.push_back({archive, match.name, batch.label_of(archive), match.size != 0 ? match.size : kDefaultReadLimit,
                        std::nullopt, batch.drive});
  }
  return true;
}

size_t fixed_archive_count() { return std::size(kFixedArchives); }

// Lists the archives without searching the drive, so the result has all of them even when some are
// absent.
std::vector<ArchiveRef> fixed_archives(const Batch& batch) {
  std::vector<ArchiveRef> archives;
  for (const FixedArchive& archive : kFixedArchives) {
    const std::string path = batch.root + archive.name;
    archives.push_back({path, archive.name, batch.label_of(path), kDefaultReadLimit, archive.group, batch.drive});
  }
  return archives;
}

int report_missing_pattern(const Batch& batch) {
  ++batch.tally.patterns_missing;
  return errormes(kNoFileExists, nullptr);
}

// errormes runs first, so what it reports comes before the Success or Failure line, which folder
// archives alone get.
void report_archive(const Batch& batch, const ArchiveRef& archive, bool folder_pass, int result) {
  const bool failed = errormes(result, "dec_svr") != kOk;
  if (failed) ++batch.tally.archives_failed;
  if (!folder_pass) return;
  con_text(failed ? "Failure > " : "Success > ");
  con_name(archive.file);
  con_bytes("\n\n");
}

// A failed archive does not show in the result, just in the tally; a missing pattern returns what
// errormes answers.
int dec_illust(const Batch& batch, const std::string& pattern) {
  std::vector<ArchiveRef> archives;
  if (!list_folder_pass(batch, pattern, archives)) return report_missing_pattern(batch);
  for (const ArchiveRef& archive : archives) report_archive(batch, archive, true, dec_svr(archive, batch.sink));
  return kOk;
}

int dec_fixed(const Batch& batch) {
  for (const ArchiveRef& archive : fixed_archives(batch))
    report_archive(batch, archive, false, dec_svr(archive, batch.sink));
  return kOk;
}

// Returns 2 for a wrong command line. Help and version are answered before con_init.
int extractor_main(const std::vector<std::string>& args) {
  Options options;
  const std::string error = parse_options(args, options);
  if (!error.empty()) {
    con_error("skyrune-extract: " + error);
    con_error("Try 'skyrune-extract --help' for more information.");
    return 2;
  }
  if (options.action == Options::Action::Help) {
    con_bytes(usage_text());
    return con_failed() ? 1 : 0;
  }
  if (options.action == Options::Action::Version) {
    con_bytes(version_text());
    return con_failed() ? 1 : 0;
  }
  // argument_mode calls con_init itself, while dialogue leaves it to the line below.
  if (options.source) return argument_mode(options);
  con_init();
  return dialogue(options);
}
