// The command line, parsed by getopt_long from one table of options, so that
// the usual GNU forms work: bundled short options (-lj2), unique
// abbreviations of long options, --opt=value and --opt value. The same table
// gives the options' part of the usage text.
#include <getopt.h>

#include <cstdio>
#include <iterator>

#include "front/front.h"
#include "host/host.h"
#include "png/png.h"

namespace {

// At most two digits and nothing else, so stoul can't throw: "08" is 8, while "+4" and "100" are
// refused. jobs is set before the range is tested, so after a false answer it may hold 0 or 65 and
// must not be used.
bool parse_jobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  jobs = static_cast<unsigned>(std::stoul(text));
  return jobs >= 1 && jobs <= 64;
}

// One option: its names, what its value is called in "needs a ..." lines
// (null: it takes none), what it does (empty answer, or the line that says
// what is wrong) and its lines in the usage text.
struct OptionRow {
  const char* long_name;
  char short_name;  // 0: long only
  // Also decides the parsing: a row with text here takes a value, both in its short and its long
  // form.
  const char* value;
  // A plain function pointer, so the lambdas in the table can't capture anything. The argument
  // shown is the option's name for messages, with its dashes.
  std::string (*apply)(Options& options, const std::string& value, const std::string& shown);
  // Has to end with a newline, as usage_text joins the rows with nothing between them.
  const char* help;
};

