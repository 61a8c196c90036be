#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/load.h"
#include "disc/cd_sector.h"
#include "report/report.h"

namespace {

// A disc reads and fails in sectors of this size.
constexpr uint64_t kSector = kCdBlock;

void add_range(std::vector<ByteRange>& ranges, uint64_t begin, uint64_t end) {
  if (!ranges.empty() && ranges.back().end == begin)
    ranges.back().end = end;
  else
    ranges.push_back({begin, end});
}

// After a read error: the span from offset read again sector by sector, each
// sector that fails tried once more and then zero-filled and recorded (as
// positions in out). Answers the bytes up to the file's end or out's end,
// counting the unreadable ones.
uint64_t salvage(DiscFile& file, std::span<uint8_t> out, uint64_t offset, uint64_t base,
                 std::vector<ByteRange>& unreadable) {
  const uint64_t file_size = file.size();
  uint64_t end = out.size();
  if (file_size != DiscFile::kUnknownSize) end = file_size > offset ? std::min(end, file_size - offset) : 0;
  uint64_t at = 0;
  while (at < end) {
    const uint64_t next_sector = ((offset + at) / kSector + 1) * kSector - offset;
    const std::span<uint8_t> piece = out.subspan(at, std::min(end, next_sector) - at);
    int64_t n = file.read_at(offset + at, piece);
    if (n < 0) n = file.read_at(offset + at, piece);
    if (n < 0) {
      std::memset(piece.data(), 0, piece.size());
      add_range(unreadable, base + at, base + at + piece.size());
      n = static_cast<int64_t>(piece.size());
    }
    at += static_cast<uint64_t>(n);
    if (static_cast<uint64_t>(n) < piece.size()) break;  // the file ended early
  }
  return at;
}

}  // namespace

uint64_t read_salvaging(DiscFile& file, std::span<uint8_t> out, uint64_t offset, uint64_t base,
                        std::vector<ByteRange>& unreadable) {
  const int64_t got = file.read_at(offset, out);
  if (got >= 0) return static_cast<uint64_t>(got);
  return salvage(file, out, offset, base, unreadable);
}

int load_bin(const Drive& drive, const DiscPath& path, std::span<uint8_t> buffer, uint8_t mode, uint32_t length,
             uint64_t offset, const std::string& label, std::vector<ByteRange>* unreadable) {
  if (!buffer.data() || length > 0x7FFFFFFFu || length > buffer.size()) return kBadArgument;
  const std::unique_ptr<DiscFile> file = open_on(drive, path);
  if (!file) {
    // Kept past the report, so that a caller can tell a missing file from a
    // shortage of descriptors.
    const int open_error = errno;
    const int reported = errormes(kFileNotFound, label.c_str());
    errno = open_error;
    return reported;
  }

  const std::span<uint8_t> wanted = buffer.first(length);
  int64_t got = file->read_at(offset, wanted);
  if (got < 0) {
    if (!unreadable) return kReadFailed;
    got = static_cast<int64_t>(salvage(*file, wanted, offset, 0, *unreadable));
  }
  if (mode != 0) return static_cast<int>(got);
  return got == length ? kOk : kReadFailed;
}
