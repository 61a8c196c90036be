// Linux: drive letters map onto folders in the manner of Wine and WSL, and
// drive paths resolve component by component with ASCII case ignored, as a
// disc mounted on Linux shows lower-case names. A letter that maps onto a
// file or a block device instead of a folder is an ISO 9660 image, read by
// host/iso_drive.cpp with the same rules.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "host/drive_names.h"
#include "host/host.h"
#include "host/iso_drive.h"

namespace {

using drive_names::DrivePath;

struct Drive {
  std::string host_path;
  bool image;  // a file or block device holding an ISO 9660 image
};

// What a drive letter stands for: the first of $WINEPREFIX/dosdevices/<l>:
// (or ~/.wine/dosdevices/<l>:) and /mnt/<l> that is a folder, a file or a
// block device.
std::optional<Drive> drive_of(char letter) {
  const std::string l(1, drive_names::lower_ascii(letter));
  std::vector<std::string> candidates;
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  if (prefix && *prefix) {
    candidates.push_back(std::string(prefix) + "/dosdevices/" + l + ":");
  } else if (home && *home) {
    candidates.push_back(std::string(home) + "/.wine/dosdevices/" + l + ":");
  }
  candidates.push_back("/mnt/" + l);
  for (const auto& c : candidates) {
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) return Drive{c, false};
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return Drive{c, true};
  }
  return std::nullopt;
}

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
    if (!host_name_matches(pattern, n)) continue;
    struct stat st {};
    uint32_t size = 0;
    if (::stat((folder + "/" + n).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    matches.push_back({n, size});
  }
  return true;
}

bool find_in_image(const std::string& image, const std::vector<std::string>& folder, std::string_view pattern,
                   std::vector<DirMatch>& matches) {
  const auto entries = iso_list(image, folder);
  if (!entries) return false;
  for (const auto& e : *entries)
    if (host_name_matches(pattern, e.name)) matches.push_back({e.name, e.folder ? 0 : e.size});
  return true;
}

FileHandle open_host_file(const std::string& path) {
  // Non-blocking open so that a pipe in place of an archive cannot hang the
  // batch; blocking reads are restored once the file is known not a folder.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return FileHandle(f);
}

}  // namespace

bool host_find(const std::string& pattern_path, std::vector<DirMatch>& matches) {
  matches.clear();
  const size_t cut = pattern_path.rfind('\\');
  if (cut == std::string::npos) return false;
  const auto folder = drive_names::split_drive_path(std::string_view(pattern_path).substr(0, cut + 1));
  if (!folder) return false;
  const auto drive = drive_of(folder->letter);
  if (!drive) return false;
  const std::string_view pattern = std::string_view(pattern_path).substr(cut + 1);
  if (drive->image) {
    if (!find_in_image(drive->host_path, folder->components, pattern, matches)) return false;
  } else {
    const auto path = resolve(drive->host_path, folder->components);
    if (!path || !find_in_folder(*path, pattern, matches)) return false;
  }
  drive_names::sort_matches(matches);
  return !matches.empty();
}

FileHandle host_open_read(const std::string& drive_path) {
  const auto file = drive_names::split_drive_path(drive_path);
  if (!file) return nullptr;
  const auto drive = drive_of(file->letter);
  if (!drive) return nullptr;
  if (drive->image) return iso_open_read(drive->host_path, file->components);
  const auto path = resolve(drive->host_path, file->components);
  return path ? open_host_file(*path) : nullptr;
}
