// Pictures written into a folder whose file system reports a lost write only
// when the file is closed, as NFS, FUSE and full quotas do: served by a
// writable FUSE view whose every close of a written file answers EIO.
// Linux only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "output/output.h"
#include "fixture/archive_writer.h"
#include "tests/support/eio_mount.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fixture::Bytes read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return fixture::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// -602 and no line; the old picture of that name stays whole and no
// temporary file is left.
TEST(WriteFault, AFailedCloseLeavesTheOldPictureAndNothingElse) {
  const std::string reason = eio_fixture::unavailable();
  if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  TempDir tmp;
  const fs::path folder = tmp.path() / "out";
  fs::create_directories(folder);
  const fixture::Bytes old_picture = {'o', 'l', 'd'};
  fixture::write_file((folder / "pic.bmp").string(), old_picture);
  const fixture::Bytes palette(1024, 0x33), pixels(64 * 64, 0x44);
  ConsoleCapture console;
  const bool ran = eio_fixture::with_failing_view(folder, tmp.path() / "mnt", {"--failing-close"}, [&] {
    EXPECT_EQ(bmp_out((tmp.path() / "mnt").string(), "pic.bmp", palette, pixels, 64, 64, 8), -602);
  });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(read_file(folder / "pic.bmp"), old_picture);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
#endif
