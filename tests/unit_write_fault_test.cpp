// Pictures written into a folder whose file system reports a lost write only
// when the file is closed, as NFS, FUSE and full quotas do: served by a
// writable FUSE view whose every close of a written file answers EIO.
// Linux only.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixture/archive_writer.h"
#include "host/host.h"
#include "output/output.h"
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

// With no descriptor to spare for the check before the rename, the close
// after it is the only one left, and its failure fails the commit.
TEST(WriteFault, AFailedCloseFailsTheCommitWhenNoDescriptorIsLeftToCheckBefore) {
  const std::string reason = eio_fixture::unavailable();
  if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  TempDir tmp;
  const fs::path folder = tmp.path() / "out";
  fs::create_directories(folder);
  bool committed = true;
  std::string failure;
  const bool ran = eio_fixture::with_failing_view(folder, tmp.path() / "mnt", {"--failing-close"}, [&] {
    std::string why;
    const auto file = host_create_output((tmp.path() / "mnt").string(), "pic.bmp", why);
    ASSERT_TRUE(file) << why;
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(file->write(bytes));
    // The lowest free descriptor becomes the limit: no further one opens.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit none_left = old;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
    committed = file->commit();
    failure = file->failure();
    ::setrlimit(RLIMIT_NOFILE, &old);
  });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
  EXPECT_FALSE(committed);
  EXPECT_NE(failure.find("Input/output error"), std::string::npos) << failure;
}

}  // namespace
#endif
