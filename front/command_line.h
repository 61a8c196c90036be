// What both programs share of their command line and their entry: one
// option table type and its parser (getopt_long, so that the usual GNU forms
// work: bundled short options, unique abbreviations of long options,
// --opt=value and --opt value), the usage lines made from the table, the
// program entry, and the small rules both apply to their operands.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One option: its names, what its value is called in "needs a ..." lines
// (null: it takes none; kOptionalValue: only the "--opt=value" form gives it
// one, so that "--opt word" leaves word an operand), what it does to the
// settings (empty answer, or the line that says what is wrong) and its lines
// in the usage text.
inline constexpr char kOptionalValue[] = "an optional value";

template <class Settings>
struct OptionRow {
  const char* long_name;
  char short_name;  // 0: long only
  const char* value;
  std::string (*apply)(Settings& settings, const std::string& value, const std::string& shown);
  const char* help;  // empty: not shown in the usage text
  // What the value completes to in a shell: words ("bmp png"), "<folder>"
  // or "<file>"; null: nothing is offered.
  const char* completes = nullptr;
};

// The table's rows without their settings type.
struct PlainRow {
  const char* long_name;
  char short_name;
  const char* value;
  const char* help;
  const char* completes;
};
using ApplyOption = std::function<std::string(size_t row, const std::string& value, const std::string& shown)>;

// Parses the arguments after the program name: each option found is handed
// to apply with its row; the operands, in order, go to operands. An empty
// answer is success; otherwise it is the one line that says what is wrong.
std::string parse_command_line(std::span<const PlainRow> rows, const std::vector<std::string>& args,
                               const ApplyOption& apply, std::vector<std::string>& operands);

template <class Settings, size_t N>
std::vector<PlainRow> plain_rows(const OptionRow<Settings> (&rows)[N]) {
  std::vector<PlainRow> plain;
  for (const OptionRow<Settings>& r : rows) plain.push_back({r.long_name, r.short_name, r.value, r.help, r.completes});
  return plain;
}

template <class Settings, size_t N>
std::string parse_with_table(const OptionRow<Settings> (&rows)[N], const std::vector<std::string>& args,
                             Settings& settings, std::vector<std::string>& operands) {
  return parse_command_line(
      plain_rows(rows), args,
      [&](size_t row, const std::string& value, const std::string& shown) {
        return rows[row].apply(settings, value, shown);
      },
      operands);
}

// The options' part of a usage text: each row's help lines in order.
template <class Settings, size_t N>
std::string options_help(const OptionRow<Settings> (&rows)[N]) {
  std::string text;
  for (const OptionRow<Settings>& r : rows) text += r.help;
  return text;
}

// The bash completion of a program from its table: its option names, and
// the values of options in both the "--opt value" and "--opt=value" forms;
// operands complete to files.
std::string completion_script(const std::string& program, std::span<const PlainRow> rows);

// A wrong command line: its line and where to find help on standard error;
// status 2.
int refuse_command_line(const char* program, const std::string& error);
// A text asked for (--help, --version, --bash-completion) on standard
// output; status 0, or 1 when it could not be written.
int print_asked_text(const std::string& text);

// Why a path of the command line (SOURCE, -o ...) is refused before
// anything is read or written, as the line that says so: "-o 'C:\o\CON':
// ..." (see host_path_problem; Linux refuses none). Empty when it is taken.
std::string refuse_path(const std::string& shown, const std::string& path, bool written);

// A SOURCE of one letter, or a letter and a colon, names a drive.
std::optional<char> drive_letter_of(const std::string& source);

// "1 picture", "2 pictures".
std::string plural(uint64_t n, const char* one, const char* many);

// Worker threads when -j is not given: the number of cores, at most 8.
unsigned default_jobs();
// The value of -j N (1 to 64) into jobs; empty, or the line that says what
// is wrong.
std::string take_jobs(const std::string& value, const std::string& shown, unsigned& jobs);

// The lines of --version: the program, its copyright and licence, and the
// libraries it reads and writes with.
std::string version_text(const char* program);

// Runs the program with the standard streams guarded and its arguments in
// UTF-8 (on Windows taken as UTF-16, so that a path in any language arrives
// whole). Used through SKYRUNE_PROGRAM_ENTRY.
using ProgramMain = int (*)(const std::vector<std::string>& args);
#ifdef _WIN32
int program_entry(int argc, wchar_t** argv, ProgramMain program);
#define SKYRUNE_PROGRAM_ENTRY(program) \
  int wmain(int argc, wchar_t** argv) { return program_entry(argc, argv, program); }
#else
int program_entry(int argc, char** argv, ProgramMain program);
#define SKYRUNE_PROGRAM_ENTRY(program) \
  int main(int argc, char** argv) { return program_entry(argc, argv, program); }
#endif
