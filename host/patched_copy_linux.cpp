// Linux: the copy is a reflink (FICLONE) where the file system shares
// blocks, else made by copy_file_range, else by plain reads and writes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/fd.h"
#include "host/partial_files.h"
#include "host/patched_copy.h"

namespace {

// Reads errno, so it must be called before another system call or destructor can change it.
std::string reason() { return std::strerror(errno); }

// The temporary file goes in the target's own folder, because rename() in commit() cannot cross
// file systems. For "out/a.bmp" the result is "out/.a.bmp.partial-XXXXXX", and mkostemp later
// replaces the six X.
std::string folder_and_prefix(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + partial_files::prefix_for(name) + "XXXXXX";
}

// Both sides use explicit offsets, so the descriptors' own positions don't matter. A source that
// ends before `bytes` counts as a failure.
bool copy_plainly(int from, int to, uint64_t bytes) {
  std::vector<uint8_t> chunk(1 << 20);
  for (uint64_t at = 0; at < bytes;) {
    const int64_t n = pread_fully(from, at, std::span(chunk).first(std::min<uint64_t>(chunk.size(), bytes - at)));
    if (n <= 0) return false;
    // pwrite may take only part of the chunk; the rest is sent again from `done`.
    for (int64_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, chunk.data() + done, static_cast<size_t>(n - done), static_cast<off_t>(at + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    at += static_cast<uint64_t>(n);
  }
  return true;
}

// A successful FICLONE gives the whole file at once. Otherwise the kernel advances `in` and `out`
// itself after each partial copy, which is what moves the loop on. An empty source succeeds
// without entering it.
bool copy_contents(int from, int to, uint64_t bytes) {
  if (::ioctl(to, FICLONE, from) == 0) return true;
  loff_t in = 0, out = 0;
  while (static_cast<uint64_t>(in) < bytes) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(bytes - static_cast<uint64_t>(in)), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // Not offered between these files (another file system, an old kernel):
    // the rest goes by plain reads and writes.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) && in == 0)
      return copy_plainly(from, to, bytes);
    // Also reached when copy_file_range returns 0, meaning the source ended early, or when an
    // error comes after some bytes were already copied.
    return false;
  }
  return true;
}

class LinuxPatchedCopy : public PatchedCopy {
 public:
  // The temporary name is held for the signal handler before the file is
  // made, so that a signal in between cannot leave it behind.
  LinuxPatchedCopy(std::string temp_template, std::string target)
      : temp_(std::move(temp_template)), target_(std::move(target)), slot_(partial_files::hold(temp_.c_str())) {}
  ~LinuxPatchedCopy() override {
    if (fd_ >= 0) ::close(fd_);
    // The file is removed before its slot is released, so the signal handler still knows the name
    // while the file exists.
    if (made_ && !committed_) ::unlink(temp_.c_str());
    partial_files::release(slot_);
  }
  // Makes the temporary file (mkostemp fills in the held name in place).
  bool make() {
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    made_ = fd_ >= 0;
    return made_;
  }
  int fd() const { return fd_; }
  bool read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (pread_fully(fd_, offset, out) == static_cast<int64_t>(out.size())) return true;
    fail(errno ? reason() : "the copy is shorter than the source");
    return false;
  }
  // After a short write both the span and the offset move on: if 4 of 10 bytes at offset 100 are
  // taken, 6 remain for offset 104.
  bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(n < 0 ? reason() : "no byte could be written");
        return false;
      }
      bytes = bytes.subspan(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }
  bool commit() override {
    const int fd = fd_;
    // Cleared first, so that the destructor cannot close the same descriptor number again.
    fd_ = -1;
    // The data is flushed before the rename, so the target name never passes to contents still
    // unwritten. Any failure leaves committed_ false, and the destructor then deletes the
    // temporary file.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
      fail(reason());
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  // slot_ points into temp_'s characters, so temp_ must be declared before it and never be
  // reassigned or resized.
  std::string temp_, target_;
  int fd_ = -1;
  partial_files::Slot slot_;
  bool made_ = false;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<PatchedCopy> host_patched_copy(const std::string& source, const std::string& target, std::string& why) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (from.get() < 0 || ::fstat(from.get(), &st) != 0) {
    why = reason();
    return nullptr;
  }
  auto copy = std::make_unique<LinuxPatchedCopy>(folder_and_prefix(target), target);
  if (!copy->make()) {
    why = reason();
    return nullptr;
  }
  const int fd = copy->fd();
  // mkostemp creates the file with mode 0600, so the source's read and write bits are copied over;
  // execute bits are dropped, 0755 becoming 0644.
  if (::fchmod(fd, st.st_mode & 0666) != 0 || !copy_contents(from.get(), fd, static_cast<uint64_t>(st.st_size))) {
    why = reason();
    return nullptr;
  }
  return copy;
}

// stat follows symbolic links, so a link matches its destination, and hard links match each other.
// A path that cannot be examined matches nothing, not even itself.
bool host_same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
