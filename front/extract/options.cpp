// The extractor's command line: its rows of the option table.
#include "front/command_line.h"
#include "front/extract/extract.h"
#include "host/host.h"

namespace {

// A row holds the long name, the short letter or 0, what its value is called (nullptr for a plain
// switch, kOptionalValue where the value may be left out), the function that stores it, the help
// text and, for some, the values on offer. The function returns an empty string to accept the
// value, else the message that parse_options() hands back. Parsing, help and completion all read
// these rows, so a change here reaches all three.
const OptionRow<Options> kOptions[] = {
    {"output", 'o', "a folder",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       // An empty value, say from an unset shell variable, is refused here, as it would otherwise
       // pass for the default, the current folder.
       if (v.empty()) return "option '" + shown + "' needs a folder";
       o.output.folder = v;
       // The last argument is true for the paths the run writes to and false for SOURCE, which it
       // reads. The reason returned, if any, becomes the error of the whole command line.
       return refuse_path(shown, v, true);
     },
     "  -o, --output DIR  write the pictures into DIR, made when missing\n"
     "                    (default: the current folder)\n",
     "<folder>"},
    {"format", 'f', "a format",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
       // The comparison is exact, so "PNG" is an unknown format.
       if (v == "bmp") {
         o.output.format = PictureFormat::Bmp;
       } else if (v == "png") {
         o.output.format = PictureFormat::Png;
       } else {
         return "unknown format '" + v + "' (formats: bmp, png)";
       }
       return {};
     },
     "  -f, --format FMT  bmp (the default) or png: indexed PNG files named like\n"
     "                    the BMPs, with .png in place of .bmp\n",
     "bmp png"},
    {"alpha", 0, "keep or opaque",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
       if (v != "keep" && v != "opaque") return "unknown alpha '" + v + "' (keep or opaque)";
       // Anything but the two words has been refused above, so false can only mean opaque.
       o.output.keep_alpha = v == "keep";
       return {};
     },
     "      --alpha MODE  keep (the default): a PNG keeps the transparency of\n"
     "                    palettes stored with alpha; opaque: no transparency\n",
     "keep opaque"},
    {"png-optimize", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // This does not choose PNG: the format stays as --format or the default has it, in whatever
       // order the two options come.
       o.output.png_optimize = true;
       return {};
     },
     "      --png-optimize  smaller PNG files of the same colours, never larger\n"
     "                    than the default: unused and duplicate palette\n"
     "                    entries dropped and the fewest bits per pixel where\n"
     "                    that is smaller; the indices may then differ from\n"
     "                    the BMP's\n"},
    {"list", 'l', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.output.list = true;
       return {};
     },
     "  -l, --list        print what would be written, write no file; with -v,\n"
     "                    a line of columns per picture and a total\n"},
    {"long", 'v', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // Sets its own flag and leaves output.list alone, so -v without -l does not ask for a
       // listing.
       o.long_list = true;
       return {};
     },
     "  -v, --long        with --list: sides, bits per pixel, palette, alpha,\n"
     "                    transparency, tiles, archive and entries, and bytes of\n"
     "                    the file (of a PNG only with -f png)\n"},
    {"jobs", 'j', "a number",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       // take_jobs() both checks the text and fills o.jobs; its message is passed on unchanged.
       return take_jobs(v, shown, o.jobs);
     },
     "  -j, --jobs N      work on N threads (default: the number of cores, at most\n"
     "                    8); the output is the same for every N\n",
     "1 2 3 4 5 6 7 8"},
    {"quiet", 'q', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.quiet = true;
       return {};
     },
     "  -q, --quiet       print no done, Success or blank lines: only errors, and\n"
     "                    the summary on standard error\n"},
    {"silent", 's', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // Kept apart from quiet: neither option clears the other, so both flags can be set at once.
       o.silent = true;
       return {};
     },
     "  -s, --silent      print nothing but the reasons of failures, on standard\n"
     "                    error: no log, no progress line, no summary\n"},
    {"progress", 'p', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // --no-progress writes the same field, so of the two the one applied last decides.
       o.progress = Options::Progress::On;
       return {};
     },
     "  -p, --progress    show the progress line on a terminal standard error\n"
     "                    even with --json or --silent\n"},
    {"no-progress", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.progress = Options::Progress::Off;
       return {};
     },
     "      --no-progress show no progress line (shown by default when standard\n"
     "                    error is a terminal, and not with --json)\n"},
    {"no-clobber", 'n', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // This is about files from before the run only. Two pictures of the same run that share a
       // name are a matter for --collisions.
       o.no_clobber = true;
       return {};
     },
     "  -n, --no-clobber  keep every file that is there before the run: its\n"
     "                    picture is not written (\"kept > NAME\"); the default\n"
     "                    replaces it\n"},
    {"json", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // Independent of --manifest: with both, RunLog::emit() sends each line to both places.
       o.json = true;
       return {};
     },
     "      --json        print JSON Lines instead of the log: one object per\n"
     "                    picture, per archive, and a summary\n"},
    {"manifest", 0, "a file",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a file";
       o.manifest = v;
       return refuse_path(shown, v, true);
     },
     "      --manifest FILE  write the same JSON Lines into FILE\n", "<file>"},
    {"gallery", 0, kOptionalValue,
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       // Even an empty value makes the optional set, which is how a bare --gallery differs from
       // none at all. The empty path stands for index.html in the output folder, so there is
       // nothing for refuse_path() to judge.
       o.gallery = v;
       return v.empty() ? std::string() : refuse_path(shown, v, true);
     },
     "      --gallery[=FILE]  also write a contact sheet of the pictures written:\n"
     "                    one HTML page, index.html in the output folder or FILE\n"},
    {"collisions", 0, "a mode",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
       // RunLog::place() acts on the mode. When a second CUT.bmp comes up, replace gives it the
       // same name, number gives it CUT~2.bmp, and skip gives it no name.
       if (v == "replace") {
         o.collisions = Collisions::Replace;
       } else if (v == "number") {
         o.collisions = Collisions::Number;
       } else if (v == "skip") {
         o.collisions = Collisions::Skip;
       } else {
         return "unknown collisions mode '" + v + "' (replace, number or skip)";
       }
       return {};
     },
     "      --collisions MODE  when a picture has the name of one written earlier\n"
     "                    in the run: replace (the default; with a warning),\n"
     "                    number (NAME~2.bmp, NAME~3.bmp, ...) or skip (keep the\n"
     "                    first)\n",
     "replace number skip"},
    {"include", 'I', "a pattern",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a pattern";
       // Each use adds a pattern, where the options with a single value overwrite the earlier one.
       o.include.push_back(v);
       return {};
     },
     "  -I, --include GLOB  only the archives whose path on the disc matches GLOB\n"
     "                    when it holds a '/' (IMAGE/ILLUST/I19/*), else only the\n"
     "                    pictures whose file name matches it (CUT*); repeatable\n"},
    {"exclude", 'x', "a pattern",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a pattern";
       // Includes and excludes go to separate lists, so their order relative to each other on the
       // command line is not kept.
       o.exclude.push_back(v);
       return {};
     },
     "  -x, --exclude GLOB  leave out what GLOB matches, in the same way;\n"
     "                    repeatable; what is left out is neither read nor\n"
     "                    reported\n"},
    {"help", 'h', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // Help, version and completion share this one field, so the one applied last is carried
       // out. parse_options() makes its closing checks whatever the action is.
       o.action = Options::Action::Help;
       return {};
     },
     "  -h, --help        show this help and exit\n"},
    {"version", 'V', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.action = Options::Action::Version;
       return {};
     },
     "  -V, --version     show the version and the libraries used, and exit\n"},
    {"bash-completion", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.action = Options::Action::Completion;
       return {};
     },
     ""},
};

}  // namespace

