#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/load.h"
#include "host/host.h"
#include "output/output.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disc.h"
#ifndef _WIN32
#include "host/fd.h"
#endif

namespace fs = std::filesystem;

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class NameMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NameMatchTest, WildcardsAndCase) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(name_matches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameMatchTest,
    ::testing::Values(MatchCase{"I??.BIN", "I05.BIN", true}, MatchCase{"I??.BIN", "i05.bin", true},
                      MatchCase{"I??.BIN", "I5.BIN", false}, MatchCase{"I??.BIN", "I055.BIN", false},
                      MatchCase{"I??.BIN", "I05.BINX", false}, MatchCase{"I????.BIN", "I1901.BIN", true},
                      MatchCase{"I????.BIN", "I19.BIN", false}, MatchCase{"*", "", true},
                      MatchCase{"*.BIN", "x.y.bin", true}, MatchCase{"a*b*c", "aXbYbZc", true},
                      MatchCase{"a*b*c", "aXbYcZ", false}, MatchCase{"?", "", false},
                      MatchCase{"I??.BIN", "I\xE9x.BIN", true}, MatchCase{"I??.BIN", "I5.BIN", false}));

void touch(const fs::path& p, size_t bytes = 0) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Opens a drive path on the drive its letter maps onto, as the program does
// with the letter it is given.
std::unique_ptr<DiscFile> open_path(const std::string& drive_path) {
  const auto drive = drive_path.empty() ? nullptr : open_letter(drive_path[0]);
  return open_at(drive.get(), drive_path);
}

bool find_path(const std::string& pattern_path, std::vector<DirMatch>& found) {
  const auto drive = pattern_path.empty() ? nullptr : open_letter(pattern_path[0]);
  return find_at(drive.get(), pattern_path, found);
}

long size_of(std::unique_ptr<DiscFile> f) {
  if (!f) return -1;
  return static_cast<long>(f->size());
}

// A disc of the test and its drive path (TestDisc: e:\ on Linux, the folder's
// own path on Windows).
class DriveTest : public ::testing::Test {
 protected:
  fs::path disc() const { return disc_.folder(); }
  std::string root() const { return disc_.root(); }
  std::vector<std::string> names(const std::string& pattern) {
    std::vector<DirMatch> found;
    std::vector<std::string> out;
    if (find_path(pattern, found))
      for (const auto& m : found) out.push_back(m.name);
    return out;
  }

  TestDisc disc_;
};

TEST_F(DriveTest, DriveLetterCaseDoesNotMatterForTheFolder) {
  touch(disc() / "IMAGE" / "OPT.BIN", 3);
  const char letter = root()[0];
  EXPECT_TRUE(open_path(disc_.root_on(static_cast<char>(std::tolower(letter))) + "IMAGE\\OPT.BIN"));
  EXPECT_TRUE(open_path(disc_.root_on(static_cast<char>(std::toupper(letter))) + "IMAGE\\OPT.BIN"));
  EXPECT_FALSE(open_path(disc_.root_on(TestDisc::empty_letter()) + "IMAGE\\OPT.BIN"));
  EXPECT_FALSE(open_at(open_letter(letter).get(), "IMAGE\\OPT.BIN"));
}

TEST_F(DriveTest, ResolvesLowerCaseDiscNames) {
  touch(disc() / "image" / "illust" / "i05.bin", 1);
  touch(disc() / "image" / "illust" / "i19" / "i1901.bin", 2);
  EXPECT_EQ(size_of(open_path(root() + "IMAGE\\ILLUST\\I05.BIN")), 1);
  EXPECT_EQ(size_of(open_path(root() + "Image\\illust\\I19\\I1901.BIN")), 2);
}

TEST_F(DriveTest, EmptyComponentsAreIgnoredAndClimbingIsRefused) {
  touch(disc() / "IMAGE" / "OPT.BIN");
  touch(disc_.room() / "outside.bin");
  EXPECT_TRUE(open_path(root() + "IMAGE\\\\OPT.BIN"));
  EXPECT_FALSE(open_path(root() + "IMAGE\\..\\IMAGE\\OPT.BIN"));
  EXPECT_FALSE(open_path(root() + "..\\outside.bin"));
  EXPECT_FALSE(open_path(root() + ".\\IMAGE\\OPT.BIN"));
  EXPECT_FALSE(open_path(root() + "IMAGE/OPT.BIN"));
  EXPECT_TRUE(names(root() + "IMAGE\\..\\IMAGE\\*").empty());
}

