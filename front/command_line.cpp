/*
 * Parses a program's arguments against its option table and supplies the texts and small rules
 * that go with a command line, down to the program entry. parse_command_line builds getopt_long's
 * short and long tables from the same rows, maps each answer back to a row index and hands it to
 * the caller's apply, stopping at the first error. Errors travel as strings, empty for success.
 * The parser works through getopt's global variables, so two parses must not run at the same time.
 * The completion script is made from the same rows.
 */
#include "front/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <thread>

#include "host/host.h"
#include "png/png.h"

#ifdef _WIN32
#include "host/utf16_windows.h"
#endif

namespace {

// getopt_long's view of the table: the short options (with a leading ':' so
// that a missing value is told apart from an unknown option) and the long
// ones, whose val is the row's index past the range of characters.
constexpr int kLongOnly = 256;

// Rows with the letters h (no value), o (a value) and p (an optional value) give ":ho:p::". Rows
// without a letter are left to the long table.
std::string short_options(std::span<const PlainRow> rows) {
  std::string text = ":";
  for (const PlainRow& row : rows) {
    if (!row.short_name) continue;
    text += row.short_name;
    // The comparison is of addresses, not of text: a row has to name kOptionalValue itself, since
    // a string with the same words would count as a required value.
    if (row.value) text += row.value == kOptionalValue ? "::" : ":";
  }
  return text;
}

std::vector<option> long_options(std::span<const PlainRow> rows) {
  std::vector<option> table;
  for (size_t i = 0; i < rows.size(); ++i) {
    const PlainRow& row = rows[i];
    // A row without a letter is known by its index: row 3 gets 259, which no ASCII letter can
    // equal. row_of undoes this.
    const int val = row.short_name ? row.short_name : kLongOnly + static_cast<int>(i);
    const int takes = row.value == kOptionalValue ? optional_argument : row.value ? required_argument : no_argument;
    table.push_back({row.long_name, takes, nullptr, val});
  }
  // getopt_long finds the end of the table by this all-zero entry.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// A value of 256 or more is turned back without a range check, so it must come from long_options
// over the same rows.
std::optional<size_t> row_of(std::span<const PlainRow> rows, int val) {
  if (val >= kLongOnly) return static_cast<size_t>(val - kLongOnly);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].short_name == val) return i;
  return std::nullopt;
}

// The option as the user wrote it: its long name when the word starts with
// "--", else its letter.
std::string shown_option(const PlainRow& row, const char* word) {
  // An abbreviated long option is shown with its full name. For bundled letters such as "-vo" the
  // word holds more than one option, so the letter comes from the row.
  if (std::string_view(word).starts_with("--")) return "--" + std::string(row.long_name);
  return "-" + std::string(1, row.short_name);
}

// An unknown long option, or an abbreviation that more than one option
// starts with: getopt_long answers both alike.
std::string unknown_long_option(std::span<const PlainRow> rows, const std::string& word) {
  // Cuts off "=value", so that the names are compared with the option's part alone; a word without
  // '=' stays whole.
  const std::string given = word.substr(0, word.find('='));
  std::string candidates;
  size_t count = 0;
  for (const PlainRow& row : rows) {
    const std::string name = "--" + std::string(row.long_name);
    // The size test keeps a bare "--", as left from "--=x", from matching every row.
    if (given.size() > 2 && name.starts_with(given)) candidates += (count++ ? ", " : "") + name;
  }
  // With rows list and license, "--li=x" gives "option '--li' is ambiguous: --list, --license".
  // With one candidate or none the option is unknown.
  if (count > 1) return "option '" + given + "' is ambiguous: " + candidates;
  return "unknown option '" + word + "'";
}

}  // namespace

std::string parse_command_line(std::span<const PlainRow> rows, const std::vector<std::string>& args,
                               const ApplyOption& apply, std::vector<std::string>& operands) {
  // getopt_long permutes its arguments: it works on copies.
  std::vector<std::string> words{"program"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change after this loop.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  const std::string shorts = short_options(rows);
  const std::vector<option> longs = long_options(rows);

  // getopt_long prints nothing itself; the caller gets the error as text.
  opterr = 0;
  optind = 0;  // a new scan, as for the first time
  for (;;) {
    // Reset in each round, because getopt_long sets it for long options and leaves it alone for
    // short ones; shown depends on the difference.
    int long_index = -1;
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &long_index);
    if (c == -1) break;
    const char* word = argv[optind - 1];  // the last word taken: the option, or its value
    if (c == '?') {
      // optopt is 0 for an unknown long option, the row's value for a long
      // option given a value it takes none of, else the unknown letter.
      if (!optopt) return unknown_long_option(rows, word);
      if (const auto known = row_of(rows, optopt))
        return "option '--" + std::string(rows[*known].long_name) + "' takes no value";
      return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    }
    // For a missing value c is ':' and the option itself is in optopt.
    const auto row = row_of(rows, c == ':' ? optopt : c);
    if (!row) return "unknown option '" + std::string(word) + "'";
    const PlainRow& found = rows[*row];
    if (c == ':') return "option '" + shown_option(found, word) + "' needs " + found.value;
    const std::string shown =
        long_index >= 0 ? "--" + std::string(found.long_name) : "-" + std::string(1, found.short_name);
    // optarg is null when no value was given, so apply gets an empty string for both "--opt" and
    // "--opt=". What earlier options changed in the settings stays changed after an error.
    const std::string error = apply(*row, optarg ? optarg : "", shown);
    if (!error.empty()) return error;
  }
  // The scan has moved the operands behind the options in their given order, so they run from
  // optind to argc, without the closing null. After an error operands is left untouched.
  operands.assign(argv.begin() + optind, argv.begin() + argc);
  return {};
}

