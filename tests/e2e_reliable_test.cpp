// Runs that share an output folder, that start with closed standard streams,
// that meet ignored or fatal signals, and that run short of descriptors,
// threads, memory or file size: every picture that a lone run on one thread
// writes is written, whole, and nothing of one run is lost to another.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <string>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

size_t temporaries_in(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().find(".partial-") != std::string::npos) ++n;
  return n;
}

std::string sh_quote(const std::string& text) { return "'" + text + "'"; }

// A disc of several archives with several pictures each, and the output of a
// lone run on one thread to compare with.
class Reliable : public testing::Test {
 protected:
  Reliable() {
    for (int a = 0; a < 6; ++a) {
      std::vector<fixture::Entry> tiles;
      for (int t = 0; t < 3; ++t)
        tiles.push_back(
            tile("P" + std::to_string(a) + std::to_string(t) + ".X", Format::Pal32, 512, uint8_t(a * 3 + t)));
      // A count of 257 walks every entry one tile per picture.
      disc_.put("IMAGE/ILLUST/I0" + std::to_string(a) + ".BIN", fixture::build_archive(tiles, 257));
    }
    disc_.put("IMAGE/STF.BIN",
              fixture::build_archive({tile("S.X", Format::Pal32, 512, 40), tile("T.X", Format::Pal32, 512, 41)}));
    alone_ = disc_.run_args({"e", "-j", "1", "-f", "png"});
    alone_files_ = BatchDisc::files_in(disc_.out());
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
  }
  // The program's command line for /bin/sh -c, arguments quoted.
  std::string command(const std::vector<std::string>& args) const {
    std::string line = "exec " + sh_quote(EXTRACTOR_PATH);
    for (const auto& a : args) line += " " + sh_quote(a);
    return line;
  }
  RunResult run_sh(const std::string& script, const std::function<void(pid_t)>& while_running = {}) const {
    return run_program("/bin/sh", {"-c", script}, "",
                       {{"WINEPREFIX", (disc_.room() / "prefix").string()}, {"LC_ALL", "C.UTF-8"}},
                       disc_.out().string(), while_running);
  }
  BatchDisc disc_;
  RunResult alone_;
  std::map<std::string, Bytes> alone_files_;
};

TEST_F(Reliable, TheLoneRunWritesEveryPicture) {
  ASSERT_EQ(alone_files_.size(), 20u);
  ASSERT_EQ(alone_.status, 1);  // three folder patterns find nothing, three fixed archives are missing
}

// Runs into one folder at once, listing runs among them, and a user's file
// named like a temporary file: every writing run writes every picture, each
// run prints what it prints alone, and the user's file is kept.
TEST_F(Reliable, RunsSharingAFolderLoseNothing) {
  const fs::path users_file = disc_.out() / ".notes.txt.partial-abc123";
  for (int runs : {2, 4, 8}) {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    fixture::write_file(users_file.string(), {'m', 'i', 'n', 'e'});
    std::vector<std::future<RunResult>> started;
    for (int i = 0; i < runs; ++i) {
      const bool list = i % 3 == 2;
      std::vector<std::string> args{"e", "-j", i % 2 ? "1" : "8", "-f", "png"};
      if (list) args.push_back("--list");
      started.push_back(std::async(std::launch::async, [this, args] { return disc_.run_args(args); }));
    }
    for (int i = 0; i < runs; ++i) {
      const RunResult r = started[i].get();
      EXPECT_EQ(r.status, alone_.status) << runs << " runs, run " << i << ": " << r.err;
      if (i % 3 != 2) {
        EXPECT_EQ(r.out, alone_.out) << runs << " runs, run " << i;
      }
    }
    auto files = BatchDisc::files_in(disc_.out());
    EXPECT_EQ(files[users_file.filename().string()], (Bytes{'m', 'i', 'n', 'e'}));
    files.erase(users_file.filename().string());
    EXPECT_TRUE(files == alone_files_) << runs << " runs: " << files.size() << " files";
  }
}

// Started with standard input, output or error closed (or all three), no
// picture file takes their place: the files are those of the lone run.
TEST_F(Reliable, ClosedStandardStreamsAreNotTakenByPictures) {
  for (const char* closing : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const RunResult r = run_sh(command({"e", "-j", "8", "-f", "png"}) + " " + closing);
    EXPECT_EQ(r.signal, 0) << closing;
    EXPECT_TRUE(BatchDisc::files_in(disc_.out()) == alone_files_) << closing;
  }
}