TEST_F(DriveTest, FoldersAndMissingFilesDoNotOpen) {
  fs::create_directories(disc() / "IMAGE" / "ILLUST" / "I99.BIN");
  EXPECT_FALSE(open_path(root() + "IMAGE\\ILLUST\\I99.BIN"));
  EXPECT_FALSE(open_path(root() + "IMAGE\\ILLUST\\I98.BIN"));
  EXPECT_FALSE(open_path(root() + "IMAGE\\ILLUST"));
}

// A source path is a drive of its own; the letter in the paths given to it
// is only text. A null drive holds nothing.
TEST_F(DriveTest, SourcePathIsADriveAndANullDriveHoldsNothing) {
  touch(disc() / "IMAGE" / "OPT.BIN", 3);
  const auto source = open_source(disc().string());
  ASSERT_TRUE(source);
  const auto file = open_at(source.get(), "q:\\IMAGE\\OPT.BIN");
  ASSERT_TRUE(file);
  uint8_t bytes[8] = {};
  EXPECT_EQ(file->read_at(1, bytes), 2);
  EXPECT_EQ(file->read_at(3, bytes), 0);
  std::vector<DirMatch> found;
  EXPECT_TRUE(find_at(source.get(), "z:\\image\\*", found));
  EXPECT_FALSE(open_source((disc_.room() / "missing").string()));
  EXPECT_FALSE(find_at(nullptr, root() + "IMAGE\\*", found));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(open_at(nullptr, root() + "IMAGE\\OPT.BIN"));
}

// Linux sorts the matches itself; Windows yields them in the order of its
// own listing, so there only the set of matches is the host layer's.
TEST_F(DriveTest, SearchYieldsMatchesWithSizesAndFolders) {
  const fs::path illust = disc() / "IMAGE" / "ILLUST";
  touch(illust / "i07.bin", 7);
  touch(illust / "I05.BIN", 5);
  touch(illust / "I_1.BIN", 1);  // '_' sorts after the digits and letters once upper-cased
  touch(illust / "Ia1.BIN", 2);
  touch(illust / "I123.BIN", 9);  // not matched
  touch(illust / "I5.BIN", 9);    // not matched: '?' is exactly one character
  touch(illust / "readme.txt", 9);
  fs::create_directories(illust / "I99.BIN");

  std::vector<DirMatch> found;
  ASSERT_TRUE(find_path(root() + "image\\illust\\I??.BIN", found));
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const auto& m : found) got.emplace_back(m.name, m.size);
  std::vector<std::pair<std::string, uint32_t>> want = {
      {"I05.BIN", 5}, {"i07.bin", 7}, {"I99.BIN", 0}, {"Ia1.BIN", 2}, {"I_1.BIN", 1}};
#ifdef _WIN32
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
#endif
  EXPECT_EQ(got, want);
}

TEST_F(DriveTest, SearchFailsWithoutFolderOrMatch) {
  fs::create_directories(disc() / "IMAGE" / "ILLUST" / "I19");
  EXPECT_TRUE(names(root() + "IMAGE\\ILLUST\\I19\\I????.BIN").empty());
  EXPECT_TRUE(names(root() + "IMAGE\\ILLUST\\I20\\I????.BIN").empty());
  EXPECT_TRUE(names(disc_.root_on(TestDisc::empty_letter()) + "IMAGE\\ILLUST\\I??.BIN").empty());
}

#ifndef _WIN32
// Linux only: a Windows folder cannot hold two names that differ in case
// alone.
TEST_F(DriveTest, PrefersTheExactNameThenTheFirstInByteOrder) {
  touch(disc() / "image" / "X.BIN", 10);
  touch(disc() / "image" / "x.bin", 20);
  touch(disc() / "image" / "x.Bin", 30);
  EXPECT_EQ(size_of(open_path("e:\\IMAGE\\x.Bin")), 30);  // exact
  EXPECT_EQ(size_of(open_path("e:\\IMAGE\\x.BIN")), 10);  // first in byte order: "X.BIN"
  EXPECT_EQ(names("e:\\image\\*.bin"), (std::vector<std::string>{"X.BIN", "x.Bin", "x.bin"}));
}

