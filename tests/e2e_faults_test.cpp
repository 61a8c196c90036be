// Faults of the machine met by the built program: an output folder that
// cannot be written, a full disk, a folder where an archive should be, and
// an archive that shrinks between the directory listing and its read. Each
// fault is real for the program (no stand-in); a fault that cannot be made
// real on this machine skips its test and says why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/console_texts.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

const std::string kWriteFailed = "Error!  ファイルの書き込みに失敗しました。in bmp_out\n";
const std::string kImageNotFound = kNotFound + "e:\\IMAGE\\";
const std::string kImageNotSupported = kNotSupported + "e:\\IMAGE\\";
const std::string kMissingFixed =
    kImageNotFound + "OPT.BIN\n" + kImageNotFound + "PB.BIN\n" + kImageNotFound + "T00.BIN\n";

// `groups` pictures of three 4-bit tiles each, named stem0.bmp, stem1.bmp, ...
Bytes groups_of_three(const std::string& stem, int groups) {
  std::vector<fixture::Entry> entries;
  for (int g = 0; g < groups; ++g)
    for (int i = 0; i < 3; ++i)
      entries.push_back(tile(stem + std::to_string(g) + "_0" + std::to_string(i) + ".T", Format::Nibble, 256));
  return fixture::build_archive(entries, 256 + 3);  // group of 3 from count modulo 256
}
constexpr uint64_t kNibbleEntryBytes = 160 + 32 + 256 * 256 / 2;

class MachineFault : public testing::Test {
 protected:
  // Two folder-pass archives with a picture each, two empty ones, and a
  // fixed archive with a picture.
  MachineFault() {
    disc_.put("IMAGE/ILLUST/I10.BIN", groups_of_three("TEN", 1));
    disc_.put("IMAGE/ILLUST/I19/I1902.BIN", groups_of_three("LATER", 1));
    disc_.put("IMAGE/ILLUST/I20/I2001.BIN", {});
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", {});
    disc_.put("IMAGE/STF.BIN", fixture::build_archive({tile("STAFF.TM2", Format::Pal32, 512)}));
  }
  static std::string rest_of_batch() {
    return "Success > I2001.BIN\n\nSuccess > I2101.BIN\n\n" + kMissingFixed + "done > STAFF.bmp\n";
  }
  void expect_clean_run(const RunResult& r, const std::string& expected) {
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(disc_.only_complete_pictures(r.out));
  }
  BatchDisc disc_;
};

// Exit status of a command run in a folder.
int status_of(const std::vector<std::string>& command, const fs::path& cwd) {
  return run_program(command.front(), {command.begin() + 1, command.end()}, "", {}, cwd.string()).status;
}

// The two picture formats: a failed write prints the same lines in both.
struct PictureFormat {
  const char* extension;
  std::vector<std::string> options;
  int file_blocks;  // a file size limit (512-byte blocks) that every picture of the disc exceeds
};
const PictureFormat kBmp{".bmp", {}, 128};
const PictureFormat kPng{".png", {"-f", "png"}, 1};

