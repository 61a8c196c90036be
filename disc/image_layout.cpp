#include "disc/image_layout.h"

#include <cerrno>
#include <cstring>

#include "disc/cue_sheet.h"
#include "disc/iso_records.h"
#include "host/ascii.h"
#include "host/files.h"
#include "host/source_file.h"

namespace {

using iso_records::kFirstDescriptor;

bool ends_with_ignoring_case(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && equal_ignoring_case(s.substr(s.size() - tail.size()), tail);
}

bool starts_with_sync(const SourceFile& file) {
  uint8_t head[sizeof kCdSync];
  return file.read_fully(0, head) == sizeof head && std::memcmp(head, kCdSync, sizeof head) == 0;
}

// A CD dump without a sheet: the mode from the header of sector 16, that of
// the primary volume descriptor (sector 0 is often a pre-gap of another
// mode).
std::optional<ImageLayout> bare_dump_layout(const std::string& path, const SourceFile& file) {
  uint8_t header[16];
  if (file.read_fully(kFirstDescriptor * kCdRawSector, header) != sizeof header || (header[15] != 1 && header[15] != 2))
    return std::nullopt;
  return ImageLayout{{path}, path, true, header[15] == 2};
}

std::optional<ImageLayout> file_layout(const std::string& path) {
  const auto file = SourceFile::open(path);
  if (!file) return std::nullopt;
  const auto bytes = file->bytes();
  if (bytes && starts_with_sync(*file)) return bare_dump_layout(path, *file);
  return ImageLayout{{path}, path, false, false};
}

// A sheet's file by its name in the sheet's folder. Sheets made on systems
// that ignore case often name "GAME.BIN" for game.bin: where the name itself
// is missing, the one file whose name differs only in case stands for it.
std::optional<std::string> sheet_file(const std::string& folder, const std::string& name) {
  const std::string path = host_path_in(folder, name);
  if (host_is_plain_file(path)) return path;
  std::vector<std::string> files, folders;
  if (!host_list_folder(folder, files, folders)) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& file : files) {
    if (!equal_ignoring_case(file, name)) continue;
    if (found) return std::nullopt;
    found = host_path_in(folder, file);
  }
  return found && host_is_plain_file(*found) ? found : std::nullopt;
}

}  // namespace

bool is_cue_sheet_path(const std::string& resolved_path) { return ends_with_ignoring_case(resolved_path, ".cue"); }

std::optional<ImageLayout> sheet_layout(const std::string& sheet_path, std::string* why) {
  const auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // Only a file is read as a sheet: on Windows "CON.cue" is the console.
  const auto file = SourceFile::open(sheet_path);
  if (!file) return fail(std::string("cannot be read: ") + std::strerror(errno));
  if (!file->bytes()) return fail("not a file");
  std::vector<uint8_t> text(kMaxCueBytes + 1);
  const int64_t n = file->read_fully(0, text);
  if (n < 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
  if (static_cast<uint64_t>(n) > kMaxCueBytes) return fail("a cue sheet longer than 64 KiB");
  const auto sheet =
      parse_cue_sheet(std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(n)));
  if (!sheet)
    return fail(
        "not a cue sheet that can be used: only plain sheets are read, each FILE a name in the sheet's own "
        "folder and the first track data (MODE1/2352, MODE2/2352 or MODE1/2048) from the start of its file");
  // Each file a regular file of the sheet's folder, not a link that could
  // lead out of it.
  const std::string folder = host_folder_of(sheet_path);
  ImageLayout layout{{sheet_path}, {}, sheet->raw, sheet->mode2};
  for (const std::string& name : sheet->files) {
    const auto path = sheet_file(folder, name);
    if (!path) return fail("a cue sheet whose file " + name + " is not a file in its folder");
    layout.files.push_back(*path);
  }
  layout.data_file = layout.files[1];
  return layout;
}

std::optional<ImageLayout> image_layout(const std::string& host_path) {
  // A drive letter's link leads to the image: its own name and folder count.
  // (A file with no name, as in /proc/self/fd of a memfd, keeps its path.)
  const std::string path = host_real_path(host_path);
  return is_cue_sheet_path(path) ? sheet_layout(path, nullptr) : file_layout(path);
}