// Linux only: the mapping of drive letters onto folders is the Linux layer's.
TEST(DriveMapping, FallsBackToHomeWineWhenPrefixIsEmpty) {
  TempDir home;
  fs::create_directories(home.path() / ".wine" / "dosdevices" / "k:" / "IMAGE");
  touch(home.path() / ".wine" / "dosdevices" / "k:" / "IMAGE" / "OPT.BIN");
  ScopedEnv home_env("HOME", home.path().string());
  {
    ScopedEnv prefix("WINEPREFIX", "");
    EXPECT_TRUE(open_path("K:\\IMAGE\\OPT.BIN"));
  }
  {
    // A set prefix replaces the home folder's Wine; its drive k: does not exist.
    ScopedEnv prefix("WINEPREFIX", (home.path() / "other").string());
    EXPECT_FALSE(open_path("K:\\IMAGE\\OPT.BIN"));
  }
}
#endif

// On Windows these names open devices; on Linux they are ordinary files.
TEST(HostCreate, DeviceNamesAreRefusedOnWindowsOnly) {
  TempDir out;
  ScopedCwd cwd(out.path());
#ifdef _WIN32
  const bool devices = true;
#else
  const bool devices = false;
#endif
  std::string why;
  for (const char* name : {"CON.bmp", "con.bmp", "Nul.bmp", "PRN", "aux.x.bmp", "COM1.bmp", "com9.bmp", "LPT1.bmp",
                           "lpt9.bmp", "CON .bmp"}) {
    EXPECT_EQ(host_create_output("", name, why) == nullptr, devices) << name;
  }
  for (const char* name :
       {"COM0.bmp", "COM10.bmp", "CONX.bmp", "LPT.bmp", "ACON.bmp", "NUL_a.bmp", "lpt9_a.bmp", "XCOM1.bmp"})
    EXPECT_TRUE(host_create_output("", name, why)) << name;

  // The writer reports such a name as a failed write and prints nothing.
  const uint8_t palette[8] = {}, pixels[1] = {0x80};
  ConsoleCapture console;
  EXPECT_EQ(bmp_out("", "NUL.bmp", palette, pixels, 8, 1, 1), devices ? -602 : 0);
  EXPECT_EQ(console.text(), devices ? "" : "done > NUL.bmp\n");
}

struct PathCase {
  const char* path;
  bool written;
  const char* windows_problem;  // null: taken; on Linux every path is taken
};

// Paths the Windows system would take otherwise than the user meant: a quote
// that a '\' before it kept in the path, and for a path to write a device
// name or a name whose trailing dot or space the system drops.
TEST(HostPaths, ProblemsOnlyWindowsHas) {
  const PathCase cases[] = {
      {"D:\" -q -o C:\\o", false, "a '\\' before a closing quote escapes it: write \"D:\" or \"D:\\\\\""},
      {"C:\\dumps\\\" x", true, "a '\\' before a closing quote escapes it: write \"C:\\dumps\" or \"C:\\dumps\\\\\""},
      {"C:\\o\\CON", true,
       "'CON' is a device of the system (CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension)"},
      {"nul.txt\\pics", true,
       "'nul.txt' is a device of the system (CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension)"},
      {"C:/o/lpt9", true,
       "'lpt9' is a device of the system (CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension)"},
      {"C:\\o\\pics.", true, "the system drops the dot or space that ends 'pics.'"},
      {"C:\\o\\pics \\a", true, "the system drops the dot or space that ends 'pics '"},
      {"C:\\o\\CON", false, nullptr},  // read: the system answers for itself
      {"C:\\o\\CONSOLE\\COM0\\LPT10\\..\\.\\pics.d", true, nullptr},
      {"R:\\", true, nullptr},
      {"\\\\?\\C:\\o\\pics.", true, nullptr},  // taken by the file system as it is
  };
  for (const PathCase& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(host_path_problem(c.path, c.written), c.windows_problem ? c.windows_problem : "") << c.path;
#else
    EXPECT_EQ(host_path_problem(c.path, c.written), "") << c.path;
#endif
  }
}

