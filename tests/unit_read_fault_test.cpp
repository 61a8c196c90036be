// The loader on a drive whose files fail to read in places, as a scratched
// disc does: served by a FUSE view that answers EIO on chosen byte ranges.
// Linux only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "fixture/archive_writer.h"
#include "tests/support/eio_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disc.h"

namespace fs = std::filesystem;

void PrintTo(const ByteRange& r, std::ostream* os) { *os << "[" << r.begin << ", " << r.end << ")"; }

namespace {

fixture::Bytes numbered(size_t n) {
  fixture::Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251 + 1);  // never 0
  return b;
}

struct FaultCase {
  const char* what;
  size_t file_bytes;
  std::vector<std::string> faults;  // byte ranges of A.BIN that fail
  uint32_t length;
  uint64_t offset;
  int count;                          // the loader's answer with salvage
  std::vector<ByteRange> unreadable;  // in the buffer
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class ReadFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    const std::string reason = eio_fixture::unavailable();
    if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  }
  TempDir tmp_;
};

// Sectors that fail are zeros and recorded; every other byte is the file's,
// and the count is what a sound read would give. Without salvage any
// failure is -601.
TEST_P(ReadFault, SalvageZeroesAndRecordsTheFailingSectors) {
  const FaultCase& c = GetParam();
  const fixture::Bytes bytes = numbered(c.file_bytes);
  fs::create_directories(tmp_.path() / "src");
  fixture::write_file((tmp_.path() / "src" / "A.BIN").string(), bytes);
  std::vector<std::string> faults;
  for (const auto& f : c.faults) faults.push_back("A.BIN:" + f);
  const bool ran = eio_fixture::with_failing_view(tmp_.path() / "src", tmp_.path() / "mnt", faults, [&] {
    const auto drive = host_drive_at((tmp_.path() / "mnt").string());
    ASSERT_TRUE(drive);
    std::vector<uint8_t> buffer(c.length, 0xEE);
    EXPECT_EQ(load_bin(drive.get(), "e:\\A.BIN", buffer, 1, c.length, c.offset), -601);
    EXPECT_EQ(load_bin(drive.get(), "e:\\A.BIN", buffer, 0, c.length, c.offset), -601);

    std::vector<ByteRange> unreadable;
    ASSERT_EQ(load_bin(drive.get(), "e:\\A.BIN", buffer, 1, c.length, c.offset, &unreadable), c.count);
    EXPECT_EQ(unreadable, c.unreadable);
    for (int i = 0; i < c.count; ++i) {
      bool lost = false;
      for (const ByteRange& r : c.unreadable) lost = lost || (r.begin <= uint64_t(i) && uint64_t(i) < r.end);
      ASSERT_EQ(buffer[i], lost ? 0 : bytes[c.offset + i]) << "at " << i;
    }
  });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
}

constexpr uint32_t kLimit = 3355392;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFault,
    ::testing::Values(
        FaultCase{"last byte", 10000, {"9999-10000"}, kLimit, 0, 10000, {{8192, 10000}}},
        FaultCase{"inside the middle", 20000, {"5000-5001"}, kLimit, 0, 20000, {{4096, 6144}}},
        FaultCase{"across a sector boundary, merged", 20000, {"4000-4200"}, kLimit, 0, 20000, {{2048, 6144}}},
        FaultCase{
            "two areas in order", 20000, {"15000-15001", "100-101"}, kLimit, 0, 20000, {{0, 2048}, {14336, 16384}}},
        FaultCase{"limit inside the failing sector", 20000, {"5000-5001"}, 5500, 0, 5500, {{4096, 5500}}},
        FaultCase{"from an offset", 20000, {"5000-5001"}, kLimit, 100, 19900, {{3996, 6044}}},
        FaultCase{"first byte of a one-sector file", 700, {"0-1"}, kLimit, 0, 700, {{0, 700}}}),
    [](const auto& info) { return std::to_string(info.index); });

// A folder whose listing fails: the search fails cleanly; a file whose name
// is given exactly still opens.
TEST(ReadFaultFolder, UnreadableListingFailsTheSearch) {
  const std::string reason = eio_fixture::unavailable();
  if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  TempDir tmp;
  fs::create_directories(tmp.path() / "src" / "IMAGE" / "ILLUST");
  fixture::write_file((tmp.path() / "src" / "IMAGE" / "ILLUST" / "I05.BIN").string(), numbered(300));
  const bool ran = eio_fixture::with_failing_view(tmp.path() / "src", tmp.path() / "mnt", {"IMAGE/ILLUST/"}, [&] {
    const auto drive = host_drive_at((tmp.path() / "mnt").string());
    ASSERT_TRUE(drive);
    std::vector<DirMatch> found;
    EXPECT_FALSE(host_find(drive.get(), "e:\\IMAGE\\ILLUST\\I??.BIN", found));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(host_find(drive.get(), "e:\\IMAGE\\*", found));
    uint8_t buffer[512];
    EXPECT_EQ(load_bin(drive.get(), "e:\\IMAGE\\ILLUST\\I05.BIN", buffer, 1, sizeof buffer, 0), 300);
  });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
}

}  // namespace
#endif
