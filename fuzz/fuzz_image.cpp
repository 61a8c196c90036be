// The disc layer on a drive that is a disc image of arbitrary bytes. Built as
// two targets from this one source: fuzz_iso_image (ISO 9660 images alone)
// and fuzz_cd_image (CD dumps too), told apart by SKYRUNE_FUZZ_CD_DUMPS.
// Apart, each keeps its own pace: a CD dump's files are real files, far
// slower to make than an image in memory.
//
// The input is the image from block 16 on (the system area before it is
// never read; it is written as zeros). The image is held in memory (a memfd,
// opened through its /proc/self/fd path) and opened as a drive once per
// input. For CD dumps, an input that starts with "RAW1" or "RAW2" is a raw CD
// image instead: the blocks after the tag are wrapped in Mode 1 or Mode 2
// Form 1 sectors; one that starts with "CUE:" holds a cue sheet up to a NUL
// byte, then the blocks of its image (wrapped as the sheet's first track
// says, else as Mode 2). Those are files of a folder of their own, removed
// after the input. The drive is searched folder by folder to a bounded depth
// and every file found is read: searches yield names in the disc layer's
// order and never ".", ".." or a name with '/'; a file read without an error
// holds the size its search gave, and a read at an offset gives the bytes the
// whole read gave there.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc.h"
#include "fixture/cd_image.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr bool kCdDumps = SKYRUNE_FUZZ_CD_DUMPS != 0;
constexpr size_t kSystemArea = 16 * 2048;
constexpr int kMaxDepth = 4;
constexpr int kMaxLookups = 48;  // searches and opens per input

// The one memfd that every input is written to, and its path.
struct MemoryImage {
  int fd;
  std::string path;
};

const MemoryImage& memory_image() {
  static const MemoryImage image = [] {
    const int fd = ::memfd_create("fuzz_iso_image", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return MemoryImage{fd, "/proc/self/fd/" + std::to_string(fd)};
  }();
  return image;
}

void write_image(const uint8_t* data, size_t size) {
  const int fd = memory_image().fd;
  // Cut or grown to the size, not emptied first, so that its pages are kept
  // from one input to the next; the system area is never written.
  if (::ftruncate(fd, static_cast<off_t>(kSystemArea + size)) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(kSystemArea + done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

// A folder for one input's files, removed with them after the input
// (libFuzzer may end the process without running exit handlers). In memory
// where the system offers a folder there: the host layer puts libcdio's
// sheet beside it through TMPDIR.
class InputFolder {
 public:
  InputFolder() {
    static const bool in_memory = [] {
      if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
      return true;
    }();
    (void)in_memory;
    std::string pattern = (std::filesystem::temp_directory_path() / "skyrune-fuzz-cd-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~InputFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  InputFolder(const InputFolder&) = delete;
  InputFolder& operator=(const InputFolder&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// The blocks from block 16 on (zeros before), wrapped in raw sectors.
void write_raw_image(const std::string& path, const uint8_t* data, size_t size, fixture::CdMode mode) {
  fixture::Bytes blocks(kSystemArea + (size + 2047) / 2048 * 2048, 0);
  std::copy(data, data + size, blocks.begin() + kSystemArea);
  const fixture::Bytes raw = fixture::raw_sectors(blocks, mode);
  write_file(path, raw.data(), raw.size());
}

// The drive that the input stands for.
std::shared_ptr<const Drive> drive_of(const uint8_t* data, size_t size, std::optional<InputFolder>& folder) {
  const std::string_view tag(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4));
  const bool raw = kCdDumps && (tag == "RAW1" || tag == "RAW2"), cue = kCdDumps && tag == "CUE:";
  if (raw || cue) folder.emplace();
  if (raw) {
    write_raw_image(folder->file("bare.bin"), data + 4, size - 4,
                    tag == "RAW1" ? fixture::CdMode::Mode1 : fixture::CdMode::Mode2Form1);
    return open_source(folder->file("bare.bin"));
  }
  if (cue) {
    const uint8_t* end = std::find(data + 4, data + size, 0);
    const std::string_view text(reinterpret_cast<const char*>(data + 4), static_cast<size_t>(end - data - 4));
    const auto sheet = parse_cue_sheet(text);
    write_file(folder->file("game.cue"), data + 4, text.size());
    const uint8_t* image = end == data + size ? end : end + 1;
    write_raw_image(folder->file("game.bin"), image, static_cast<size_t>(data + size - image),
                    !sheet || sheet->mode2 ? fixture::CdMode::Mode2Form1 : fixture::CdMode::Mode1);
    return open_source(folder->file("game.cue"));
  }
  write_image(data, size);
  return open_source(memory_image().path);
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

void check_file(DiscFile& f, uint32_t listed_size) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1500];
  for (int64_t n; (n = f.read_at(bytes.size(), chunk)) != 0;) {
    if (n < 0) return;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  fuzz::require(bytes.size() == listed_size, "file read whole is not the size its search gave");
  if (bytes.empty()) return;
  const size_t at = bytes.size() / 3;
  const int64_t n = f.read_at(at, chunk);
  fuzz::require(n >= 0, "read at an offset failed where the whole read did not");
  fuzz::require(static_cast<size_t>(n) == std::min(sizeof chunk, bytes.size() - at) &&
                    std::equal(chunk, chunk + n, bytes.begin() + static_cast<std::ptrdiff_t>(at)),
                "read at an offset gave other bytes");
}

// Opening a name that two entries share opens the first, whatever its size.
bool unique(const std::vector<DirMatch>& matches, const std::string& name) {
  return std::count_if(matches.begin(), matches.end(), [&](const DirMatch& m) { return m.name == name; }) == 1;
}

void walk(const Drive& drive, const DiscPath& folder, int depth, int& lookups) {
  if (--lookups < 0) return;
  std::vector<DirMatch> matches;
  const bool found = find_on(drive, folder, "*", matches);
  fuzz::require(found == !matches.empty(), "search answer and matches disagree");
  check_names(matches);
  for (const DirMatch& m : matches) {
    if (--lookups < 0) return;
    DiscPath path = folder;
    path.push_back(m.name);
    const auto f = open_on(drive, path);
    if (f && unique(matches, m.name))
      check_file(*f, m.size);
    else if (!f && depth < kMaxDepth)
      walk(drive, path, depth + 1, lookups);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<InputFolder> folder;  // outlives the drive
  const auto drive = drive_of(data, size, folder);
  int lookups = kMaxLookups;
  if (drive) walk(*drive, {}, 0, lookups);
  return 0;
}