// A message goes on with the separator typed in the path it begins with;
// a folder that ends in one gets no second.
TEST(HostPaths, SeparatorsOfMessagesAndFilesInAFolder) {
#ifdef _WIN32
  EXPECT_EQ(host_separator_in("C:/dumps/game.iso"), '/');
  EXPECT_EQ(host_separator_in("C:\\dumps\\game.iso"), '\\');
  EXPECT_EQ(host_separator_in("game.iso"), '\\');
  EXPECT_EQ(host_output_path("R:\\", "PB01.bmp"), "R:\\PB01.bmp");
  EXPECT_EQ(host_output_path("C:/o/", "PB01.bmp"), "C:/o/PB01.bmp");
  EXPECT_EQ(host_output_path("C:\\o", "PB01.bmp"), "C:\\o\\PB01.bmp");
#else
  EXPECT_EQ(host_separator_in("dumps\\game.iso"), '/');
  EXPECT_EQ(host_output_path("o", "PB01.bmp"), "o/PB01.bmp");
#endif
}

TEST(Console, SystemTextsAreConvertedOnlyForUtf8AndNamesEscaped) {
  const char* sjis_done =
      "\x83t\x83@\x83"
      "C\x83\x8B";  // ファイル
  for (bool utf8 : console_utf8_modes()) {
    ConsoleCapture console(utf8);
    con_text(sjis_done);
    con_name("a\tb\x1b\x7f\xe9");
    con_bytes("\x01");
    EXPECT_EQ(console.text(), (utf8 ? std::string("ファイル") : std::string(sjis_done)) + "a\\x09b\\x1B\\x7F\xe9\x01");
  }
}

}  // namespace

namespace {

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// A file of another user that this process may not write: the system does
// not tell which of its pages it holds (cachestat refuses, and mincore
// would say every page), so none is taken for held, cached as it is. Seen
// from a child that becomes nobody.
TEST(PagesResident, AnotherUsersFileIsNeverTakenForCached) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms::all);
  const fs::path file = tmp.path() / "A.BIN";
  std::ofstream(file, std::ios::binary) << std::string(64 * 1024, 'a');
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const UniqueFd own(::open(file.c_str(), O_RDONLY));
  std::vector<uint8_t> bytes(64 * 1024);
  ASSERT_EQ(pread_fully(own.get(), 0, bytes), 64 * 1024);
  ASSERT_TRUE(pages_resident(own.get(), 0, bytes.size()));
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) ::_exit(3);
    ::_exit(pages_resident(fd, 0, bytes.size()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken for cached; 2, 3: could not become nobody or open the file";
}

// A system short of memory lets go of single pages of a file it holds: a
// few of them missing leave the file held, more of them, or a missing page
// of a short range, do not. The file is dropped from the cache and read
// back a page at a time without read-ahead, but for the missing pages.
TEST(PagesResident, AFewSinglePagesMissingStillCountAsHeld) {
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  struct Case {
    std::vector<uint64_t> dropped;  // pages of a file of 64
    uint64_t first, pages;          // the range asked of
    bool held;
  };
  const Case cases[] = {
      {{}, 0, 64, true},
      {{0}, 0, 64, true},
      {{63}, 0, 64, true},
      {{5, 20, 40, 63}, 0, 64, true},
      {{5, 20, 40, 50, 63}, 0, 64, false},
      {{0}, 0, 1, false},
      {{8}, 0, 15, false},
      {{8}, 0, 16, true},
  };
  TempDir tmp;
  const fs::path file = tmp.path() / "A.BIN";
  std::ofstream(file, std::ios::binary) << std::string(64 * page, 'a');
  const UniqueFd fd(::open(file.c_str(), O_RDONLY));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(::fdatasync(fd.get()), 0);  // written pages are dropped only once clean
  ASSERT_EQ(::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
    if (pages_resident(fd.get(), 0, page)) GTEST_SKIP() << "the system keeps the pages it is asked to drop";
    std::vector<uint8_t> one(page);
    for (uint64_t p = 0; p < 64; ++p) {
      if (std::find(c.dropped.begin(), c.dropped.end(), p) != c.dropped.end()) continue;
      ASSERT_EQ(pread_fully(fd.get(), p * page, one), static_cast<int64_t>(page));
    }
    EXPECT_EQ(pages_resident(fd.get(), c.first * page, c.pages * page), c.held)
        << c.dropped.size() << " missing, range of " << c.pages << " pages from " << c.first;
  }
}
#endif

}  // namespace

