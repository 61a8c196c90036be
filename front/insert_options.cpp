// The command line of skyrune-insert, parsed by getopt_long.
#include <getopt.h>

#include "front/insert.h"

namespace {

// Numbering starts at 256, past every character value, so an option without a short form can't be
// mistaken for a letter in the switch below.
enum LongOnly { kCheck = 256, kJson, kPalette, kManifest };

// The third column is null throughout, which makes getopt_long return the fourth. The rows for
// output, help and version return their letters, so both spellings reach one case. The row of
// zeros ends the table.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"check", no_argument, nullptr, kCheck},
    {"json", no_argument, nullptr, kJson},       {"palette", required_argument, nullptr, kPalette},
    {"manifest", required_argument, nullptr, kManifest},
    {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Answers an empty string when the line is good, else the message. On a message, options keeps
// whatever the words before the mistake had set.
std::string parse_insert_options(const std::vector<std::string>& args, InsertOptions& options) {
  std::vector<std::string> words{"skyrune-insert"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must not grow or change after this loop.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  // Silences getopt's own messages; the caller gets the text as the result instead.
  opterr = 0;
  // Zero makes GNU getopt start a fresh scan, so the function can be called more than once in a
  // process.
  optind = 0;
  for (;;) {
    // The leading ':' makes a missing value come back as ':' instead of '?', which gives it its
    // own message.
    const int c = getopt_long(argc, argv.data(), ":o:hV", kLongOptions, nullptr);
    if (c == -1) break;
    // The last word taken so far: after "-o out" it is "out", the value, so the cases that check a
    // value write the option's name out themselves.
    const std::string word = argv[optind - 1];
    switch (c) {
      case 'o':
        // getopt_long counts an empty word as a value, so "--output=" gets as far as this test.
        if (!*optarg) return "option '-o' needs a path";
        options.output = optarg;
        break;
      case kCheck:
        options.check = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kPalette:
        if (std::string(optarg) == "keep")
          options.palette = PaletteChoice::Keep;
        else if (std::string(optarg) == "new")
          options.palette = PaletteChoice::New;
        else
          return "unknown palette '" + std::string(optarg) + "' (keep or new)";
        break;
      case kManifest:
        if (!*optarg) return "option '--manifest' needs a file";
        options.manifest = optarg;
        break;
      case 'h':
        options.action = InsertOptions::Action::Help;
        // Help and version end the scan at once: later words go unchecked, and source and pictures
        // stay as they were.
        return {};
      case 'V':
        options.action = InsertOptions::Action::Version;
        return {};
      case ':':
        return "option '" + word + "' needs a value";
      // getopt's '?' lands here: an unknown option, an ambiguous abbreviation, or a value given to
      // an option that takes none.
      default:
        return "unknown option '" + word + "'";
    }
  }
  // getopt_long has moved the operands behind the options: "a -o out b" becomes "-o out a b" with
  // optind at "a". Ending at argc leaves out the closing null pointer.
  std::vector<std::string> operands(argv.begin() + optind, argv.begin() + argc);
  if (operands.size() != 2) return "needs SOURCE and PICTURES, given " + std::to_string(operands.size()) + " operands";
  options.source = operands[0];
  options.pictures = operands[1];
  if (!options.check && options.output.empty()) return "needs -o PATCHED (or --check)";
  return {};
}

// Written by hand, apart from kLongOptions: a new option needs a row there, a case in the switch
// and its lines here.
std::string insert_usage_text() {
  return "Usage: skyrune-insert [OPTIONS] SOURCE PICTURES -o PATCHED\n"
         "Puts the pictures of the folder PICTURES (named as skyrune-extract names\n"
         "them, BMP or PNG) back into the archives of the game disc at SOURCE, and\n"
         "writes the result to PATCHED. SOURCE is never changed.\n"
         "\n"
         "SOURCE is what skyrune-extract reads: a drive letter, a folder holding the\n"
         "disc's files, an ISO 9660 image or a CD dump (.cue, or .bin of 2,352-byte\n"
         "sectors). PATCHED is, for a folder, a new folder holding the changed\n"
         "archives under their disc paths; for an ISO image, a copy of it with the\n"
         "changed bytes in place; for a CD dump, a copy of its .bin with each changed\n"
         "sector's error codes recomputed.\n"
         "\n"
         "Options:\n"
         "  -o, --output PATCHED  where the patched disc goes (not SOURCE itself)\n"
         "      --check           write nothing; tell what each picture would do\n"
         "      --json            print the outcome as JSON Lines: one object per\n"
         "                        picture file, then a summary\n"
         "      --manifest FILE   the extractor's --manifest (or --json) of the run\n"
         "                        that wrote PICTURES: each file goes to the picture\n"
         "                        it was written from, whatever its name\n"
         "      --palette MODE    keep (the default): pictures take the nearest\n"
         "                        colours of the archive's palette; new: a picture\n"
         "                        of other colours gets a new palette\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "\n"
         "Exit status: 0 when every picture present went in, 1 when any was refused\n"
         "or PATCHED could not be written, 2 for a wrong command line.\n"
         "\n"
         "Example:\n"
         "  skyrune-extract disc.iso -f png -o pictures\n"
         "  (edit pictures/*.png)\n"
         "  skyrune-insert disc.iso pictures -o patched.iso\n";
}
