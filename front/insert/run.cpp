// skyrune-insert: the command line, the run, its lines and its exit status.
#include <algorithm>
#include <cstdio>

#include "front/command_line.h"
#include "front/insert/insert.h"
#include "front/json_lines.h"
#include "host/files.h"
#include "host/host.h"
#include "pixel/quantise.h"

namespace {

// Two decimals, so 3.14159 gives "3.14". snprintf cuts a longer text to fit the buffer instead of
// running past it.
std::string fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The counts follow only a changed file and the reason only a refused one, so an unchanged file's
// line ends at its name. With 12 pixels and 1 palette entry changed, the line ends in "(12 pixels,
// 1 palette entry)". The newline is part of the returned text.
std::string line_of(const PictureOutcome& o) {
  std::string line = std::string(verdict_word(o.result.verdict)) + " > " + o.file;
  if (o.result.verdict == PutBackResult::Verdict::Changed)
    line += " (" + plural(o.result.pixels_changed, "pixel", "pixels") + ", " +
            plural(o.result.palette_entries_changed, "palette entry", "palette entries") + ")";
  if (o.result.verdict == PutBackResult::Verdict::Refused) line += ": " + o.result.reason;
  return line + "\n";
}

// The picture a file stands for, named as the file: "DEMO05.png" for the
// file DEMO05.png of the picture DEMO05.bmp.
std::string picture_as_file(const PictureOutcome& o) {
  // A file that matched no picture of the disc has an empty picture name, and it stays empty here.
  if (o.picture.empty()) return {};
  const size_t dot = o.file.rfind('.'), picture_dot = o.picture.rfind('.');
  return o.picture.substr(0, picture_dot) + (dot == std::string::npos ? "" : o.file.substr(dot));
}

// Returns 2 when the options, the target, PICTURES or the manifest are refused, 1 when the disc
// cannot be opened, a picture is refused or the writing fails, and 0 otherwise. The returns of 2
// all come before a writer exists, so a new check of that kind belongs above the writer.
int run(const InsertOptions& options) {
  con_init();
  // The extractor's failures in plain English, for the reasons of refusals.
  report_in_english(true);
  // SIGINT and SIGTERM remove the temporary files being written.
  host_guard_signals();
  // Refused before anything is read or written: each picture needing a new
  // palette would be refused, and PATCHED would be SOURCE unchanged.
  if (options.palette == PaletteChoice::New) {
    const std::string why = quantiser_unavailable();
    if (!why.empty()) {
      con_error("--palette new cannot be used: " + why + " (--palette keep maps the pictures onto their palettes)");
      return 2;
    }
  }
  // What a letter leads to is the SOURCE that is copied.
  const auto letter = drive_letter_of(options.source);
  std::string source_path = options.source;
  if (const auto path = letter ? letter_host_path(*letter) : std::nullopt) source_path = *path;
  // A patch path takes precedence over -o. If both are empty, the checks on the target are passed
  // over.
  const std::string& target = options.patch.empty() ? options.output : options.patch;
  if (!target.empty()) {
    // This check runs under --check and --force too. Only the test for an existing target is
    // lifted by them.
    const std::string why = refuse_output(source_path, target);
    if (!why.empty()) {
      con_error(why);
      return 2;
    }
    if (!options.check && !options.force && host_exists(target)) {
      con_error((options.patch.empty() ? "PATCHED " : "FILE ") + target + " already exists (--force replaces it)");
      return 2;
    }
  }
  // Tested on the resolved path, so a drive letter that leads to a folder is refused as well.
  if (!options.patch.empty() && host_is_folder(source_path)) {
    con_error("--patch is for an image SOURCE; for the folder " + options.source +
              ", -o PATCHED already writes only the changed archives");
    return 2;
  }
  if (!host_is_folder(options.pictures)) {
    con_error("PICTURES " + options.pictures + " is not a folder");
    return 2;
  }
  // The batch and the writer refer to *disc without owning it, so it has to stay open until the
  // run is over.
  const auto disc = letter ? open_letter(*letter) : open_source(options.source);
  if (!disc) {
    con_error(letter ? explain_no_letter(*letter) : explain_no_source(options.source));
    return 1;
  }
  Tally tally;
  const Batch batch{*disc, letter, letter ? "" : options.source, tally};
  std::map<std::string, std::string> manifest;
  if (!options.manifest.empty()) {
    const std::string why = read_manifest(options.manifest, manifest);
    if (!why.empty()) {
      con_error(why);
      return 2;
    }
  }
  // Everything refused before here writes nothing; from here the changed
  // archives are written as the walk finishes each, into temporaries that
  // are put in place only once the run is through.
  DeltaSizes sizes;
  // The writer stays null under --check, and that is how match_pictures is told to write nothing.
  // A delta writer keeps a reference to sizes, which is therefore declared first and outlives it.
  std::unique_ptr<PatchWriter> writer;
  if (!options.check)
    writer = options.patch.empty() ? patched_writer(*disc, source_path, options.output)
                                   : delta_writer(*disc, source_path, options.patch, sizes);
  // A jobs value of 0 stands for default_jobs(). The manifest goes in as a null pointer when none
  // was named, which keeps that case apart from a manifest that lists no pictures.
  InsertRun result = match_pictures(batch, plan_batch(batch), options.pictures, options.palette,
                                    options.jobs != 0 ? options.jobs : default_jobs(), writer.get(),
                                    options.manifest.empty() ? nullptr : &manifest, options.recursive);
  // Skipped subfolders are only reported. They do not change the exit status.
  if (!result.skipped_folders.empty()) {
    std::string names;
    for (const std::string& f : result.skipped_folders) names += (names.empty() ? "" : ", ") + f;
    con_error("the subfolders of " + options.pictures + " are not read (-r takes them): " + names);
  }

  // Indexed by the number of the verdict. The summary reads 0 as unchanged, 1 as changed and 2 as
  // refused, so the order of the enumerators matters, and a fourth verdict would need a larger
  // array.
  uint32_t counts[3] = {};
  for (const PictureOutcome& o : result.outcomes) {
    ++counts[static_cast<int>(o.result.verdict)];
    // JSON output has a line for every file even with --quiet. In plain output --quiet leaves only
    // the refusals.
    if (options.json)
      con_bytes(file_line(o.file, picture_as_file(o), o.archive_path, o.result));
    else if (!options.quiet || o.result.verdict == PutBackResult::Verdict::Refused)
      con_bytes(line_of(o));
    // Warnings and the colour distances go through con_error whatever --json and --quiet say.
    if (!o.warning.empty()) con_error(o.warning);
    if (o.result.error)
      con_error(o.file + ": colours mapped to the palette: " + plural(o.result.error->pixels, "pixel", "pixels") +
                " not in it; distance largest " + fixed(o.result.error->largest) + ", mean " +
                fixed(o.result.error->mean));
  }
  std::string written;
  bool write_failed = false;
  if (writer) {
    // finish() puts the output in place or returns the reason it could not. It is called even when
    // pictures were refused, so the changes that did succeed are still written. After a failure
    // written stays empty, and the summary names no output.
    const std::string why = writer->finish();
    if (why.empty()) {
      written = target;
    } else {
      con_error(why);
      write_failed = true;
    }
  }
  // With 3 files changed and 1 refused the output is written and the status is still 1.
  const int status = (counts[2] > 0 || write_failed) ? 1 : 0;
  if (options.json) con_bytes(insert_summary_line(counts, written, status));
  con_flush();
  std::string summary = plural(result.outcomes.size(), "picture file", "picture files") + ": " +
                        std::to_string(counts[0]) + " unchanged, " + std::to_string(counts[1]) + " changed, " +
                        std::to_string(counts[2]) + " refused; ";
  summary += options.check     ? "nothing written (--check)"
             : written.empty() ? "nothing written"
                               : plural(result.archives_changed, "archive", "archives") + " changed in " + written;
  // The delta writer fills sizes only at the end of a successful finish(), so they are read only
  // once written is set.
  if (!written.empty() && !options.patch.empty())
    summary += " (a patch of " + plural(sizes.delta, "byte", "bytes") + " for an image of " +
               plural(sizes.image, "byte", "bytes") + ")";
  con_error(summary);
  // con_failed() is asked last, after the summary has been sent, and can turn a status of 0 into
  // 1.
  return (status != 0 || con_failed()) ? 1 : 0;
}

}  // namespace

int inserter_main(const std::vector<std::string>& args) {
  con_set_program("skyrune-insert");
  InsertOptions options;
  // The error is looked at before the action, so options from a failed parse are never acted on.
  const std::string error = parse_insert_options(args, options);
  if (!error.empty()) return refuse_command_line("skyrune-insert", error);
  switch (options.action) {
    case InsertOptions::Action::Help:
      return print_asked_text(insert_usage_text());
    case InsertOptions::Action::Completion:
      return print_asked_text(insert_completion_text());
    case InsertOptions::Action::Version:
      return print_asked_text(version_text("skyrune-insert"));
    case InsertOptions::Action::Insert:
      // Only Insert leaves the switch. The other actions return after printing their text.
      break;
  }
  return run(options);
}
