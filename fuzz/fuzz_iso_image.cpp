// The host layer on a drive that is an ISO 9660 image of arbitrary bytes.
// The input is the image from block 16 on (the system area before it is
// never read; it is written as zeros). The drive is searched folder by
// folder to a bounded depth and every file found is read: searches yield
// names in the host layer's order and never ".", ".." or a name with '/';
// a file read without an error holds the size its search gave, and a read
// after a seek gives the bytes the whole read gave there.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSystemArea = 16 * 2048;
constexpr int kMaxDepth = 4;
constexpr int kMaxLookups = 48;  // searches and opens per input

const fs::path& image_path() {
  static const fs::path path = [] {
    const fs::path root = fuzz::scratch_folder();
    fs::create_directories(root / "prefix" / "dosdevices");
    fs::create_symlink(root / "disc.iso", root / "prefix" / "dosdevices" / "e:");
    ::setenv("WINEPREFIX", (root / "prefix").c_str(), 1);
    return root / "disc.iso";
  }();
  return path;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void check_names(const std::vector<DirMatch>& matches) {
  for (size_t i = 0; i < matches.size(); ++i) {
    const std::string& name = matches[i].name;
    fuzz::require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos,
                  "search yielded a name that no path can hold");
    if (i == 0) continue;
    const std::string& before = matches[i - 1].name;
    fuzz::require(upper(before) < upper(name) || (upper(before) == upper(name) && before <= name),
                  "search results out of order");
  }
}

void check_file(std::FILE* f, uint32_t listed_size) {
  std::string bytes;
  char chunk[1500];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  if (std::ferror(f)) return;
  fuzz::require(bytes.size() == listed_size, "file read whole is not the size its search gave");
  if (bytes.empty()) return;
  const size_t at = bytes.size() / 3;
  fuzz::require(std::fseek(f, static_cast<long>(at), SEEK_SET) == 0, "seek inside a file refused");
  const size_t n = std::fread(chunk, 1, sizeof chunk, f);
  fuzz::require(!std::ferror(f), "read after a seek failed where the whole read did not");
  fuzz::require(std::string(chunk, n) == bytes.substr(at, sizeof chunk), "read after a seek gave other bytes");
}

// Opening a name that two entries share opens the first, whatever its size.
bool unique(const std::vector<DirMatch>& matches, const std::string& name) {
  return std::count_if(matches.begin(), matches.end(), [&](const DirMatch& m) { return m.name == name; }) == 1;
}

void walk(const std::string& folder, int depth, int& lookups) {
  if (--lookups < 0) return;
  std::vector<DirMatch> matches;
  const bool found = host_find(folder + "*", matches);
  fuzz::require(found == !matches.empty(), "search answer and matches disagree");
  check_names(matches);
  for (const DirMatch& m : matches) {
    if (--lookups < 0) return;
    const std::string path = folder + m.name;
    const FileHandle f = host_open_read(path);
    if (f && unique(matches, m.name))
      check_file(f.get(), m.size);
    else if (!f && depth < kMaxDepth)
      walk(path + "\\", depth + 1, lookups);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream image(image_path(), std::ios::binary | std::ios::trunc);
    const std::string system_area(kSystemArea, '\0');
    image.write(system_area.data(), static_cast<std::streamsize>(system_area.size()));
    image.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  int lookups = kMaxLookups;
  walk("e:\\", 0, lookups);
  return 0;
}
