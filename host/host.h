// The thin layer over the operating system: drive mapping, drive-path
// resolution, directory search, file access and the console. Nothing else in
// the program talks to the operating system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// One entry yielded by a directory search: its real name and its size in
// bytes (low 32 bits; 0 for a directory).
struct DirMatch {
  std::string name;
  uint32_t size;
};

// What a drive letter or a source path stands for: a folder, or an ISO 9660
// image opened once, with the caches of one run. Safe to share between
// threads. Defined by each system's half of the host layer.
class Drive;

// The drive a letter maps onto; null when it maps onto nothing.
std::shared_ptr<const Drive> host_drive(char letter);
// A folder, an image file or a block device given by its host path; null when
// nothing usable is there.
std::shared_ptr<const Drive> host_drive_at(const std::string& host_path);

// Plain English for why a letter or a source path gave no drive, naming
// what was looked at ("e: is not mapped: looked at ...").
std::string host_explain_no_drive(char letter);
std::string host_explain_no_source(const std::string& host_path);

// Searches "X:\dir\pattern" on the drive ('?' one character, '*' any run,
// ASCII case ignored; the letter in the path is only text). Fills matches in
// the order the system yields them; false when the drive is null, the folder
// does not exist or nothing matches.
bool host_find(const Drive* drive, const std::string& pattern_path, std::vector<DirMatch>& matches);

// A file open for reading at offsets, so that a reader can read straight into
// its own buffer and go on past a part that does not read.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Bytes read into out from offset: fewer than out.size() only at the end of
  // the file; -1 on a read error (errno kept).
  virtual int64_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
  // The file's size in bytes; kUnknownSize for a pipe.
  virtual uint64_t size() const = 0;
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
};

// Opens the file at a drive path ("X:\IMAGE\OPT.BIN") on the drive; null when
// the drive is null or the path leads to nothing or to a folder.
std::unique_ptr<HostFile> host_open_read(const Drive* drive, const std::string& drive_path);

// A picture file on its way into an output folder. Its bytes go to a new
// temporary file beside the final name (".NAME.partial-XXXXXX", created
// exclusively, never through a link); commit() closes it and renames it over
// the final name, which replaces a link there instead of following it. A file
// that is not committed, or whose commit fails, is removed, and any old file
// of that name is left as it was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // False once any byte could not be written.
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  // Closes the temporary file once every byte is written, so that many
  // pictures can wait for their turn without holding a descriptor each;
  // false when the bytes did not all reach it.
  virtual bool close() = 0;
  // True when the picture is complete under its final name.
  virtual bool commit() = 0;
};

// Starts the file `name` in `folder` (empty: the current folder). Null when
// it cannot be created, or when the system would open a device of that name
// instead of a file (Windows: CON, PRN, AUX, NUL, COM1-9, LPT1-9, any
// extension).
std::unique_ptr<OutputFile> host_create_output(const std::string& folder, const std::string& name);

// The system's reason for the last failed output call of this thread
// ("Permission denied"), in plain English.
std::string host_output_error();

// The separator of host paths ('/' or '\\').
char host_separator();

// The host path of the file `name` in folder, as the user would write it.
std::string host_output_path(const std::string& folder, const std::string& name);

// Removes the temporary files that an interrupted run left in folder.
void host_remove_partials(const std::string& folder);

// Makes the folder and its parents when missing; false when it cannot, with
// the system's reason in `why`.
bool host_make_folders(const std::string& folder, std::string& why);

// From now on SIGINT and SIGTERM remove the temporary files being written,
// then end the program by the same signal.
void host_guard_signals();

// Wildcard test of one name against one pattern, ASCII case ignored.
bool host_name_matches(std::string_view pattern, std::string_view name);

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
// One line of plain English on standard error (the line end is added).
void con_error(std::string_view line);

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