// Until commit the bytes sit in a file of the output folder that has no name
// yet; a file never committed leaves nothing behind.
TEST(HostOutput, BytesReachTheFinalNameOnlyAtCommit) {
  TempDir out;
  const std::string folder = out.path().string();
  std::string why;
  {
    const auto file = host_create_output(folder, "A.bmp", why);
    ASSERT_TRUE(file);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(file->write(bytes));
    ASSERT_TRUE(file->close());
    const auto names = folder_names(out.path());
#ifdef _WIN32
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with(".A.bmp.partial-")) << names[0];
#else
    EXPECT_TRUE(names.empty()) << names[0];
#endif
    ASSERT_TRUE(file->commit());
  }
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"A.bmp"});
  EXPECT_EQ(fs::file_size(out.path() / "A.bmp"), 3u);
  {
    const auto abandoned = host_create_output(folder, "A.bmp", why);
    ASSERT_TRUE(abandoned);
    const uint8_t other[1] = {9};
    abandoned->write(other);
  }
  EXPECT_EQ(folder_names(out.path()), std::vector<std::string>{"A.bmp"});
  EXPECT_EQ(fs::file_size(out.path() / "A.bmp"), 3u);
}

TEST(HostOutput, LeftoverTemporaryFilesOfThisKindAloneAreRemoved) {
  TempDir out;
  for (const char* name :
       {".A.bmp.partial-Ab12Cd.skyrune-extract", ".B.png.partial-zzzzzz.skyrune-extract",
        ".A.bmp.partial-short.skyrune-extract", "A.bmp", ".hidden", "x.partial-Ab12Cd.skyrune-extract",
        ".A.bmp.partial-Ab12Cd.skyrune-extract.keep", ".notes.txt.partial-abc123"})
    std::ofstream(out.path() / name) << "x";
  fs::create_directory(out.path() / ".D.bmp.partial-Ab12Cd.skyrune-extract");
  host_remove_partials(out.path().string());
  EXPECT_EQ(
      folder_names(out.path()),
      (std::vector<std::string>{".A.bmp.partial-Ab12Cd.skyrune-extract.keep", ".A.bmp.partial-short.skyrune-extract",
                                ".D.bmp.partial-Ab12Cd.skyrune-extract", ".hidden", ".notes.txt.partial-abc123",
                                "A.bmp", "x.partial-Ab12Cd.skyrune-extract"}));
}

#ifndef _WIN32
// A temporary file that a live run holds (locked while it is open) is not
// another run's to remove.
TEST(HostOutput, ATemporaryFileHeldByALiveRunIsKept) {
  TempDir out;
  const fs::path held = out.path() / ".A.bmp.partial-Ab12Cd.skyrune-extract";
  std::ofstream(held) << "x";
  const int fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  host_remove_partials(out.path().string());
  EXPECT_TRUE(fs::exists(held));
  ::close(fd);
  host_remove_partials(out.path().string());
  EXPECT_FALSE(fs::exists(held));
}
#endif

// Another run's clean-up while a picture is being written leaves it to be
// committed whole.
TEST(HostOutput, APictureInFlightOutlivesAnotherRunsCleanUp) {
  TempDir out;
  std::string why;
  const auto file = host_create_output(out.path().string(), "A.bmp", why);
  ASSERT_TRUE(file) << why;
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(file->write(bytes));
  ASSERT_TRUE(file->close());
  host_remove_partials(out.path().string());
  ASSERT_TRUE(file->commit()) << file->failure();
  EXPECT_EQ(fs::file_size(out.path() / "A.bmp"), 3u);
}

