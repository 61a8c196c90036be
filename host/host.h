// The operating system's services besides the disc: the console, the
// picture files and their folder, signals and the libraries' versions. The
// disc readers (disc/) are the only other code that talks to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a file written through the system keeps of its failures: the
// system's reason for the first call that failed, in plain English ("No
// space left on device"); empty while none has.
class FirstFailure {
 public:
  const std::string& failure() const { return failure_; }

 protected:
  void fail(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
  }

 private:
  std::string failure_;
};

// A picture file on its way into an output folder. Its bytes go to a new
// file beside the final name that has no name yet (Linux, where the file
// system allows), or to a temporary file
// (".NAME.partial-XXXXXX.skyrune-extract", created exclusively, never through
// a link) that is held against other runs while it is open; commit() gives it
// a private name of that form and renames it over the final name, which
// replaces a link there instead of following it. A file that is not
// committed, or whose commit fails, is removed, and any old file of that
// name is left as it was.
class OutputFile : public FirstFailure {
 public:
  virtual ~OutputFile() = default;
  // False once any byte could not be written.
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  // Every byte is written; false when the bytes did not all reach the file.
  // The file stays open (one descriptor each) until commit or destruction.
  virtual bool close() = 0;
  // True when the picture is complete under its final name.
  virtual bool commit() = 0;
  // Before commit: the final name becomes this host path in the same folder.
  virtual void retarget(std::string final_path) = 0;
};

// Starts the file `name` in `folder` (empty: the current folder). Null, with
// the system's reason in `why`, when it cannot be created, or when the
// system would open a device of that name instead of a file (Windows: CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, any extension).
std::unique_ptr<OutputFile> host_create_output(const std::string& folder, const std::string& name, std::string& why);

// True where the output folder's system takes names that differ only in the
// case of ASCII letters for one file (Windows).
bool host_names_ignore_case();

// The separator of host paths ('/' or '\\').
char host_separator();
// The separator a message puts below `typed`, a path the user gave: Linux
// '/'; Windows the one typed in it (the last, '\\' or '/'), else '\\'.
char host_separator_in(std::string_view typed);

// Why the system cannot take a path given on the command line as it was
// meant; empty when it can. Linux: always empty. Windows: a '"' left in it
// by the rule that '\\"' escapes a quote, and for a path to write, a
// component the system would open as a device (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with any extension) or whose trailing dot or space it would drop.
std::string host_path_problem(const std::string& path, bool written);

// The host path of the file `name` in folder, as the user would write it.
std::string host_output_path(const std::string& folder, const std::string& name);

// True when something already has the name `name` in folder.
bool host_file_exists(const std::string& folder, const std::string& name);

// Removes the temporary files that an interrupted run left in folder: only
// those named by the scheme above that no live run holds.
void host_remove_partials(const std::string& folder);

// Makes the folder and its parents when missing; false when it cannot, with
// the system's reason in `why`.
bool host_make_folders(const std::string& folder, std::string& why);

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored by whoever
// started the program) remove the temporary files being written, then end the
// program by the same signal; a write past the file size limit fails with
// "File too large" instead of ending the program. Windows: Ctrl-C and
// Ctrl-Break (console events) remove them and end the program with status
// 130, as a Linux shell reports a program ended by SIGINT; closing the
// console with 129 (SIGHUP), SIGTERM with 143.
void host_guard_signals();
// The status main returns; Windows: once a console event is ending the
// program, its handler ends it instead (a thread never returns first).
int host_exit_status(int status);

// Opens each closed standard stream (descriptors 0-2) on the null device, so
// that no file the program opens can take its number. First thing in main.
void host_guard_standard_streams();

// How many output files may be open at once beside what the program itself
// needs (Linux raises its soft limit of descriptors first).
size_t host_descriptor_budget();
// The memory that the archives being worked on may take together: a quarter
// of physical memory, and no more than a quarter of an address space limit.
uint64_t host_memory_budget();

// Called before worker threads start: under an address-space limit their
// memory comes from one heap.
void host_before_threads();

// True when a failure's reason says the process ran out of descriptors or
// memory: the same work may succeed when less runs beside it.
bool host_is_shortage(const std::string& reason);

// The libraries the program uses, one "name version (use)" line each, and
// what the usage text says of this system's sources.
std::string host_library_versions();
std::string host_source_note();

// Console. con_init reads the locale; the system's own Shift_JIS texts go
// through con_text, which converts them where the console expects UTF-8.
void con_init();
void con_text(const char* sjis);
// Bytes printed exactly as they are (names that passed the output-name rules).
void con_bytes(std::string_view bytes);
// Names from the disc or the host's directory: bytes 0x00-0x1F and 0x7F are
// shown as \xNN so that a file name cannot drive the terminal.
void con_name(std::string_view name);
void con_flush();
int con_getchar();
// True once anything printed could not be written to standard output.
bool con_failed();
// One line of plain English on standard error, after the program's name
// ("skyrune-extract: "); the line end is added.
void con_error(std::string_view line);
// The program's name that begins those lines (set once, before any thread
// starts; default "skyrune-extract").
void con_set_program(const char* name);

// While set, each whole line for standard output is printed only when keep
// answers true for it (without its line end); null: every line.
void con_keep_lines(std::function<bool(std::string_view)> keep);
// Bytes for standard output that no line filter sees (machine-readable lines).
void con_data(std::string_view bytes);

// True when standard error, or standard output, is a terminal.
bool con_error_is_terminal();
bool con_output_is_terminal();
// Shows line as the one progress line at the end of standard error, redrawn
// in place; it is erased before any other line of standard error, or of
// standard output when both are one terminal, and drawn again after it.
// Empty: erases it.
void con_progress(std::string_view line);

// What one thread printed while it worked away from the main thread, kept in
// order so that the main thread can print it later in its sequential place.
// Marks are places in it that the printer is called back at.
struct ConsoleRecord {
  enum class Kind { Out, Err, Mark };
  struct Piece {
    Kind kind;
    std::string bytes;
    size_t mark;
  };
  std::vector<Piece> pieces;
  // Prints the record; at each mark calls at_mark, and stops when it answers
  // false.
  void replay(const std::function<bool(size_t)>& at_mark) const;
};
// While a record is set, this thread's console output (standard output and
// standard error) goes into it instead.
void con_record(ConsoleRecord* record);
// Puts a mark into this thread's record; nothing without one.
void con_mark(size_t id);

// Tests: while a sink is set, console output is appended to it instead of
// going to standard output; utf8 chooses the conversion of system texts.
void con_capture(std::string* sink, bool utf8);
