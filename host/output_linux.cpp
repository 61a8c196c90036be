// Linux: picture files written to an unnamed file in the output folder and
// named only at commit; where the file system has no unnamed files, to a
// named temporary file held under a lock while it exists.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/host.h"
#include "host/partial_files.h"

namespace {

// The record getdents64 fills in (the C library declares none).
struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

std::string system_reason() { return std::strerror(errno); }

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A thread that gives a file a name does it inside a Naming: once the signal
// handler has begun, the thread stops for good instead (the handler is
// about to end the program), and a name made meanwhile is removed by
// undo_if_ending before the handler can end the program.
class Naming {
 public:
  Naming() {
    partial_files::busy.fetch_add(1);
    if (partial_files::ending.load()) stop();
  }
  ~Naming() { partial_files::busy.fetch_sub(1); }
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;
  void undo_if_ending(const char* path) {
    if (!partial_files::ending.load()) return;
    ::unlink(path);
    stop();
  }

 private:
  [[noreturn]] void stop() {
    partial_files::busy.fetch_sub(1);
    for (;;) ::pause();
  }
};

// Gives the open unnamed file fd the name path; false (errno kept) when it
// cannot. Through /proc when it is there; else by the descriptor itself,
// which older kernels allow only to privileged users.
bool link_unnamed(int fd, const std::string& path) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// True when the file system of the folder cannot make unnamed files.
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

class LinuxOutputFile : public OutputFile {
 public:
  LinuxOutputFile(std::string folder, std::string name)
      : folder_(std::move(folder)), final_(in_folder(folder_, name)), prefix_(partial_files::prefix_for(name)) {}
  ~LinuxOutputFile() override {
    if (named_ && !committed_) ::unlink(temp_.c_str());
    partial_files::release(slot_);
    if (fd_ >= 0) ::close(fd_);
  }

  // false, with the reason in errno, when the file cannot be made.
  bool create() {
    fd_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return ::flock(fd_, LOCK_EX) == 0;
    if (!no_unnamed_files(errno)) return false;
    return create_named();
  }

  bool write(std::span<const uint8_t> bytes) override {
    while (ok_ && !bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        bytes = bytes.subspan(static_cast<size_t>(n));
        continue;
      }
      fail(n < 0 ? system_reason() : "no byte could be written");
      ok_ = false;
    }
    return ok_;
  }

  // The file stays open, and so locked against other runs' clean-up, until
  // it is committed or dropped.
  bool close() override { return ok_; }

  void retarget(std::string final_path) override { final_ = std::move(final_path); }

  // An unnamed file whose name is free takes it at once, whole; one that
  // replaces a file takes a private name first, for the rename.
  bool commit() override {
    if (!ok_) return false;
    if (!reached_the_file()) return failed();
    if (!named_) {
      if (take_free_name()) return closed();
      if (errno != EEXIST || !name_unnamed()) return failed();
    }
    if (::rename(temp_.c_str(), final_.c_str()) != 0) return failed();
    return closed();
  }

 private:
  // Closing a second descriptor of the file makes a network or user-space
  // file system report a write it lost, as closing the file would, while
  // the file stays open and locked. Without a descriptor to spare, the close
  // after the rename is the only check.
  bool reached_the_file() {
    const int second = ::dup(fd_);
    if (second < 0) return errno == EMFILE || errno == ENFILE;
    return ::close(second) == 0;
  }

  bool failed() {
    if (ok_) fail(system_reason());
    ok_ = false;
    return false;
  }

  // The file under its final name, closed.
  bool closed() {
    committed_ = true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || failed();
  }

  void take_temp_name() {
    partial_files::release(slot_);
    temp_ = in_folder(folder_, prefix_ + partial_files::random_suffix() + std::string(partial_files::kEnding));
    slot_ = partial_files::hold(temp_.c_str());
  }

  // The unnamed file under its final name where that is free; false (errno
  // kept) where it is not.
  bool take_free_name() {
    Naming naming;
    if (!link_unnamed(fd_, final_)) return false;
    naming.undo_if_ending(final_.c_str());
    return true;
  }