#ifndef _WIN32
// A folder on a file system of one kind for the test's life: tmpfs at
// /dev/shm, or ext4 on a loop-mounted image; `why` says why none could be had.
class FolderOn {
 public:
  FolderOn(const std::string& kind, std::string& why) {
    if (kind == "tmpfs") {
      const ScopedEnv shm("TMPDIR", "/dev/shm");
      room_ = std::make_unique<TempDir>();
      folder_ = room_->path();
      if (!is(TMPFS_MAGIC)) why = "/dev/shm is no tmpfs here";
      return;
    }
    room_ = std::make_unique<TempDir>();
    folder_ = room_->path() / "mnt";
    fs::create_directory(folder_);
    if (::geteuid() != 0) {
      why = "mounting an ext4 image needs root";
    } else if (!fs::exists("/dev/loop-control")) {
      why = "no loop devices here";
    } else {
      const fs::path image = room_->path() / "ext4.img";
      const RunResult r =
          run_program("/bin/sh",
                      {"-c", "truncate -s 16M \"$0\" && mkfs.ext4 -q -F \"$0\" && mount -o loop \"$0\" \"$1\"",
                       image.string(), folder_.string()},
                      "", {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, ".");
      mounted_ = r.status == 0;
      if (!mounted_)
        why = "no ext4 image could be loop-mounted: " + r.err;
      else if (!is(EXT4_SUPER_MAGIC))
        why = "the mounted image is no ext4";
    }
  }
  ~FolderOn() {
    if (mounted_) run_program("/bin/umount", {folder_.string()}, "", {}, ".");
  }
  FolderOn(const FolderOn&) = delete;
  FolderOn& operator=(const FolderOn&) = delete;
  const fs::path& path() const { return folder_; }

 private:
  bool is(long type) const {
    struct statfs st {};
    return ::statfs(folder_.c_str(), &st) == 0 && st.f_type == type;
  }
  std::unique_ptr<TempDir> room_;
  fs::path folder_;
  bool mounted_ = false;
};

// The descriptor of this process that reaches a file in the folder, or -1.
int descriptor_in(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.parent_path() == folder) return std::stoi(e.path().filename().string());
  }
  return -1;
}

class InFlightPicture : public testing::TestWithParam<std::string> {};

// A picture being written is locked against another run's clean-up from the
// file's making on, while it has no name as when it gets one: its file,
// opened anew as another run would, cannot be locked.
TEST_P(InFlightPicture, IsLockedAgainstOtherRuns) {
  std::string why;
  const FolderOn folder(GetParam(), why);
  if (!why.empty()) GTEST_SKIP() << why;
  std::string reason;
  const auto file = host_create_output(folder.path().string(), "A.bmp", reason);
  ASSERT_TRUE(file) << reason;
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(file->write(bytes));
  const int fd = descriptor_in(folder.path());
  ASSERT_GE(fd, 0) << "no descriptor of this process reaches " << folder.path();
  const int other = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0) << std::strerror(errno);
  const int locked = ::flock(other, LOCK_EX | LOCK_NB);
  const int error = errno;
  ::close(other);
  ASSERT_EQ(locked, -1) << "another run could lock the picture in flight";
  EXPECT_EQ(error, EWOULDBLOCK) << std::strerror(error);
  ASSERT_TRUE(file->commit()) << file->failure();
  EXPECT_EQ(fs::file_size(folder.path() / "A.bmp"), 3u);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, InFlightPicture, testing::Values("tmpfs", "ext4"),
                         [](const auto& info) { return info.param; });
#endif

TEST(HostOutput, FoldersAreMadeWithTheirParentsOrTheReasonGiven) {
  TempDir out;
  std::string why;
  EXPECT_TRUE(host_make_folders((out.path() / "a" / "b").string(), why));
  EXPECT_TRUE(fs::is_directory(out.path() / "a" / "b"));
  EXPECT_TRUE(host_make_folders((out.path() / "a").string(), why));
  std::ofstream(out.path() / "file") << "x";
  EXPECT_FALSE(host_make_folders((out.path() / "file").string(), why));
  EXPECT_FALSE(why.empty());
}
