// Linux: the rules for names on a drive that a mounted folder and an image
// share: drive paths split into components, the choice of the entry for a
// component with ASCII case ignored, and the order of search results.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace drive_names {

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

struct DrivePath {
  char letter;
  std::vector<std::string> components;
};

// "X:\A\B" split into its letter and components; empty components (doubled
// or trailing backslashes) are dropped. "." and ".." are refused so that a
// name read from the disc cannot climb out of the drive, and '/' because the
// host would take it as a separator.
inline std::optional<DrivePath> split_drive_path(std::string_view path) {
  const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!letter || path[1] != ':' || path[2] != '\\') return std::nullopt;
  DrivePath out{path[0], {}};
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == ".." || component.find('/') != std::string_view::npos) return std::nullopt;
    if (!component.empty()) out.components.emplace_back(component);
    start = end + 1;
  }
  return out;
}

// The entry for a component among a folder's names: the exact name, else the
// case-insensitive match that sorts first in byte order.
inline std::optional<size_t> pick_name(const std::vector<std::string>& names, std::string_view component) {
  std::optional<size_t> best;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == component) return i;
    if (equal_ignoring_case(names[i], component) && (!best || names[i] < names[*best])) best = i;
  }
  return best;
}

inline std::string upper_name(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), upper_ascii);
  return s;
}

// Search results by their upper-cased names in byte order, ties by the names.
inline void sort_matches(std::vector<DirMatch>& matches) {
  std::sort(matches.begin(), matches.end(), [](const DirMatch& a, const DirMatch& b) {
    const std::string ua = upper_name(a.name), ub = upper_name(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
}

}  // namespace drive_names