// The order of the rows is the order of the help text. A row can be added anywhere, since the
// values of long-only options are worked out from the index, but each letter may be used once:
// spec_of stops at the first match.
const OptionRow kOptions[] = {
    {"output", 'o', "a folder",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       // An empty value, as in "--output=", counts as given for getopt_long, so the row itself has
       // to refuse it.
       if (v.empty()) return "option '" + shown + "' needs a folder";
       o.output.folder = v;
       return {};
     },
     "  -o, --output DIR  write the pictures into DIR, made when missing\n"
     "                    (default: the current folder)\n"},
    {"format", 'f', "a format",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
       // Values are compared exactly, so "PNG" is an unknown format.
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
     "                    the BMPs, with .png in place of .bmp\n"},
    {"alpha", 0, "keep or opaque",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
       // Tested before anything is set; after it, a value that isn't "keep" can only be "opaque".
       if (v != "keep" && v != "opaque") return "unknown alpha '" + v + "' (keep or opaque)";
       o.output.keep_alpha = v == "keep";
       return {};
     },
     "      --alpha MODE  keep (the default): a PNG keeps the transparency of\n"
     "                    palettes stored with alpha; opaque: no transparency\n"},
    {"png-optimize", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.output.png_optimize = true;
       return {};
     },
     "      --png-optimize  smaller PNG files of the same colours: unused and\n"
     "                    duplicate palette entries dropped, the fewest bits\n"
     "                    per pixel; the indices then differ from the BMP's\n"},
    {"list", 'l', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.output.list = true;
       return {};
     },
     "  -l, --list        print what would be written, write no file\n"},
    {"jobs", 'j', "a number",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       // A refused number ends the parse with this message, so the value parse_jobs may have left
       // in o.jobs goes no further.
       if (!parse_jobs(v, o.jobs)) return "option '" + shown + "' takes a number from 1 to 64, not '" + v + "'";
       return {};
     },
     "  -j, --jobs N      work on N threads (default: the number of cores, at most\n"
     "                    8); the output is the same for every N\n"},
    {"quiet", 'q', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.quiet = true;
       return {};
     },
     "  -q, --quiet       print no done, Success or blank lines: only errors, and\n"
     "                    the summary on standard error\n"},
    {"no-progress", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.progress = false;
       return {};
     },
     "      --no-progress show no progress line (shown only when standard error\n"
     "                    is a terminal, and not with -q)\n"},
    {"json", 0, nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       o.json = true;
       return {};
     },
     "      --json        print JSON Lines instead of the log: one object per\n"
     "                    picture, per archive, and a summary\n"},
    {"manifest", 0, "a file",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a file";
       o.manifest = v;
       return {};
     },
     "      --manifest FILE  write the same JSON Lines into FILE\n"},
    {"collisions", 0, "a mode",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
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
     "                    first)\n"},
    {"include", 'I', "a pattern",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a pattern";
       // Patterns add up in the order given, whereas for options with a single value the last one
       // wins.
       o.include.push_back(v);
       return {};
     },
     "  -I, --include GLOB  only the archives whose path on the disc matches GLOB\n"
     "                    when it holds a '/' (IMAGE/ILLUST/I19/*), else only the\n"
     "                    pictures whose file name matches it (CUT*); repeatable\n"},
    {"exclude", 'x', "a pattern",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a pattern";
       o.exclude.push_back(v);
       return {};
     },
     "  -x, --exclude GLOB  leave out what GLOB matches, in the same way;\n"
     "                    repeatable; what is left out is neither read nor\n"
     "                    reported\n"},
    {"help", 'h', nullptr,
     [](Options& o, const std::string&, const std::string&) -> std::string {
       // Only notes the wish: parsing goes on, so a mistake later in the line is still reported,
       // and of -h and -V the last one counts.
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
};

// getopt_long's view of the table: the short options (with a leading ':' so
// that a missing value is told apart from an unknown option) and the long
// ones, whose val is the row's index past the range of characters.
constexpr int kLongOnly = 256;

// Each letter is followed by ':' when its row takes a value. The present table gives
// ":o:f:lj:qI:x:hV".
std::string short_options() {
  std::string text = ":";
  for (const OptionRow& row : kOptions) {
    if (!row.short_name) continue;
    text += row.short_name;
    if (row.value) text += ':';
  }
  return text;
}

std::vector<option> long_options() {
  std::vector<option> table;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    // A row with a letter returns that letter for its long name too, so "-l" and "--list" come out
    // alike. Without one the index is used: alpha, at index 2, becomes 258.
    const int val = row.short_name ? row.short_name : kLongOnly + static_cast<int>(i);
    table.push_back({row.long_name, row.value ? required_argument : no_argument, nullptr, val});
  }
  // getopt_long reads the table up to a row of zeros, so this one must stay last.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// The way back from long_options' values to the row: 258 gives kOptions[2]. Values from 256 up
// aren't checked against the table's size, so they must come from long_options. Zero must not be
// passed, as it would match the first row without a letter.
const OptionRow* spec_of(int val) {
  if (val >= kLongOnly) return &kOptions[val - kLongOnly];
  for (const OptionRow& row : kOptions)
    if (row.short_name == val) return &row;
  // No row has this letter; the callers turn the null into an "unknown option" message.
  return nullptr;
}

// The option as the user wrote it: its long name when the word starts with
// "--", else its letter.
std::string shown_option(const OptionRow& row, const char* word) {
  // An abbreviation is spelled out: "--out" is shown as "--output".
  if (std::string_view(word).starts_with("--")) return "--" + std::string(row.long_name);
  // Takes the letter from the row, not the word, so a bundle "-lo" lacking its value is shown as
  // "-o".
  return "-" + std::string(1, row.short_name);
}

// An unknown long option, or an abbreviation that more than one option
// starts with: getopt_long answers both alike.
std::string unknown_long_option(const std::string& word) {
  // Cuts off a value, so that "--j=2" is compared as "--j"; without '=' the whole word stays.
  const std::string given = word.substr(0, word.find('='));
  std::string candidates;
  size_t count = 0;
  for (const OptionRow& row : kOptions) {
    const std::string name = "--" + std::string(row.long_name);
    // At least one character must follow the dashes, since a bare "--", left over from "--=x",
    // would match every row.
    if (given.size() > 2 && name.starts_with(given)) {
      candidates += (count++ ? ", " : "") + name;
    }
  }
  // "--j" gives "option '--j' is ambiguous: --jobs, --json". With fewer matches the word is
  // reported as typed, its value included.
  if (count > 1) return "option '" + given + "' is ambiguous: " + candidates;
  return "unknown option '" + word + "'";
}

}  // namespace

