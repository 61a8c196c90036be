// The command line of skyrune-insert: its rows of the option table.
#include "front/command_line.h"
#include "front/insert/insert.h"

namespace {

// The pointer to member lets one function serve all the plain switches. The empty string it
// returns means "no error" to the parser, so a handler can pass it straight on; a switch given
// twice just stays true.
std::string set_flag(bool InsertOptions::*flag, InsertOptions& o) {
  o.*flag = true;
  return {};
}

// One table feeds the parser, the help text and the completion script, so an option added as a row
// here reaches all three. A handler stores its value and returns the reason for a refusal, or an
// empty string. Where the third field is nullptr the option takes no value, and its handler
// ignores that argument.
const OptionRow<InsertOptions> kOptions[] = {
    {"output", 'o', "a path",
     [](InsertOptions& o, const std::string& v, const std::string& shown) -> std::string {
       // An empty path has to be refused here, because parse_insert_options reads an empty output
       // as "-o was not given".
       if (v.empty()) return "option '" + shown + "' needs a path";
       o.output = v;
       // The last argument is true for the two paths that are written, -o and --patch, and false
       // for those that are read. The path is already stored by now, so a caller must go by the
       // returned reason and not by the field.
       return refuse_path(shown, v, true);
     },
     "  -o, --output PATCHED  where the patched disc goes (not SOURCE itself)\n", "<file>"},
    {"patch", 0, "a file",
     [](InsertOptions& o, const std::string& v, const std::string& shown) -> std::string {
       if (v.empty()) return "option '" + shown + "' needs a file";
       o.patch = v;
       // A clash with -o is not looked for here, since -o may still follow on the command line;
       // parse_insert_options tests it once all options are in.
       return refuse_path(shown, v, true);
     },
     "      --patch FILE      instead of PATCHED, write a VCDIFF delta from the\n"
     "                        image SOURCE to the patched image, which xdelta3\n"
     "                        applies: xdelta3 -d -s SOURCE FILE PATCHED\n",
     "<file>"},
    {"force", 0, nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) { return set_flag(&InsertOptions::force, o); },
     "      --force           replace an existing PATCHED (or --patch FILE), once\n"
     "                        the new one is complete\n"},
    {"recursive", 'r', nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) { return set_flag(&InsertOptions::recursive, o); },
     "  -r, --recursive       take the pictures in PICTURES' subfolders too\n"},
    {"check", 0, nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) { return set_flag(&InsertOptions::check, o); },
     "      --check           write nothing; tell what each picture would do\n"},
    {"json", 0, nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) { return set_flag(&InsertOptions::json, o); },
     "      --json            print the outcome as JSON Lines: one object per\n"
     "                        picture file, then a summary\n"},
    {"jobs", 'j', "a number",
     [](InsertOptions& o, const std::string& v, const std::string& shown) { return take_jobs(v, shown, o.jobs); },
     "  -j, --jobs N          walk the archives on N threads (default: the number\n"
     "                        of cores, at most 8); the outcome is the same for\n"
     "                        every N\n",
     "1 2 3 4 5 6 7 8"},
    {"quiet", 'q', nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) { return set_flag(&InsertOptions::quiet, o); },
     "  -q, --quiet           print no unchanged or changed lines: only refusals,\n"
     "                        errors and the summary on standard error\n"},
    {"manifest", 0, "a file",
     [](InsertOptions& o, const std::string& v, const std::string& shown) -> std::string {
       // Nothing later in the parsing looks at the manifest, so this is where an empty name is
       // caught.
       if (v.empty()) return "option '" + shown + "' needs a file";
       o.manifest = v;
       return refuse_path(shown, v, false);
     },
     "      --manifest FILE   the extractor's --manifest (or --json) of the run\n"
     "                        that wrote PICTURES: each file goes to the picture\n"
     "                        it was written from, whatever its name\n",
     "<file>"},
    {"palette", 0, "a mode",
     [](InsertOptions& o, const std::string& v, const std::string&) -> std::string {
       // The match is exact: "Keep" or "NEW" ends in the error and leaves the palette as it was.
       if (v == "keep")
         o.palette = PaletteChoice::Keep;
       else if (v == "new")
         o.palette = PaletteChoice::New;
       else
         return "unknown palette '" + v + "' (keep or new)";
       return {};
     },
     "      --palette MODE    keep (the default): pictures take the nearest\n"
     "                        colours of the archive's palette; new: a picture\n"
     "                        of other colours gets a new palette\n",
     "keep new"},
    {"help", 'h', nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) -> std::string {
       // Any action other than Insert makes parse_insert_options return before it counts operands,
       // so --help works without SOURCE and PICTURES.
       o.action = InsertOptions::Action::Help;
       return {};
     },
     "  -h, --help            show this help and exit\n"},
    {"version", 'V', nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) -> std::string {
       o.action = InsertOptions::Action::Version;
       return {};
     },
     "  -V, --version         show the version and the libraries used, and exit\n"},
    {"bash-completion", 0, nullptr,
     [](InsertOptions& o, const std::string&, const std::string&) -> std::string {
       // This row has an empty help text, so it is parsed like the others but describes itself
       // nowhere in the usage.
       o.action = InsertOptions::Action::Completion;
       return {};
     },
     ""},
};

}  // namespace

// Returns the first reason found, or an empty string when the options can be used. On an error the
// options may be partly filled in.
std::string parse_insert_options(const std::vector<std::string>& args, InsertOptions& options) {
  std::vector<std::string> operands;
  const std::string error = parse_with_table(kOptions, args, options, operands);
  // The error is tested along with the action, so a bad option is reported even beside --help.
  if (!error.empty() || options.action != InsertOptions::Action::Insert) return error;
  // Exactly two are needed, in this order: with only "disc.iso" the message ends in "given 1
  // operands".
  if (operands.size() != 2) return "needs SOURCE and PICTURES, given " + std::to_string(operands.size()) + " operands";
  options.source = operands[0];
  options.pictures = operands[1];
  // The pairs point at the stored paths and carry the name to show in the message. SOURCE comes
  // first, so when both are refused only its reason is told.
  for (const auto& [shown, path] : {std::pair{"SOURCE", &options.source}, std::pair{"PICTURES", &options.pictures}})
    if (std::string why = refuse_path(shown, *path, false); !why.empty()) return why;
  // Emptiness can stand for "not given" because both handlers refuse empty values. The two exclude
  // each other even with --check.
  if (!options.output.empty() && !options.patch.empty()) return "-o PATCHED and --patch FILE cannot go together";
  // With --check a target is optional but still accepted; without it exactly one of the two must
  // be there, given the test above.
  if (!options.check && options.output.empty() && options.patch.empty())
    return "needs -o PATCHED, --patch FILE or --check";
  return {};
}

std::string insert_completion_text() { return completion_script("skyrune-insert", plain_rows(kOptions)); }

// Only the option list comes from the table. The synopsis, the exit statuses and the example are
// fixed text, to be kept in step by hand when the behaviour changes.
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
         "sector's error codes recomputed, and its cue sheet beside it.\n"
         "\n"
         "Options:\n" +
         options_help(kOptions) +
         "\n"
         "Exit status: 0 when every picture present went in, 1 when any was refused\n"
         "or PATCHED could not be written, 2 for a wrong command line.\n"
         "\n"
         "Example:\n"
         "  skyrune-extract disc.iso -f png -o pictures\n"
         "  (edit pictures/*.png)\n"
         "  skyrune-insert disc.iso pictures -o patched.iso\n";
}
