// The extractor's command line: its rows of the option table.
#include "front/command_line.h"
#include "front/extract/extract.h"
#include "host/host.h"

namespace {

bool parse_jobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  jobs = static_cast<unsigned>(std::stoul(text));
  return jobs >= 1 && jobs <= 64;
}

const OptionRow<Options> kOptions[] = {
    {"output", 'o', "a folder",
     [](Options& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a folder";
       o.output.folder = v;
       return {};
     },
     "  -o, --output DIR  write the pictures into DIR, made when missing\n"
     "                    (default: the current folder)\n"},
    {"format", 'f', "a format",
     [](Options& o, const std::string& v, const std::string&) -> std::string {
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

}  // namespace

std::string parse_options(const std::vector<std::string>& args, Options& options) {
  std::vector<std::string> operands;
  const std::string error = parse_with_table(kOptions, args, options, operands);
  if (!error.empty()) return error;
  for (const std::string& operand : operands) {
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
  text += options_help(kOptions);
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

