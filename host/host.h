// The thin layer over the operating system: drive mapping, drive-path
// resolution, directory search, file access and the console. Nothing else in
// the program talks to the operating system.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Creates (or replaces) a file for binary writing in the current directory;
// null when it cannot, or when the system would open a device of that name
// instead of a file (Windows: CON, PRN, AUX, NUL, COM1-9, LPT1-9, any
// extension).
FileHandle host_create(const std::string& name);
void host_remove(const std::string& name);

// Wildcard test of one name against one pattern, ASCII case ignored.
bool host_name_matches(std::string_view pattern, std::string_view name);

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

// Tests: while a sink is set, console output is appended to it instead of
// going to standard output; utf8 chooses the conversion of system texts.
void con_capture(std::string* sink, bool utf8);
