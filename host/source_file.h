// What the image readers ask of the host, the same on both systems: a file
// read at offsets, the real path and folder of a file, and a private
// scratch folder. The readers themselves never talk to the system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A file of the host open for reading: an image, a CD dump or a sheet.
class SourceFile {
 public:
  // Null when the path cannot be opened for reading. Opening never waits
  // (a pipe in its place gives no data instead of hanging).
  static std::unique_ptr<SourceFile> open(const std::string& path);
  virtual ~SourceFile() = default;
  // Reads out.size() bytes at offset unless the end comes first; bytes read
  // or -1 (errno kept).
  virtual int64_t read_fully(uint64_t offset, std::span<uint8_t> out) const = 0;
  // The bytes of a regular file or a disc device; nullopt for anything else.
  virtual std::optional<uint64_t> bytes() const = 0;
  // Whether the system holds the length bytes at offset in memory (all their
  // pages but for a few single ones, see pages_resident), so that reading
  // them asks next to nothing of the device; false where it cannot tell.
  virtual bool in_memory(uint64_t /*offset*/, uint64_t /*length*/) const { return false; }
};

// A file of the given length, every byte zero until written, that a library
// can open by its path for the process's life: on Linux a file in memory
// (memfd) named through /proc. Null where the system cannot make one.
class ScratchCopy {
 public:
  static std::unique_ptr<ScratchCopy> make(uint64_t length);
  virtual ~ScratchCopy() = default;
  // False when the bytes cannot all be written.
  virtual bool write_at(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  virtual const std::string& path() const = 0;
};

// The absolute path with every link resolved; the path itself when that
// fails.
std::string host_real_path(const std::string& path);
// The folder of a path ("." for a bare name) and a name inside a folder,
// with the system's separator.
std::string host_folder_of(const std::string& path);
std::string host_path_in(const std::string& folder, const std::string& name);
// A regular file itself, not a link that could lead elsewhere.
bool host_is_plain_file(const std::string& path);

// A folder of this program's own, removed with the entries made through it
// when its owner goes.
class ScratchFolder {
 public:
  // In the folder `parent`; empty: in the system's temporary folder.
  explicit ScratchFolder(const std::string& parent = "");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Empty when it could not be made.
  const std::string& path() const { return path_; }
  // A new file of the folder holding the text; false when it cannot be
  // written whole.
  bool write_file(const std::string& name, std::string_view text);
  // A new entry of the folder that opens the file at target (absolute):
  // a symbolic link, or on Windows a hard link where the system allows no
  // symbolic link.
  bool link_file(const std::string& name, const std::string& target);
  // Removes the entries and the folder now, as far as the system lets: on
  // Windows a file that is open stays, for the destructor to remove.
  void remove();

 private:
  std::string path_;
  std::vector<std::string> entries_;
};
