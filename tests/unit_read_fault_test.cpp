// The loader on a drive whose files fail to read in places, as a scratched
// disc does: served by a FUSE view that answers EIO on chosen byte ranges.
// Linux only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "output/output.h"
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
  std::vector<std::string> faults;  // byte ranges of A.BIN that fail ("B-E", or "B-E:once")
  uint32_t length;
  uint64_t offset;
  int count;                          // the loader's answer with salvage
  std::vector<ByteRange> unreadable;  // in the buffer
  bool once = false;                  // faults fail only a read's first try: salvage is tried alone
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
    const auto drive = open_source((tmp_.path() / "mnt").string());
    ASSERT_TRUE(drive);
    std::vector<uint8_t> buffer(c.length, 0xEE);
    if (!c.once) {
      EXPECT_EQ(load_at(drive.get(), "e:\\A.BIN", buffer, 1, c.length, c.offset), -601);
      EXPECT_EQ(load_at(drive.get(), "e:\\A.BIN", buffer, 0, c.length, c.offset), -601);
    }

    std::vector<ByteRange> unreadable;
    ASSERT_EQ(load_at(drive.get(), "e:\\A.BIN", buffer, 1, c.length, c.offset, &unreadable), c.count);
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
        FaultCase{"first byte of a one-sector file", 700, {"0-1"}, kLimit, 0, 700, {{0, 700}}},
        FaultCase{"a sector that reads on its second try", 20000, {"5000-5001:once"}, kLimit, 0, 20000, {}, true}),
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
    const auto drive = open_source((tmp.path() / "mnt").string());
    ASSERT_TRUE(drive);
    std::vector<DirMatch> found;
    EXPECT_FALSE(find_at(drive.get(), "e:\\IMAGE\\ILLUST\\I??.BIN", found));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(find_at(drive.get(), "e:\\IMAGE\\*", found));
    uint8_t buffer[512];
    EXPECT_EQ(load_at(drive.get(), "e:\\IMAGE\\ILLUST\\I05.BIN", buffer, 1, sizeof buffer, 0), 300);
  });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
}

fixture::Entry picture_entry(const std::string& name) {
  std::vector<fixture::Rgb> colours(256);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)};
  fixture::Bytes linear(512 * 512);
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = uint8_t(i * 3 + i / 512);
  return fixture::make_entry(name, fixture::Format::Pal32, 512, linear, colours);
}

// An archive of three pictures read through the failing view: only the
// pictures that hold an unreadable byte are lost, each named in its -601
// line; the others are written, before and after the bad area.
TEST(ReadFaultArchive, OnlyThePicturesOfTheUnreadableBytesAreLost) {
  const std::string reason = eio_fixture::unavailable();
  if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  const fixture::Bytes archive =
      fixture::build_archive({picture_entry("A.X"), picture_entry("B.X"), picture_entry("C.X")});
  const size_t entry = 160 + 1024 + 512 * 512, second = 128 + entry;
  const std::string lost =
      "Error!  \x83t\x83@\x83"
      "C\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5"
      "\x82\xDC\x82\xB5\x82\xBD\x81"
      "Bin e:\\IMAGE\\STF.BIN (";
  struct Case {
    std::string fault;
    std::string printed;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {std::to_string(archive.size() - 1) + "-" + std::to_string(archive.size()),
       "done > A.bmp\ndone > B.bmp\n" + lost + "C.bmp)\n",
       {"A.bmp", "B.bmp"}},
      {std::to_string(second + 5000) + "-" + std::to_string(second + 5001),
       "done > A.bmp\n" + lost + "B.bmp)\ndone > C.bmp\n",
       {"A.bmp", "C.bmp"}},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "src" / "IMAGE");
    fs::create_directories(tmp.path() / "out");
    fixture::write_file((tmp.path() / "src" / "IMAGE" / "STF.BIN").string(), archive);
    const bool ran =
        eio_fixture::with_failing_view(tmp.path() / "src", tmp.path() / "mnt", {"IMAGE/STF.BIN:" + c.fault}, [&] {
          const auto drive = open_source((tmp.path() / "mnt").string());
          ASSERT_TRUE(drive);
          PictureFileSink sink({(tmp.path() / "out").string()});
          ConsoleCapture console;
          const std::string path = "e:\\IMAGE\\STF.BIN";
          EXPECT_EQ(dec_svr(archive_at(drive.get(), path, "STF.BIN", kDefaultReadLimit, 1), sink), -1);
          EXPECT_EQ(console.text(), c.printed) << c.fault;
        });
    if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path() / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.written) << c.fault;
  }
}

}  // namespace
#endif
