// Linux: the one place that picks the reader of a SOURCE or a drive letter.
// Letters map onto folders, images or devices in the manner of Wine and WSL;
// a folder is read as a folder drive, a file or a block device as an image.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "disc/disc.h"
#include "disc/readers.h"
#include "host/ascii.h"

namespace {

// Where a drive letter may lead, in the order they are tried:
// $WINEPREFIX/dosdevices/<l>: (or ~/.wine/dosdevices/<l>:), then /mnt/<l>.
std::vector<std::string> candidates_of(char letter) {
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
  return candidates;
}

// What a drive letter stands for: the first candidate that is a folder, a
// file or a block device.
std::optional<std::string> host_path_of(char letter) {
  for (const auto& c : candidates_of(letter)) {
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return c;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const Drive> open_source(const std::string& host_path) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) return nullptr;
  if (S_ISDIR(st.st_mode)) return folder_drive(host_path);
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return image_drive(host_path);
  return nullptr;
}

std::optional<std::string> letter_host_path(char letter) { return host_path_of(letter); }

std::shared_ptr<const Drive> open_letter(char letter) {
  const auto path = host_path_of(letter);
  return path ? open_source(*path) : nullptr;
}

std::string explain_no_source(const std::string& host_path) {
  const std::string shown = host_path.empty() ? "''" : host_path;
  const auto reason = [&](const char* words) { return shown + words + std::strerror(errno); };
  struct stat st {};
  if (::lstat(host_path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? shown + ": no such file or folder" : reason(": cannot be reached: ");
  if (S_ISLNK(st.st_mode) && ::stat(host_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return shown + ": a link to nothing";
    if (errno == ELOOP) return shown + ": a link that leads back to itself";
    return reason(": a link that cannot be followed: ");
  }
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(host_path.c_str());
    if (!d) return reason(": cannot be read: ");
    ::closedir(d);
    return shown + ": cannot be read";
  }
  if (S_ISCHR(st.st_mode)) return shown + ": a character device, not a disc drive's block device";
  if (S_ISFIFO(st.st_mode)) return shown + ": a pipe, not a folder, an image or a disc device";
  if (S_ISSOCK(st.st_mode)) return shown + ": a socket, not a folder, an image or a disc device";
  return shown + ": " + explain_image(host_path);
}

std::string explain_no_letter(char letter) {
  const std::string name = std::string(1, letter) + ":";
  const auto path = host_path_of(letter);
  if (path) return name + " leads to " + explain_no_source(*path);
  std::string looked;
  for (const auto& c : candidates_of(letter)) looked += (looked.empty() ? "" : ", ") + c;
  return name + " is not mapped: looked at " + looked;
}