// Takes the options through the table first, then checks what needs the operands or more than one
// option. Returns an empty string on success, else the first error found; options may then be
// partly filled and should not be used for a run.
std::string parse_options(const std::vector<std::string>& args, Options& options) {
  std::vector<std::string> operands;
  const std::string error = parse_with_table(kOptions, args, options, operands);
  if (!error.empty()) return error;
  for (const std::string& operand : operands) {
    // A source that is already set marks the second operand, so options must come in without one.
    // For "a.iso b.iso" the message names both.
    if (options.source) return "more than one SOURCE given: '" + *options.source + "' and '" + operand + "'";
    options.source = operand;
  }
  // A missing SOURCE is no error, since it leads to the dialogue that asks for the drive letter.
  if (options.source)
    if (std::string why = refuse_path("SOURCE", *options.source, false); !why.empty()) return why;
  // This can only be tested once the whole line is read, because --list may stand after --gallery.
  // A bare --gallery counts too.
  if (options.gallery && options.output.list) return "option '--gallery' shows files written, not a listing";
  return {};
}

// Built from the parser's own table, so the script needs no second list of options to keep in
// step.
std::string completion_text() { return completion_script("skyrune-extract", plain_rows(kOptions)); }

std::string usage_text() {
  std::string text =
      "Usage: skyrune-extract [OPTIONS] [SOURCE]\n"
      "Extracts the pictures of the game disc at SOURCE as BMP or PNG files.\n"
      "\n"
      "SOURCE is a drive letter (e, e: or E:) or the path of a folder holding the\n"
      "disc's files, an ISO 9660 image, a CD dump (.cue, or .bin of 2,352-byte\n"
      "sectors) or a disc drive's device. Without SOURCE the classic dialogue asks\n"
      "for the drive letter.\n"
      "\n"
      "Options:\n";
  // The help strings bring their own indentation and line ends, so a new row must follow the same
  // layout to line up with the rest.
  text += options_help(kOptions);
  text +=
      "\n"
      "Exit status: 0 when every archive was read and every picture written, 1 when\n"
      "anything failed or an -I pattern matched nothing, 2 for a wrong command\n"
      "line. The dialogue exits with 0, or 255 when the drive is invalid or a\n"
      "folder of archives is missing.\n"
      "\n"
      "Examples:\n"
      "  skyrune-extract disc.iso -o pictures\n"
      "  skyrune-extract /media/$USER/DISC -f png -o pictures\n"
      "  skyrune-extract e: --list\n";
  text += host_source_note();
  text +=
      "\n"
      "Edited pictures go back with skyrune-insert(1).\n"
      "Report faults to " SKYRUNE_BUG_ADDRESS ".\n";
  return text;
}
