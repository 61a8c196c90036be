// The walk over an archive read as it goes (dec_svr) against the walk over
// the whole archive loaded first (load_bin, then walk_archive): the same
// pictures, the same messages and the same answer, -601 included, whatever
// fails to read and wherever the archive ends; and the bytes read stop at
// the sector of the last entry walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "host/host.h"
#include "tests/support/tiles.h"

using fixture::Bytes;
using fixture::Format;

namespace {

// A file in memory whose reads fail when they touch a bad range.
class MemoryFile : public DiscFile {
 public:
  MemoryFile(const Bytes& bytes, const std::vector<ByteRange>& bad, uint64_t& furthest)
      : bytes_(bytes), bad_(bad), furthest_(furthest) {}
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    const uint64_t end = std::min<uint64_t>(bytes_.size(), offset + out.size());
    if (offset >= end) return 0;
    for (const ByteRange& r : bad_)
      if (r.begin < end && offset < r.end) return -1;
    std::copy(bytes_.begin() + static_cast<long>(offset), bytes_.begin() + static_cast<long>(end), out.begin());
    furthest_ = std::max(furthest_, end);
    return static_cast<int64_t>(end - offset);
  }
  uint64_t size() const override { return bytes_.size(); }
  // As from the page cache, nothing to gain from long reads: the walk reads
  // only as far as it goes.
  bool in_memory(uint64_t, uint64_t) const override { return true; }

 private:
  const Bytes& bytes_;
  const std::vector<ByteRange>& bad_;
  uint64_t& furthest_;
};

class MemoryDrive : public Drive {
 public:
  MemoryDrive(Bytes bytes, std::vector<ByteRange> bad) : bytes_(std::move(bytes)), bad_(std::move(bad)) {}
  bool find(const DiscPath&, std::string_view, std::vector<DirMatch>&) const override { return false; }
  std::unique_ptr<DiscFile> open(const DiscPath&) const override {
    return std::make_unique<MemoryFile>(bytes_, bad_, furthest_);
  }
  uint64_t furthest_read() const { return furthest_; }

 private:
  Bytes bytes_;
  std::vector<ByteRange> bad_;
  mutable uint64_t furthest_ = 0;
};

// Everything the walk hands over, in order.
class RecordingSink : public PictureSink {
 public:
  int picture(const Picture& p) override {
    seen += "picture " + std::string(p.name) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " +
            std::string(p.pixels.begin(), p.pixels.end()) + "\n";
    return kOk;
  }
  int report(int code, const char* label) override {
    seen += "report " + std::to_string(code) + " " + (label ? label : "") + "\n";
    return errormes(code, label);
  }
  std::string seen;
};

struct WalkCase {
  const char* what;
  Bytes archive;
  std::vector<ByteRange> bad;
  std::optional<uint8_t> group;
  uint32_t read_limit;
  size_t pictures;  // kept by either walk
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

Bytes three_pictures() {
  return fixture::build_archive(
      {tile("A.X", Format::Pal32, 512, 1), tile("B.X", Format::Pal32, 512, 2), tile("C.X", Format::Pal32, 512, 3)},
      257);
}
Bytes cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}
Bytes padded(Bytes b, size_t size) {
  b.resize(size, 0);
  return b;
}

// Offsets in the archive of three 512 x 512 pictures: each entry is 128 +
// 32 + 1024 + 262144 bytes.
constexpr uint64_t kEntry = 128 + 32 + 1024 + 512 * 512;
constexpr uint64_t kSecond = 128 + kEntry;

std::vector<WalkCase> cases() {
  const Bytes three = three_pictures();
  const auto size = static_cast<uint32_t>(three.size());
  return {
      {"sound", three, {}, std::nullopt, size, 3},
      {"header_unreadable", three, {{0, 2048}}, std::nullopt, size, 0},
      {"second_pixels_unreadable", three, {{kSecond + 4096, kSecond + 6144}}, std::nullopt, size, 2},
      {"second_entry_header_unreadable",
       three,
       {{kSecond - kSecond % 2048, kSecond - kSecond % 2048 + 2048}},
       std::nullopt,
       size,
       0},  // its sector holds the first tile's end too
      {"last_sector_unreadable", three, {{size - size % 2048, size}}, std::nullopt, size, 2},
      {"cut_in_the_second_tile", cut(three, kSecond + 5000), {}, std::nullopt, size, 1},
      {"read_limit_in_the_third_tile", three, {}, std::nullopt, static_cast<uint32_t>(kSecond + kEntry + 7000), 2},
      {"fixed_archive_group_two", three, {}, 2, size, 3},  // names that announce no pair
      {"claims_far_more_than_it_holds", padded(three, three.size() + (1u << 20)), {}, std::nullopt, 0x7FFFF000, 3},
      {"unreadable_past_its_end",
       padded(three, three.size() + 8192),
       {{three.size() + 2048 - three.size() % 2048, three.size() + 4096 - three.size() % 2048}},
       std::nullopt,
       size + 8192,
       3},
      {"too_small_for_a_header", cut(three, 100), {}, std::nullopt, size, 0},
  };
}

class WalkAsRead : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkAsRead, GivesWhatTheWalkOfTheLoadedArchiveGives) {
  const WalkCase& c = GetParam();
  const MemoryDrive drive(c.archive, c.bad);
  const ArchiveRef ref{&drive, {"IMAGE", "ILLUST", "I05.BIN"}, "I05.BIN", "e:\\IMAGE\\ILLUST\\I05.BIN", c.read_limit,
                       c.group};

  std::string printed_as_read;
  RecordingSink as_read;
  con_capture(&printed_as_read, true);
  const int r_as_read = dec_svr(ref, as_read);
  con_capture(nullptr, true);
  const uint64_t furthest = drive.furthest_read();

  const MemoryDrive again(c.archive, c.bad);
  std::vector<uint8_t> buffer(std::min<size_t>(c.read_limit, c.archive.size() + 4096));
  std::vector<ByteRange> unreadable;
  std::string printed_loaded;
  RecordingSink loaded;
  con_capture(&printed_loaded, true);
  const uint32_t length = static_cast<uint32_t>(buffer.size());
  const int read = load_bin(again, ref.path, buffer, 1, length, 0, ref.label, &unreadable);
  ASSERT_GE(read, 0);
  const int r_loaded =
      walk_archive({buffer.data(), static_cast<size_t>(read)}, ref.file, ref.label, ref.group, loaded, unreadable);
  con_capture(nullptr, true);

  EXPECT_EQ(r_as_read, r_loaded);
  size_t pictures = 0;
  for (size_t at = 0; (at = as_read.seen.find("picture ", at)) != std::string::npos; ++at) ++pictures;
  EXPECT_EQ(pictures, c.pictures);
  EXPECT_TRUE(as_read.seen == loaded.seen) << as_read.seen.size() << " vs " << loaded.seen.size();
  EXPECT_EQ(printed_as_read, printed_loaded);
  // Never past the sector that holds the end of the last entry walked.
  EXPECT_LE(furthest, (std::min<uint64_t>(c.archive.size(), 128 + 3 * kEntry) + 2047) / 2048 * 2048);
}

INSTANTIATE_TEST_SUITE_P(Archives, WalkAsRead, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