  // The unnamed file under a private name of our own, for the rename.
  bool name_unnamed() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      take_temp_name();
      Naming naming;
      named_ = link_unnamed(fd_, temp_);
      if (named_) naming.undo_if_ending(temp_.c_str());
      if (named_ || errno != EEXIST) return named_;
    }
    return false;
  }

  // A named temporary file (made exclusively, so that a link planted under
  // any name is never followed), locked; made again when another run's
  // clean-up took it before the lock.
  bool create_named() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      partial_files::release(slot_);
      temp_ = in_folder(folder_, prefix_ + "XXXXXX" + std::string(partial_files::kEnding));
      slot_ = partial_files::hold(temp_.c_str());  // before the file exists: mkostemps fills the name in place
      {
        Naming naming;
        fd_ = ::mkostemps(temp_.data(), static_cast<int>(partial_files::kEnding.size()), O_CLOEXEC);
        if (fd_ < 0) return false;
        named_ = true;
        naming.undo_if_ending(temp_.c_str());
      }
      struct stat st {};
      if (::fchmod(fd_, file_mode()) != 0 || ::flock(fd_, LOCK_EX) != 0 || ::fstat(fd_, &st) != 0) return false;
      if (st.st_nlink > 0) return true;
      ::close(fd_);
      fd_ = -1;
      named_ = false;
    }
    errno = EEXIST;
    return false;
  }

  // The mode a file created with 0666 gets under the process's umask, read
  // once: umask can only be read by setting it.
  static mode_t file_mode() {
    static const mode_t mode = [] {
      const mode_t mask = ::umask(022);
      ::umask(mask);
      return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
  }

  std::string folder_, final_, prefix_, temp_;
  int fd_ = -1;
  partial_files::Slot slot_;
  bool named_ = false;
  bool ok_ = true;
  bool committed_ = false;
};

// Removes what the folder open as fd holds, with nothing a signal handler
// may not call: no allocation, the entries read by the system call itself.
// The depth is that of a disc's paths.
void remove_contents(int fd, int depth) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) return;
    bool removed = false;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const linux_dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (::unlinkat(fd, name, 0) == 0) {
        removed = true;
        continue;
      }
      if (depth >= 16) continue;
      const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) continue;
      remove_contents(inner, depth + 1);
      ::close(inner);
      removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
    }
    // Entries were removed under the reading: read the folder again from
    // its start.
    if (removed) ::lseek(fd, 0, SEEK_SET);
  }
}

// A held temporary file, or a held temporary folder with what it holds.
void remove_held(const char* path) {
  if (::unlink(path) == 0 || errno != EISDIR) return;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  remove_contents(fd, 0);
  ::close(fd);
  ::rmdir(path);
}

void remove_in_flight_and_end(int sig) {
  const int saved_errno = errno;  // for the interrupted thread, should the signal be held back
  partial_files::ending.store(true);
  const auto remove = [](const char* path) { remove_held(path); };
  partial_files::remove_all_held(remove);
  // The threads that are giving a file a name finish and remove it; the one
  // this handler interrupted cannot, and is waited for no more than a second.
  const timespec pause{0, 1000000};
  for (int waited = 0; waited < 1000 && partial_files::busy.load() > 0; ++waited) ::nanosleep(&pause, nullptr);
  partial_files::remove_all_held(remove);
  std::signal(sig, SIG_DFL);
  errno = saved_errno;
  std::raise(sig);
}

// Removes the file at path when it is one of our temporaries that no live
// run holds (its lock can then be had).
void remove_if_abandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
    ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

std::unique_ptr<OutputFile> host_create_output(const std::string& folder, const std::string& name, std::string& why) {
  auto file = std::make_unique<LinuxOutputFile>(folder, name);
  if (!file->create()) {
    why = system_reason();
    return nullptr;
  }
  return file;
}

bool host_names_ignore_case() { return false; }

char host_separator() { return '/'; }

char host_separator_in(std::string_view) { return '/'; }

std::string host_path_problem(const std::string&, bool) { return {}; }

std::string host_output_path(const std::string& folder, const std::string& name) { return in_folder(folder, name); }

bool host_file_exists(const std::string& folder, const std::string& name) {
  struct stat st {};
  return ::lstat(in_folder(folder, name).c_str(), &st) == 0;
}

void host_remove_partials(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* ent = ::readdir(d))
    if (partial_files::is_partial_name(ent->d_name)) stale.emplace_back(ent->d_name);
  ::closedir(d);
  for (const auto& name : stale) remove_if_abandoned(in_folder(folder, name));
}

void host_guard_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // ignored by whoever started us, as in a background job
    struct sigaction action {};
    action.sa_handler = remove_in_flight_and_end;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
  // A write past the file size limit then fails with EFBIG ("File too large")
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
}

int host_exit_status(int status) { return status; }