// A signal that whoever started the program ignores stays ignored: the run
// completes as it would alone.
TEST_F(Reliable, SignalsIgnoredByTheParentStayIgnored) {
  for (const auto& [signal_number, name] :
       std::map<int, std::string>{{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}}) {
    const int sig = signal_number;  // clang 14 cannot capture a structured binding
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const RunResult r = run_sh("trap '' " + name + "; " + command({"e", "-j", "2", "-f", "png"}), [&](pid_t pid) {
      // Once the shell has become the program.
      const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
      std::error_code ec;
      for (int polls = 0; polls < 100000 && fs::read_symlink(exe, ec) != fs::path(EXTRACTOR_PATH); ++polls)
        ::usleep(100);
      for (int i = 0; i < 20; ++i) {
        ::kill(pid, sig);
        ::usleep(2000);
      }
    });
    EXPECT_EQ(r.signal, 0) << name;
    EXPECT_EQ(r.out, alone_.out) << name;
    EXPECT_TRUE(BatchDisc::files_in(disc_.out()) == alone_files_) << name;
  }
}

// Under a file size limit smaller than a picture, each write fails with the
// system's reason and the run goes on, leaving no temporary file.
TEST_F(Reliable, AFileSizeLimitFailsTheWritesItStops) {
  for (const char* jobs : {"1", "8"}) {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const RunResult r = run_sh("exec prlimit --fsize=4096 " + command({"e", "-j", jobs}).substr(5));
    EXPECT_EQ(r.signal, 0) << jobs;
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_NE(r.err.find("cannot write P00.bmp: File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(disc_.out())) << jobs;
  }
}

// A limit that leaves the workers short, the workers asked for, and a line
// that standard error must then hold (empty: none).
struct Shortage {
  const char* name;
  std::string prefix;  // before the program on the command line
  const char* jobs;
  const char* says;
};
void PrintTo(const Shortage& s, std::ostream* os) { *os << s.name; }

const std::string kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

class ShortResources : public Reliable, public testing::WithParamInterface<Shortage> {};

// Short of descriptors, threads or memory, the workers write what one does:
// an archive whose worker ran short is run again alone, and where no worker
// starts at all the batch runs on the main thread. Threads are limited for
// an unprivileged user, as root is exempt. A run still going after a minute
// is stopped, as one that waits for workers that never started would be.
TEST_P(ShortResources, GiveTheResultOfOneWorker) {
  const Shortage& s = GetParam();
  // The sanitizers reserve far more address space than any such limit, and
  // their checks of memory open descriptors of their own.
  if (s.prefix.starts_with("prlimit") && (std::getenv("ASAN_OPTIONS") || std::getenv("TSAN_OPTIONS")))
    GTEST_SKIP() << "the sanitizers do not run under a limit of " << s.name;
  fs::permissions(disc_.room(), fs::perms::all);
  fs::permissions(disc_.out(), fs::perms::all);
  const RunResult can_run = run_sh("exec " + s.prefix + " /bin/true");
  if (can_run.status != 0) GTEST_SKIP() << "cannot run under '" << s.prefix << "': " << can_run.err;
  if (*s.says && run_sh("exec " + s.prefix + " /bin/sh -c '/bin/true; /bin/true'").status == 0)
    GTEST_SKIP() << "'" << s.prefix << "' does not stop a new process or thread on this machine";
  const RunResult r =
      run_sh("exec timeout -k 5 60 " + s.prefix + " " + command({"e", "-j", s.jobs, "-f", "png"}).substr(5));
  EXPECT_EQ(r.status, alone_.status) << s.name << ": " << r.err;
  EXPECT_EQ(r.out, alone_.out) << s.name;
  EXPECT_TRUE(BatchDisc::files_in(disc_.out()) == alone_files_) << s.name;
  EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << s.name << ": " << r.err;
  if (*s.says) {
    EXPECT_NE(r.err.find(s.says), std::string::npos) << s.name << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ShortResources,
    testing::Values(Shortage{"threads", kNobody + "prlimit --nproc=3", "8", ""},
                    Shortage{"no_thread", kNobody + "prlimit --nproc=1", "4",
                             "skyrune-extract: cannot start worker threads (Resource temporarily unavailable): the "
                             "batch runs on the main thread\n"},
                    Shortage{"descriptors", "prlimit --nofile=8", "8", ""},
                    Shortage{"memory", "prlimit --as=200000000", "8", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Has the system give back the cached pages of every file below folder, so
// that a run reads them from the device.
void evict_from_cache(const fs::path& folder) {
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << e.path();
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// On one thread, where the worker that would read ahead cannot start (the
// disc's pages are not cached, so it is asked for), the reads take their
// turn with the walk and nothing is said: the run is that of one thread.
TEST_F(Reliable, OneThreadWithoutItsReaderGivesTheSameRun) {
  if (std::getenv("ASAN_OPTIONS") || std::getenv("TSAN_OPTIONS"))
    GTEST_SKIP() << "the sanitizers do not run under a limit of threads";
  fs::permissions(disc_.room(), fs::perms::all);
  fs::permissions(disc_.out(), fs::perms::all);
  const std::string prefix = kNobody + "prlimit --nproc=1";
  if (run_sh("exec " + prefix + " /bin/true").status != 0) GTEST_SKIP() << "cannot run under '" << prefix << "'";
  if (run_sh("exec " + prefix + " /bin/sh -c '/bin/true; /bin/true'").status == 0)
    GTEST_SKIP() << "'" << prefix << "' does not stop a new process or thread on this machine";
  evict_from_cache(disc_.disc());
  const RunResult r = run_sh("exec timeout -k 5 60 " + prefix + " " + command({"e", "-j", "1", "-f", "png"}).substr(5));
  EXPECT_EQ(r.status, alone_.status) << r.err;
  EXPECT_EQ(r.out, alone_.out);
  EXPECT_EQ(r.err, alone_.err);
  EXPECT_TRUE(BatchDisc::files_in(disc_.out()) == alone_files_);
}

// An archive that is there but cannot be opened fails as a missing one,
// with the system's reason on standard error.
TEST_F(Reliable, AnArchiveThatCannotBeOpenedGivesItsReason) {
  fs::permissions(disc_.room(), fs::perms::all);
  fs::permissions(disc_.out(), fs::perms::all);
  fs::permissions(disc_.disc() / "IMAGE" / "ILLUST" / "I00.BIN", fs::perms::none);
  const RunResult r =
      run_sh("exec setpriv --reuid=65534 --regid=65534 --clear-groups " + command({"e", "-j", "1"}).substr(5));
  EXPECT_NE(r.err.find("cannot open e:\\IMAGE\\ILLUST\\I00.BIN: Permission denied\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Failure > I00.BIN"), std::string::npos);
}

// A disc of one archive of 160 pictures, long enough to be caught at work,
// run on eight workers with named temporary files: the preloaded library
// refuses unnamed ones, as a file system without them does.
class ManyInFlight : public testing::Test {
 protected:
  ManyInFlight() {
    std::vector<fixture::Entry> tiles;
    for (int t = 0; t < 160; ++t) tiles.push_back(tile("M" + std::to_string(t) + ".X", Format::Pal32, 512, uint8_t(t)));
    disc_.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive(tiles, 257));
  }
  RunResult run(const std::function<void(pid_t)>& while_running) const {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const char* asan = std::getenv("ASAN_OPTIONS");
    return run_program(EXTRACTOR_PATH, {"e", "-j", "8"}, "",
                       {{"WINEPREFIX", (disc_.room() / "prefix").string()},
                        {"LC_ALL", "C.UTF-8"},
                        {"LD_PRELOAD", SIGNAL_AT_CREATE_PATH},
                        {"SKYRUNE_NO_UNNAMED_FILES", "1"},
                        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}},
                       disc_.out().string(), while_running);
  }
  BatchDisc disc_;
};

// More pictures waiting for their turn than the signal handler's first
// block of slots holds, then SIGTERM: every temporary file is removed.
TEST_F(ManyInFlight, SigtermRemovesEveryTemporaryFile) {
  size_t seen = 0;
  const RunResult r = run([&](pid_t pid) {
    for (int polls = 0; polls < 100000 && seen < 100; ++polls) seen = std::max(seen, temporaries_in(disc_.out()));
    ::kill(pid, SIGTERM);
  });
  if (r.signal != SIGTERM) GTEST_SKIP() << "the run ended before it could be interrupted (" << seen << " seen)";
  EXPECT_GE(seen, 100u);
  EXPECT_TRUE(fs::is_empty(disc_.out())) << temporaries_in(disc_.out()) << " left";
}

// SIGINT at random moments: no temporary file is ever left, whatever the
// workers and the main thread were doing.
TEST_F(ManyInFlight, SigintAtRandomMomentsLeavesNoTemporaryFile) {
  std::mt19937 random(19);
  int interrupted = 0;
  for (int round = 0; round < 15; ++round) {
    const auto delay = static_cast<useconds_t>(random() % 300000);
    const RunResult r = run([&](pid_t pid) {
      ::usleep(delay);
      ::kill(pid, SIGINT);
    });
    if (r.signal == SIGINT) ++interrupted;
    EXPECT_EQ(temporaries_in(disc_.out()), 0u) << "SIGINT after " << delay << " us";
  }
  EXPECT_GT(interrupted, 0);
}

}  // namespace
