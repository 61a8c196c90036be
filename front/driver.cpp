#include <cstdio>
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

std::string image_root(char drive) { return std::string(1, drive) + ":\\IMAGE\\"; }

int run_batch(const Batch& batch) {
  int status = 0;
  for (const char* pattern : kFolderPatterns) status |= dec_illust(batch, pattern);
  status |= dec_fixed(batch);
  return status;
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

int dialogue(const Options& options) {
  con_text("Skyrune -PlayStation2-  Image Extractor v1.01\n");
  con_text(options.format == PictureFormat::Png ? "Pictures are written as PNG files into the current directory.\n"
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

  if (!prepare_output(options.output)) return 1;
  PictureFileSink sink({options.output, options.list, false, options.format, options.keep_alpha});
  Tally tally;
  const int status = run_batch({image_root(static_cast<char>(drive)), "", sink, tally});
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

int argument_mode(const Options& options) {
  con_init();
  if (!prepare_output(options.output)) return 1;
  PictureFileSink sink({options.output, options.list, true, options.format, options.keep_alpha});
  Tally tally;
  const auto letter = drive_letter_of(*options.source);
  const char drive = letter.value_or('x');
  const std::string label_root = letter ? "" : *options.source;
  run_batch({image_root(drive), label_root, sink, tally});

  const std::string folder = options.output.empty() ? "the current folder" : options.output;
  std::string summary = options.list ? plural(sink.kept(), "picture", "pictures") + " listed"
                                     : plural(sink.kept(), "picture", "pictures") + " written to " + folder;
  if (tally.archives_failed > 0) summary += "; " + plural(tally.archives_failed, "archive", "archives") + " failed";
  if (tally.patterns_missing > 0)
    summary += "; " + plural(tally.patterns_missing, "folder pattern", "folder patterns") + " found no archive";
  con_flush();
  const bool stdout_failed = con_failed();
  if (stdout_failed) con_error("cannot write standard output: the log is incomplete");
  con_error(summary);
  return (tally.archives_failed > 0 || tally.patterns_missing > 0 || stdout_failed) ? 1 : 0;
}

}  // namespace

std::string Batch::label_of(const std::string& drive_path) const {
  if (label_root.empty()) return drive_path;
  std::string label = label_root;
  if (!label.empty() && label.back() != '/' && label.back() != '\\') label += host_separator();
  for (size_t i = 3; i < drive_path.size(); ++i) label += drive_path[i] == '\\' ? host_separator() : drive_path[i];
  return label;
}

int dec_illust(const Batch& batch, const std::string& pattern) {
  std::string path = batch.root + "ILLUST\\" + pattern;
  std::vector<DirMatch> matches;
  if (!host_find(path, matches)) {
    ++batch.tally.patterns_missing;
    return errormes(kNoFileExists, nullptr);
  }

  char dir[256];
  if (split_path(path.c_str(), dir, nullptr, nullptr) == kOk) path = dir;

  for (const DirMatch& match : matches) {
    const std::string archive = path + match.name;
    const int r = dec_svr(
        {archive, match.name, batch.label_of(archive), match.size != 0 ? match.size : kDefaultReadLimit, std::nullopt},
        batch.sink);
    const bool failed = errormes(r, "dec_svr") != kOk;
    if (failed) ++batch.tally.archives_failed;
    con_text(failed ? "Failure > " : "Success > ");
    con_name(match.name);
    con_bytes("\n\n");
  }
  return kOk;
}

int dec_fixed(const Batch& batch) {
  for (const FixedArchive& archive : kFixedArchives) {
    const std::string path = batch.root + archive.name;
    const int r = dec_svr({path, archive.name, batch.label_of(path), kDefaultReadLimit, archive.group}, batch.sink);
    if (errormes(r, "dec_svr") != kOk) ++batch.tally.archives_failed;
  }
  return kOk;
}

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
  if (options.source) return argument_mode(options);
  con_init();
  return dialogue(options);
}
