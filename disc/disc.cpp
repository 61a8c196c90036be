// What every reader shares: the empty drive, searches and opens through a
// drive, drive-path texts and the names rules.
#include "disc/disc.h"

#include <algorithm>

#include "disc/drive_names.h"
#include "host/ascii.h"

namespace {

class NoDisc : public Drive {
 public:
  bool find(const DiscPath&, std::string_view, std::vector<DirMatch>&) const override { return false; }
  std::unique_ptr<DiscFile> open(const DiscPath&) const override { return nullptr; }
};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A component that names one entry of its folder and nothing above it.
bool plain_component(std::string_view c) {
  return !c.empty() && c != "." && c != ".." && c.find_first_of("/\\") == std::string_view::npos;
}

std::string upper_name(std::string s) {
  for (char& c : s) c = upper_ascii(c);
  return s;
}

}  // namespace

const Drive& no_disc() {
  // Built on the first call, which C++ makes safe between threads, and kept until the program
  // ends, so callers may hold the reference.
  static const NoDisc drive;
  return drive;
}

bool find_on(const Drive& drive, const DiscPath& folder, std::string_view pattern, std::vector<DirMatch>& matches) {
  // A drive's find may append to the vector, as the folder drive does, so leftovers would mix with
  // the new matches and make an empty search look successful.
  matches.clear();
  return drive.find(folder, pattern, matches) && !matches.empty();
}

std::unique_ptr<DiscFile> open_on(const Drive& drive, const DiscPath& file) {
  // An empty path passes this test and reaches the drive as its root, which a folder drive refuses
  // to open because it is a directory.
  if (!std::all_of(file.begin(), file.end(), [](const std::string& c) { return plain_component(c); })) return nullptr;
  return drive.open(file);
}

std::optional<DrivePath> split_drive_path(std::string_view path) {
  if (path.size() < 3 || !is_ascii_letter(path[0]) || path[1] != ':' || path[2] != '\\') return std::nullopt;
  DrivePath out{path[0], {}};
  size_t start = 3;
  // With <=, "E:\" still runs once: start and size are both 3, the empty component is dropped, and
  // the result is the root with no components.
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

std::string drive_path_text(char letter, const DiscPath& path) {
  std::string text = std::string(1, letter) + ":";
  for (const std::string& component : path) text += "\\" + component;
  return text;
}

namespace drive_names {

std::optional<size_t> pick_name(const std::vector<std::string>& names, std::string_view component) {
  std::optional<size_t> best;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == component) return i;
    // Keeping the smallest name makes the choice independent of listing order: for "A.BIN",
    // "A.bin" beats "a.bin" because 'A' (0x41) sorts before 'a' (0x61).
    if (equal_ignoring_case(names[i], component) && (!best || names[i] < names[*best])) best = i;
  }
  return best;
}

void sort_matches(std::vector<DirMatch>& matches) {
  std::sort(matches.begin(), matches.end(), [](const DirMatch& a, const DirMatch& b) {
    const std::string ua = upper_name(a.name), ub = upper_name(b.name);
    // Upper-casing puts '_' (0x5F) after the letters, so "ab" precedes "a_". The tie-break fixes
    // the order of names differing only in case, which std::sort would leave unspecified.
    return ua != ub ? ua < ub : a.name < b.name;
  });
}

}  // namespace drive_names
