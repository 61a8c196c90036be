// The loader asks its caller's leave before a read that reaches the device,
// and only then: a file whose pages the system holds in memory (a folder's
// file or an image's, just read) is read at once; the same file through a
// FUSE view that caches nothing waits for leave, once. Linux only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "tests/support/eio_mount.h"
#include "tests/support/iso_image.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fixture::Bytes numbered(size_t n) {
  fixture::Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
  return b;
}

// Loads A.BIN whole from the drive at source; the times leave was asked.
int leaves_asked(const fs::path& source, const fixture::Bytes& expected) {
  const auto drive = open_source(source.string());
  EXPECT_TRUE(drive);
  if (!drive) return -1;
  std::vector<uint8_t> buffer(expected.size() + 100);
  int asked = 0;
  EXPECT_EQ(load_bin(*drive, {"A.BIN"}, buffer, 1, static_cast<uint32_t>(buffer.size()), 0, "A.BIN", nullptr,
                     [&] { ++asked; }),
            static_cast<int>(expected.size()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
  return asked;
}

// Reads the file once, so that its pages are in the page cache.
void read_through(const fs::path& file) { (void)iso_fixture::Image(file); }

class DeviceTurn : public testing::Test {
 protected:
  DeviceTurn() : bytes_(numbered(300000)) {
    fs::create_directories(tmp_.path() / "tree");
    fixture::write_file((tmp_.path() / "tree" / "A.BIN").string(), bytes_);
  }
  TempDir tmp_;
  const fixture::Bytes bytes_;
};

TEST_F(DeviceTurn, AFolderFileInMemoryIsReadWithoutLeave) {
  read_through(tmp_.path() / "tree" / "A.BIN");
  EXPECT_EQ(leaves_asked(tmp_.path() / "tree", bytes_), 0);
}

TEST_F(DeviceTurn, AnImageFileInMemoryIsReadWithoutLeave) {
  const fs::path image = tmp_.path() / "disc.iso";
  iso_fixture::write_image(tmp_.path() / "tree", image, iso_fixture::Names::RockRidge);
  read_through(image);
  EXPECT_EQ(leaves_asked(image, bytes_), 0);
}

TEST_F(DeviceTurn, AFileThatReachesTheDeviceWaitsForLeaveOnce) {
  const std::string reason = eio_fixture::unavailable();
  if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  read_through(tmp_.path() / "tree" / "A.BIN");
  const bool ran = eio_fixture::with_failing_view(tmp_.path() / "tree", tmp_.path() / "mnt", {},
                                                  [&] { EXPECT_EQ(leaves_asked(tmp_.path() / "mnt", bytes_), 1); });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
}

}  // namespace
#endif