// Writes two shell functions: one lists the values for an option, the other picks what to
// complete. A '-' in the program name becomes '_' in theirs: "my-tool" gives _my_tool.
std::string completion_script(const std::string& program, std::span<const PlainRow> rows) {
  std::string function = "_" + program;
  for (char& c : function)
    if (c == '-') c = '_';
  std::string values, names;
  for (const PlainRow& row : rows) {
    const std::string long_name = "--" + std::string(row.long_name);
    const std::string short_name = row.short_name ? "-" + std::string(1, row.short_name) : "";
    if (!*row.help) continue;  // not offered, as not shown
    names += (names.empty() ? "" : " ") + (short_name.empty() ? "" : short_name + " ") + long_name;
    // An optional value comes only as --opt=value: the next word is an operand.
    if (!row.value || row.value == kOptionalValue) continue;
    const std::string completes = row.completes ? row.completes : "";
    // The words "bmp png" become compgen -W 'bmp png' -- "$2". An empty reply gives a case arm
    // without a command, which succeeds, so the shell offers nothing instead of going on to file
    // names.
    const std::string reply = completes == "<folder>" ? "compgen -d -- \"$2\""
                              : completes == "<file>" ? "compgen -f -- \"$2\""
                              : completes.empty()     ? ""
                                                      : "compgen -W '" + completes + "' -- \"$2\"";
    values += "    " + (short_name.empty() ? "" : short_name + " | ") + long_name + ")" +
              (reply.empty() ? "" : " " + reply) + " ;;\n";
  }
  // The script tests the '=' forms before it looks up the previous word, since after bash's split
  // that word is the '=' itself and not the option.
  return "# bash completion for " + program + "\n" +
         "# The values an option takes; empty for a value that has no list.\n" + function + "_values() {\n" +
         "  case $1 in\n" + values + "    *) return 1 ;;\n  esac\n}\n\n" + function + "() {\n" +
         "  local cur prev\n"
         "  cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  # --opt=value: bash splits the word at '=' (COMP_WORDBREAKS), so the value\n"
         "  # is the current word and the option the one before the '='.\n"
         "  if [[ $cur == --*=* ]]; then\n"
         "    COMPREPLY=($(" +
         function +
         "_values \"${cur%%=*}\" \"${cur#*=}\"))\n"
         "    return\n"
         "  fi\n"
         "  if [[ $cur != = && $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
         "    COMPREPLY=($(" +
         function +
         "_values \"${COMP_WORDS[COMP_CWORD - 2]}\" \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  if [[ $cur == = ]]; then\n"
         "    COMPREPLY=($(" +
         function +
         "_values \"$prev\" \"\"))\n"
         "    return\n"
         "  fi\n"
         "  if COMPREPLY=($(" +
         function +
         "_values \"$prev\" \"$cur\")); then\n"
         "    return\n"
         "  fi\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         names +
         "' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "}\n"
         "complete -o filenames -F " +
         function + " " + program + "\n";
}

int refuse_command_line(const char* program, const std::string& error) {
  con_error(error);
  con_error("Try '" + std::string(program) + " --help' for more information.");
  return 2;
}

int print_asked_text(const std::string& text) {
  con_bytes(text);
  return con_failed() ? 1 : 0;
}

std::string refuse_path(const std::string& shown, const std::string& path, bool written) {
  const std::string problem = host_path_problem(path, written);
  return problem.empty() ? problem : shown + " '" + path + "': " + problem;
}

// "d" and "D:" name a drive, in the case given; "D:\" and an empty source do not. The size tests
// come first, so source[0] is there when it is read.
std::optional<char> drive_letter_of(const std::string& source) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if ((source.size() == 1 || (source.size() == 2 && source[1] == ':')) && letter(source[0])) return source[0];
  return std::nullopt;
}

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// hardware_concurrency may answer 0 when the number is unknown; the clamp makes that 1.
unsigned default_jobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

std::string take_jobs(const std::string& value, const std::string& shown, unsigned& jobs) {
  // Two digits at most keep std::stoul from throwing. "08" is taken as 8, while "008", "+4" and
  // "-1" are refused.
  const bool digits = !value.empty() && value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos;
  // Text that is no number becomes 0, which the range test below refuses; jobs keeps its old value
  // then.
  const unsigned n = digits ? static_cast<unsigned>(std::stoul(value)) : 0;
  if (n < 1 || n > 64) return "option '" + shown + "' takes a number from 1 to 64, not '" + value + "'";
  jobs = n;
  return {};
}

std::string version_text(const char* program) {
  // The literals join at compile time, so the SKYRUNE_ macros must be string literals.
  return std::string(program) + " " SKYRUNE_VERSION "\n" SKYRUNE_COPYRIGHT "\n" SKYRUNE_LICENSE "\n" +
         host_library_versions() + png_library() + " (PNG files)\n";
}

#ifdef _WIN32
// The program's own name is dropped, so arguments starts with the first real one.
int program_entry(int argc, wchar_t** argv, ProgramMain program) {
  host_guard_standard_streams();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8_of(argv[i]));
  return host_exit_status(program(arguments));
}
#else
int program_entry(int argc, char** argv, ProgramMain program) {
  host_guard_standard_streams();
  return program(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