// Answers an empty string when the line is good, else the first mistake found; what earlier
// options set stays in options.
std::string parse_options(const std::vector<std::string>& args, Options& options) {
  // getopt_long permutes its arguments: it works on copies.
  std::vector<std::string> words{"skyrune-extract"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Taken only once words is complete, because adding to it could move the strings these pointers
  // lead to.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  // Both tables are kept in variables for the whole loop, since getopt_long reads them anew at
  // each call.
  const std::string shorts = short_options();
  const std::vector<option> longs = long_options();

  // Keeps getopt from printing its own messages to standard error.
  opterr = 0;
  optind = 0;  // a new scan, as for the first time
  for (;;) {
    // Set anew each time round: getopt_long writes it only for a long option, so an old index
    // would make the next short option look long.
    int long_index = -1;
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &long_index);
    if (c == -1) break;
    const char* word = argv[optind - 1];  // the last word taken: the option, or its value
    if (c == '?') {
      // optopt is 0 for an unknown long option, the row's value for a long
      // option given a value it takes none of, else the unknown letter.
      if (!optopt) return unknown_long_option(word);
      // Here the option exists but was given a value it can't take: "--list=x" leaves 'l' in
      // optopt, which leads to the list row.
      if (const OptionRow* known = spec_of(optopt))
        return "option '--" + std::string(known->long_name) + "' takes no value";
      // Names the letter alone, so "-lz" is reported as '-z' and not as the whole bundle.
      return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    }
    // For a missing value c is only ':', and optopt tells which option it was.
    const OptionRow* row = spec_of(c == ':' ? optopt : c);
    if (!row) return "unknown option '" + std::string(word) + "'";
    // row->value can't be null here, as only an option that takes a value can lack one. A final
    // "-o" gives "option '-o' needs a folder".
    if (c == ':') return "option '" + shown_option(*row, word) + "' needs " + row->value;
    // Built from the row because word may be the value by now: after "-o out" it is "out".
    const std::string shown = long_index >= 0 ? "--" + std::string(row->long_name) : "-" + std::string(1, row->short_name);
    // optarg is null for an option without a value, and a std::string can't be made from null.
    const std::string error = row->apply(options, optarg ? optarg : "", shown);
    if (!error.empty()) return error;
  }
  // The scan has moved the operands to the end, so SOURCE may stand before, between or after the
  // options.
  for (int i = optind; i < argc; ++i) {
    const std::string operand = argv[i];
    // source must be unset on entry, or the first operand would already count as the second. With
    // no operand it stays unset, which isn't an error here.
    if (options.source) return "more than one SOURCE given: '" + *options.source + "' and '" + operand + "'";
    options.source = operand;
  }
  return {};
}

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
  // The options' part comes from the table, so a new row shows up in the help with no change here.
  for (const OptionRow& row : kOptions) text += row.help;
  text +=
      "\n"
      "Exit status: 0 when every archive was read and every picture written, 1 when\n"
      "anything failed, 2 for a wrong command line. The dialogue exits with 0, or\n"
      "255 when the drive is invalid or a folder of archives is missing.\n"
      "\n"
      "Examples:\n"
      "  skyrune-extract disc.iso -o pictures\n"
      "  skyrune-extract /media/$USER/DISC -f png -o pictures\n"
      "  skyrune-extract e: --list\n";
  text += host_source_note();
  return text;
}

std::string version_text() {
  // The three macros must be string literals, since they are joined with their neighbours at
  // compile time.
  return "skyrune-extract " SKYRUNE_VERSION "\n" SKYRUNE_COPYRIGHT "\n" SKYRUNE_LICENSE "\n" + host_library_versions() +
         png_library() + " (PNG files)\n";
}