class MachineFaultInEachFormat : public MachineFault, public testing::WithParamInterface<PictureFormat> {
 protected:
  static std::string banner() {
    std::string banner = kBanner;
    if (GetParam().extension == std::string(".png")) banner.replace(banner.find("BMP files"), 3, "PNG");
    return banner;
  }
  RunResult run(const std::vector<std::string>& launcher) const {
    return disc_.run_with(GetParam().options, "e\n", launcher);
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, MachineFaultInEachFormat, testing::Values(kBmp, kPng),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

TEST_P(MachineFaultInEachFormat, UnwritableOutputFolderFailsEveryPictureAndTheBatchGoesOn) {
  // Root writes into any folder: the program then runs as nobody.
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root and /usr/bin/setpriv is missing";
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  const auto read_and_enter = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(disc_.room(), read_and_enter | fs::perms::owner_write);
  fs::permissions(disc_.out(), read_and_enter);
  // The program's user must reach the program and the disc, and be refused
  // the output folder; where this machine does not allow that, say so.
  std::vector<std::string> probe = launcher;
  for (const char* a : {"/bin/sh", "-c", "test -r \"$0\" || exit 2; (true > probe) 2>/dev/null && exit 1; exit 0"})
    probe.push_back(a);
  probe.push_back((disc_.disc() / "IMAGE/STF.BIN").string());
  switch (status_of(probe, disc_.out())) {
    case 0:
      break;
    case 1:
      GTEST_SKIP() << "the output folder stays writable for the program's user on this machine";
    default:
      GTEST_SKIP() << "the program's user cannot read the test's disc on this machine";
  }
  std::vector<std::string> start = launcher;
  start.push_back(EXTRACTOR_PATH);
  if (status_of(start, disc_.out()) != 255) GTEST_SKIP() << "the program's user cannot run " << EXTRACTOR_PATH;

  const RunResult r = run(launcher);
  expect_clean_run(r, banner() + kWriteFailed + "Failure > I10.BIN\n\n" + kWriteFailed + "Failure > I1902.BIN\n\n" +
                          "Success > I2001.BIN\n\nSuccess > I2101.BIN\n\n" + kMissingFixed + kWriteFailed);
  EXPECT_TRUE(fs::is_empty(disc_.out()));
}

// Files may grow only to a limit below every picture's size (the program
// inherits the ignored SIGXFSZ), so every picture fails part way, as on a
// full disk: an old good file of a picture's name stays whole, and no
// partial file is left anywhere.
TEST_P(MachineFaultInEachFormat, FullDiskLeavesOldFilesAndNoPartialFileAndTheBatchGoesOn) {
  const std::string old_name = std::string("TEN0") + GetParam().extension;
  fixture::write_file((disc_.out() / old_name).string(), Bytes(70000, 0x42));
  const RunResult r =
      run({"/bin/sh", "-c",
           "trap '' XFSZ; ulimit -f " + std::to_string(GetParam().file_blocks) + " && exec \"$0\" \"$@\""});
  EXPECT_EQ(r.out, banner() + kWriteFailed + "Failure > I10.BIN\n\n" + kWriteFailed + "Failure > I1902.BIN\n\n" +
                       "Success > I2001.BIN\n\nSuccess > I2101.BIN\n\n" + kMissingFixed + kWriteFailed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(BatchDisc::read(disc_.out() / old_name), Bytes(70000, 0x42));
  EXPECT_EQ(std::distance(fs::directory_iterator(disc_.out()), fs::directory_iterator()), 1);
}

// Argument mode names each picture that the full disk refused with the
// system's reason for the failed write, on one worker and on eight. The
// limit holds for every regular file, and the test's record of standard error
// is one: the program's standard error goes to the pipe of its standard output
// instead.
TEST_P(MachineFaultInEachFormat, FullDiskGivesTheReasonOfEachFailedWrite) {
  for (const char* jobs : {"1", "8"}) {
    std::vector<std::string> options = GetParam().options;
    options.insert(options.begin(), {"e:", "-o", ".", "-j", jobs});
    const RunResult r = disc_.run_with(options, "",
                                       {"/bin/sh", "-c",
                                        "trap '' XFSZ; ulimit -f " + std::to_string(GetParam().file_blocks) +
                                            " && exec \"$0\" \"$@\" 2>&1 >/dev/null"});
    const std::string& err = r.out;
    for (const char* stem : {"TEN0", "LATER0", "STAFF"})
      EXPECT_NE(err.find(std::string("cannot write ./") + stem + GetParam().extension + ": File too large\n"),
                std::string::npos)
          << "-j " << jobs << ":\n"
          << err;
    EXPECT_EQ(r.status, 1);
  }
}

// Links named like pictures are replaced by the pictures; what they point
// to, a device that refuses every byte or a file outside, is never written.
TEST_F(MachineFault, LinksNamedLikePicturesAreReplacedNotFollowed) {
  const fs::path outside = disc_.room() / "outside.txt";
  fixture::write_file(outside.string(), Bytes{'k', 'e', 'e', 'p'});
  fs::create_symlink("/dev/full", disc_.out() / "TEN0.bmp");
  fs::create_symlink(outside, disc_.out() / "LATER0.bmp");
  fs::create_symlink(disc_.room() / "nowhere", disc_.out() / "STAFF.bmp");
  const RunResult r = disc_.run("e\n");
  expect_clean_run(r, kBanner + "done > TEN0.bmp\nSuccess > I10.BIN\n\n" +
                          "done > LATER0.bmp\nSuccess > I1902.BIN\n\n" + rest_of_batch());
  for (const char* name : {"TEN0.bmp", "LATER0.bmp", "STAFF.bmp"})
    EXPECT_FALSE(fs::is_symlink(disc_.out() / name)) << name;
  EXPECT_EQ(BatchDisc::read(outside), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(disc_.room() / "nowhere"));
}

TEST_F(MachineFault, FolderInPlaceOfAnArchiveIsNotFoundAndTheBatchGoesOn) {
  fs::create_directories(disc_.disc() / "IMAGE/ILLUST/I19/I1901.BIN");
  const RunResult r = disc_.run("e\n");
  expect_clean_run(r, kBanner + "done > TEN0.bmp\nSuccess > I10.BIN\n\n" + kImageNotFound +
                          "ILLUST\\I19\\I1901.BIN\nFailure > I1901.BIN\n\n" +
                          "done > LATER0.bmp\nSuccess > I1902.BIN\n\n" + rest_of_batch());
}

// True once the program runs in the process and has the file open. Before
// the exec the process still holds the test's own descriptors.
bool has_open(pid_t pid, const fs::path& file) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (fs::read_symlink(proc + "/exe", ec) != fs::canonical(EXTRACTOR_PATH)) return false;
  struct stat want {};
  if (::stat(file.c_str(), &want) != 0) return false;
  for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
    struct stat got {};
    if (::stat(fd.path().c_str(), &got) == 0 && got.st_ino == want.st_ino && got.st_dev == want.st_dev) return true;
  }
  return false;
}

TEST_F(MachineFault, ArchiveThatShrinksAfterTheListingIsWalkedOnWhatIsRead) {
  // I1901.BIN is a pipe whose writer the test holds open: the program, which
  // has listed the folder already, waits in its read until the test has cut
  // I1902.BIN short inside the second picture's second tile. A disc that
  // changes under a run on several threads is read in the order the workers
  // reach it, so this run is on one.
  const fs::path pipe = disc_.disc() / "IMAGE/ILLUST/I19/I1901.BIN";
  const fs::path shrinking = disc_.disc() / "IMAGE/ILLUST/I19/I1902.BIN";
  disc_.put("IMAGE/ILLUST/I19/I1902.BIN", groups_of_three("SHRUNK", 2));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  bool cut = false;
  const RunResult r = disc_.run("e\n", {"/bin/sh", "-c", "exec \"$0\" --jobs 1"}, [&](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!has_open(pid, pipe) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (has_open(pid, pipe)) {
      fs::resize_file(shrinking, 128 + 4 * kNibbleEntryBytes + 1000);
      cut = true;
    }
    ::close(writer);
  });
  ASSERT_TRUE(cut) << "the program never opened the pipe";
  expect_clean_run(r, kBanner + "done > TEN0.bmp\nSuccess > I10.BIN\n\n" + "Success > I1901.BIN\n\n" +
                          "done > SHRUNK0.bmp\n" + kImageNotSupported +
                          "ILLUST\\I19\\I1902.BIN\nFailure > I1902.BIN\n\n" + rest_of_batch());
}

}  // namespace
