// The command line: a handful of options, parsed by hand. A library would
// bring more than it saves for eight options and one operand.
#include <cstdio>

#include "front/front.h"
#include "host/host.h"
#include "png/png.h"

namespace {

// The value of an option given as "--name=VALUE", "--name VALUE", "-xVALUE"
// or "-x VALUE"; false when it is missing.
bool take_value(const std::vector<std::string>& args, size_t& i, size_t name_length, std::string& value) {
  const std::string& arg = args[i];
  if (arg.size() > name_length) {
    value = arg.substr(arg[name_length] == '=' ? name_length + 1 : name_length);
    return true;
  }
  if (i + 1 >= args.size()) return false;
  value = args[++i];
  return true;
}

bool parse_jobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  jobs = static_cast<unsigned>(std::stoul(text));
  return jobs >= 1 && jobs <= 64;
}

}  // namespace

std::string parse_options(const std::vector<std::string>& args, Options& options) {
  bool operands_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool is_option = !operands_only && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (options.source) return "more than one SOURCE given: '" + *options.source + "' and '" + arg + "'";
      options.source = arg;
    } else if (arg == "--") {
      operands_only = true;
    } else if (arg == "-h" || arg == "--help") {
      options.action = Options::Action::Help;
    } else if (arg == "-V" || arg == "--version") {
      options.action = Options::Action::Version;
    } else if (arg == "-l" || arg == "--list") {
      options.list = true;
    } else if (arg.starts_with("-o") || arg == "--output" || arg.starts_with("--output=")) {
      if (!take_value(args, i, arg.starts_with("--") ? 8 : 2, options.output) || options.output.empty())
        return "option '" + arg + "' needs a folder";
    } else if (arg.starts_with("-j") || arg == "--jobs" || arg.starts_with("--jobs=")) {
      std::string value;
      if (!take_value(args, i, arg.starts_with("--") ? 6 : 2, value)) return "option '" + arg + "' needs a number";
      if (!parse_jobs(value, options.jobs))
        return "option '" + arg + "' takes a number from 1 to 64, not '" + value + "'";
    } else if (arg.starts_with("-f") || arg == "--format" || arg.starts_with("--format=")) {
      std::string value;
      if (!take_value(args, i, arg.starts_with("--") ? 8 : 2, value)) return "option '" + arg + "' needs a format";
      if (value == "bmp") {
        options.format = PictureFormat::Bmp;
      } else if (value == "png") {
        options.format = PictureFormat::Png;
      } else {
        return "unknown format '" + value + "' (formats: bmp, png)";
      }
    } else if (arg == "--alpha" || arg.starts_with("--alpha=")) {
      std::string value;
      if (!take_value(args, i, 7, value)) return "option '" + arg + "' needs keep or opaque";
      if (value != "keep" && value != "opaque") return "unknown alpha '" + value + "' (keep or opaque)";
      options.keep_alpha = value == "keep";
    } else if (arg == "--png-optimize") {
      options.png_optimize = true;
    } else {
      return "unknown option '" + arg + "'";
    }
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
      "Options:\n"
      "  -o, --output DIR  write the pictures into DIR, made when missing\n"
      "                    (default: the current folder)\n"
      "  -f, --format FMT  bmp (the default) or png: indexed PNG files named like\n"
      "                    the BMPs, with .png in place of .bmp\n"
      "      --alpha MODE  keep (the default): a PNG keeps the transparency of\n"
      "                    palettes stored with alpha; opaque: no transparency\n"
      "      --png-optimize  smaller PNG files of the same colours: unused and\n"
      "                    duplicate palette entries dropped, the fewest bits\n"
      "                    per pixel; the indices then differ from the BMP's\n"
      "  -l, --list        print what would be written, write no file\n"
      "  -j, --jobs N      work on N threads (default: the number of cores, at most\n"
      "                    8); the output is the same for every N\n"
      "  -h, --help        show this help and exit\n"
      "  -V, --version     show the version and the libraries used, and exit\n"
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
  return "skyrune-extract " SKYRUNE_VERSION "\n" + host_library_versions() + png_library() + " (PNG files)\n";
}
