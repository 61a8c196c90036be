// Linux: drive letters map onto folders in the manner of Wine and WSL, and
// drive paths resolve component by component with ASCII case ignored, as a
// disc mounted on Linux shows lower-case names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/host.h"

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// The folder a drive letter stands for: $WINEPREFIX/dosdevices/<l>: (or
// ~/.wine/dosdevices/<l>:), then /mnt/<l>.
std::optional<std::string> drive_folder(char letter) {
  const std::string l(1, lower_ascii(letter));
  std::vector<std::string> candidates;
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  if (prefix && *prefix) {
    candidates.push_back(std::string(prefix) + "/dosdevices/" + l + ":");
  } else if (home && *home) {
    candidates.push_back(std::string(home) + "/.wine/dosdevices/" + l + ":");
  }
  candidates.push_back("/mnt/" + l);
  for (const auto& c : candidates)
    if (is_dir(c)) return c;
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

// The host entry for one component: the exact name, else the case-insensitive
// match that sorts first in byte order. "." and ".." are refused so that a
// name read from the disc cannot climb out of the drive.
std::optional<std::string> resolve_component(const std::string& folder, const std::string& component) {
  if (component == "." || component == ".." || component.find('/') != std::string::npos) return std::nullopt;
  const std::string exact = folder + "/" + component;
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  const auto names = list_folder(folder);
  if (!names) return std::nullopt;
  const std::string* best = nullptr;
  for (const auto& n : *names)
    if (equal_ignoring_case(n, component) && (!best || n < *best)) best = &n;
  if (!best) return std::nullopt;
  return folder + "/" + *best;
}

// Host path of a drive path "X:\A\B"; empty components (doubled or trailing
// backslashes) are ignored.
std::optional<std::string> resolve(const std::string& drive_path) {
  if (drive_path.size() < 3 || !is_ascii_letter(drive_path[0]) || drive_path[1] != ':' || drive_path[2] != '\\')
    return std::nullopt;
  auto current = drive_folder(drive_path[0]);
  if (!current) return std::nullopt;
  size_t start = 3;
  while (start <= drive_path.size()) {
    size_t end = drive_path.find('\\', start);
    if (end == std::string::npos) end = drive_path.size();
    if (end > start) {
      current = resolve_component(*current, drive_path.substr(start, end - start));
      if (!current) return std::nullopt;
    }
    start = end + 1;
  }
  return current;
}

std::string upper_name(const std::string& s) {
  std::string u = s;
  std::transform(u.begin(), u.end(), u.begin(), upper_ascii);
  return u;
}

}  // namespace

bool host_find(const std::string& pattern_path, std::vector<DirMatch>& matches) {
  matches.clear();
  const size_t cut = pattern_path.rfind('\\');
  if (cut == std::string::npos) return false;
  const auto folder = resolve(pattern_path.substr(0, cut + 1));
  if (!folder) return false;
  const auto names = list_folder(*folder);
  if (!names) return false;
  const std::string_view pattern = std::string_view(pattern_path).substr(cut + 1);
  for (const auto& n : *names) {
    if (!host_name_matches(pattern, n)) continue;
    struct stat st {};
    uint32_t size = 0;
    if (::stat((*folder + "/" + n).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    matches.push_back({n, size});
  }
  std::sort(matches.begin(), matches.end(), [](const DirMatch& a, const DirMatch& b) {
    const std::string ua = upper_name(a.name), ub = upper_name(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return !matches.empty();
}

FileHandle host_open_read(const std::string& drive_path) {
  const auto path = resolve(drive_path);
  if (!path) return nullptr;
  // Non-blocking open so that a pipe in place of an archive cannot hang the
  // batch; blocking reads are restored once the file is known not a folder.
  const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

FileHandle host_create(const std::string& name) { return FileHandle(std::fopen(name.c_str(), "wb")); }

void host_remove(const std::string& name) { std::remove(name.c_str()); }
