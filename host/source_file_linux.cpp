/*
 * Serves image readers from file descriptors: reads by offset, an in-memory file with a path, path
 * helpers and a scratch folder. Descriptors are held by owners that close them, and each factory
 * returns null when a step fails. The scratch folder records the entries it makes, because its
 * removal unlinks just those and then the folder itself. An empty folder path marks one that was
 * not made or is already gone, and its methods then do nothing or return false.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "host/fd.h"
#include "host/source_file.h"

namespace {

class LinuxSourceFile : public SourceFile {
 public:
  explicit LinuxSourceFile(UniqueFd fd) : fd_(std::move(fd)) {}
  int64_t read_fully(uint64_t offset, std::span<uint8_t> out) const override {
    return pread_fully(fd_.get(), offset, out);
  }
  std::optional<uint64_t> bytes() const override {
    struct stat st {};
    // A block device reports no size through fstat, so it is asked by ioctl. Pipes, folders and
    // character devices end at nullopt.
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd_.get(), BLKGETSIZE64, &bytes) == 0) return bytes;
    return std::nullopt;
  }
  bool in_memory(uint64_t offset, uint64_t length) const override {
    // The query works on a mutable member from a const method, so the lock makes threads that
    // share the file take turns.
    const std::lock_guard lock(resident_mutex_);
    return resident_.resident(offset, length);
  }

 private:
  UniqueFd fd_;
  mutable std::mutex resident_mutex_;
  // Initialised from fd_, which therefore has to be declared above it.
  mutable ResidentPages resident_{fd_.get()};
};

class MemoryCopy : public ScratchCopy {
 public:
  // The path names the descriptor: number 7 gives "/proc/self/fd/7". It is built from the member
  // fd_, since the parameter has been emptied by the move, and it works only in this process while
  // fd_ stays open.
  explicit MemoryCopy(UniqueFd fd) : fd_(std::move(fd)), path_("/proc/self/fd/" + std::to_string(fd_.get())) {}
  bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }
  const std::string& path() const override { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<ScratchCopy> ScratchCopy::make(uint64_t length) {
  UniqueFd fd(::memfd_create("skyrune-copy", MFD_CLOEXEC));
  // A new memory file is empty; ftruncate gives it its length, and the unwritten parts read as
  // zero.
  if (fd.get() < 0 || ::ftruncate(fd.get(), static_cast<off_t>(length)) != 0) return nullptr;
  auto copy = std::make_unique<MemoryCopy>(std::move(fd));
  // /proc may be missing, as in some containers.
  if (::access(copy->path().c_str(), R_OK) != 0) return nullptr;
  return copy;
}

std::unique_ptr<SourceFile> SourceFile::open(const std::string& path) {
  // A folder can be opened this way too; bytes() then gives nullopt for it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  return std::make_unique<LinuxSourceFile>(std::move(fd));
}

std::string host_real_path(const std::string& path) {
  // With a null buffer realpath allocates the result, so it is copied and then freed. Freeing null
  // after a failure does nothing.
  char* real = ::realpath(path.c_str(), nullptr);
  const std::string resolved(real ? real : path);
  std::free(real);
  return resolved;
}

std::string host_folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a.cue" lies in "/", where cutting at the slash would leave an empty string; "cd/a.cue" gives
  // "cd".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string host_path_in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool host_is_plain_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ScratchFolder::ScratchFolder(const std::string& parent) {
  const char* tmp = std::getenv("TMPDIR");
  // The given parent wins, then a TMPDIR that is set and not empty, then /tmp.
  const std::string base = !parent.empty() ? parent : tmp && *tmp ? tmp : "/tmp";
  std::string pattern = host_path_in(base, "skyrune-cue-XXXXXX");
  // mkdtemp replaces the X in place and makes the folder for this user alone. On failure path_
  // stays empty.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() { remove(); }

void ScratchFolder::remove() {
  if (path_.empty()) return;
  // unlink removes a symbolic link itself, never the file it leads to. The entries must go first,
  // as rmdir only removes an empty folder.
  for (const std::string& name : entries_) ::unlink(host_path_in(path_, name).c_str());
  entries_.clear();
  ::rmdir(path_.c_str());
  path_.clear();
}

bool ScratchFolder::write_file(const std::string& name, std::string_view text) {
  if (path_.empty()) return false;
  UniqueFd out(::open(host_path_in(path_, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return false;
  // Recorded before the write, so that a file left incomplete is still removed with the folder.
  entries_.push_back(name);
  return ::write(out.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ScratchFolder::link_file(const std::string& name, const std::string& target) {
  if (path_.empty() || ::symlink(target.c_str(), host_path_in(path_, name).c_str()) != 0) return false;
  // Recorded only after success: when the name was already taken, the existing entry is not this
  // call's to add.
  entries_.push_back(name);
  return true;
}
