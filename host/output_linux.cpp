// Linux: picture files written to a temporary file and renamed into place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/partial_files.h"

namespace {

std::string system_reason() { return std::strerror(errno); }

// The mode a file created with 0666 gets under the process's umask, read
// once: umask can only be read by setting it.
mode_t file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

class LinuxOutputFile : public OutputFile {
 public:
  // The temporary path is held for the signal handler before its file is
  // made (by create), so that a signal at any moment finds every file made.
  LinuxOutputFile(std::string temp_template, std::string final_path)
      : temp_(std::move(temp_template)), final_(std::move(final_path)), slot_(partial_files::hold(temp_.c_str())) {}
  ~LinuxOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(temp_.c_str());
    partial_files::release(slot_);
  }

  // false, with the reason in errno, when the file cannot be made.
  bool create() {
    // mkstemp creates exclusively, so a link planted under any name is never followed.
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
    return created_ && ::fchmod(fd_, file_mode()) == 0;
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

  bool close() override {
    if (fd_ < 0) return ok_;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && ok_) {
      fail(system_reason());
      ok_ = false;
    }
    return ok_;
  }

  bool commit() override {
    committed_ = close() && ::rename(temp_.c_str(), final_.c_str()) == 0;
    if (ok_ && !committed_) fail(system_reason());
    return committed_;
  }

 private:
  std::string temp_, final_;
  int fd_ = -1;
  size_t slot_;
  bool created_ = false;
  bool ok_ = true;
  bool committed_ = false;
};

void remove_in_flight_and_end(int sig) {
  for (auto& slot : partial_files::in_flight)
    if (const char* path = slot.load()) ::unlink(path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::unique_ptr<OutputFile> host_create_output(const std::string& folder, const std::string& name, std::string& why) {
  auto file = std::make_unique<LinuxOutputFile>(in_folder(folder, partial_files::prefix_for(name) + "XXXXXX"),
                                                in_folder(folder, name));
  if (!file->create()) {
    why = system_reason();
    return nullptr;
  }
  return file;
}

char host_separator() { return '/'; }

std::string host_output_path(const std::string& folder, const std::string& name) { return in_folder(folder, name); }

void host_remove_partials(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* ent = ::readdir(d))
    if (partial_files::is_partial_name(ent->d_name)) stale.emplace_back(ent->d_name);
  ::closedir(d);
  for (const auto& name : stale) {
    struct stat st {};
    const std::string p = in_folder(folder, name);
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
  }
}

void host_guard_signals() {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = remove_in_flight_and_end;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}
