// Linux: a folder as a drive. Paths resolve component by component with
// ASCII case ignored, as a disc mounted on Linux shows lower-case names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "disc/drive_names.h"
#include "disc/readers.h"
#include "host/fd.h"

namespace {

// Names of a folder's entries, "." and ".." left out.
std::optional<std::vector<std::string>> list_folder(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* ent = ::readdir(d)) {
    const std::string_view n = ent->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// The host entry for one component: the exact name when it exists, else the
// listing's pick.
std::optional<std::string> resolve_component(const std::string& folder, const std::string& component) {
  const std::string exact = folder + "/" + component;
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  const auto names = list_folder(folder);
  if (!names) return std::nullopt;
  const auto pick = drive_names::pick_name(*names, component);
  if (!pick) return std::nullopt;
  return folder + "/" + (*names)[*pick];
}

// Host path of the components below a folder drive's root.
std::optional<std::string> resolve(const std::string& root, const std::vector<std::string>& components) {
  std::optional<std::string> current = root;
  for (const auto& component : components) {
    current = resolve_component(*current, component);
    if (!current) return std::nullopt;
  }
  return current;
}

bool find_in_folder(const std::string& folder, std::string_view pattern, std::vector<DirMatch>& matches) {
  const auto names = list_folder(folder);
  if (!names) return false;
  for (const auto& n : *names) {
    if (!name_matches(pattern, n)) continue;
    struct stat st {};
    uint32_t size = 0;
    if (::stat((folder + "/" + n).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    matches.push_back({n, size});
  }
  return true;
}

// A file of a folder drive. Regular files and block devices are read at
// offsets; a pipe or a character device in place of an archive is read as a
// stream, from its start.
class FolderFile : public DiscFile {
 public:
  FolderFile(UniqueFd fd, const struct stat& st)
      : fd_(std::move(fd)),
        seekable_(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)),
        size_(S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : kUnknownSize) {}

  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (seekable_) return pread_fully(fd_.get(), offset, out);
    return read_stream(offset, out);
  }
  uint64_t size() const override { return size_; }
  uint64_t data_bytes() const override {
    if (!seekable_ || size_ == kUnknownSize) return size_;
    const off_t hole = ::lseek(fd_.get(), 0, SEEK_HOLE);
    return hole < 0 ? size_ : std::min(size_, static_cast<uint64_t>(hole));
  }
  bool in_memory(uint64_t offset, uint64_t length) const override {
    return seekable_ && pages_resident(fd_.get(), offset, length);
  }

 private:
  int64_t read_stream(uint64_t offset, std::span<uint8_t> out) {
    if (offset < consumed_) {
      errno = ESPIPE;
      return -1;
    }
    uint8_t skip[4096];
    while (consumed_ < offset) {
      const int64_t n = read_some(std::span(skip, std::min<uint64_t>(sizeof skip, offset - consumed_)));
      if (n <= 0) return n;
    }
    size_t done = 0;
    while (done < out.size()) {
      const int64_t n = read_some(out.subspan(done));
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }
  int64_t read_some(std::span<uint8_t> out) {
    ssize_t n;
    do n = ::read(fd_.get(), out.data(), out.size());
    while (n < 0 && errno == EINTR);
    if (n > 0) consumed_ += static_cast<uint64_t>(n);
    return n;
  }

  UniqueFd fd_;
  bool seekable_;
  uint64_t size_;
  uint64_t consumed_ = 0;
};

std::unique_ptr<DiscFile> open_host_file(const std::string& path) {
  // Non-blocking open so that a pipe in place of an archive cannot hang the
  // batch; blocking reads are restored once the file is known not a folder.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<FolderFile>(std::move(fd), st);
}

// A drive that is a folder of the host. Its names are resolved on every
// lookup, as the folder may be a mounted disc that the system keeps current.
class FolderDrive : public Drive {
 public:
  explicit FolderDrive(std::string root) : root_(std::move(root)) {}
  bool find(const std::vector<std::string>& folder, std::string_view pattern,
            std::vector<DirMatch>& matches) const override {
    const auto path = resolve(root_, folder);
    if (!path || !find_in_folder(*path, pattern, matches)) return false;
    drive_names::sort_matches(matches);
    return true;
  }
  std::unique_ptr<DiscFile> open(const std::vector<std::string>& file) const override {
    const auto path = resolve(root_, file);
    return path ? open_host_file(*path) : nullptr;
  }

 private:
  std::string root_;
};

}  // namespace

std::shared_ptr<const Drive> folder_drive(const std::string& root) { return std::make_shared<const FolderDrive>(root); }
