// A run interrupted while a large picture is being written: the picture is
// never left partial under its final name, an old good file of that name
// survives, SIGINT and SIGTERM remove the temporary file and end the program
// by the same signal, and the next run removes what SIGKILL left.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

constexpr uint16_t kSide = 8192;  // a 64 MiB picture: long enough to be caught being written
const Bytes kOldPicture(1000, 0x42);

bool is_partial(const fs::path& p) { return p.filename().string().find(".partial-") != std::string::npos; }

std::vector<fs::path> partials(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (is_partial(e.path())) found.push_back(e.path());
  return found;
}

class Interrupted : public testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  Interrupted() {
    fixture::Entry big;
    big.name = "BIG.X";
    big.width = big.height = kSide;
    big.palette = Bytes(1024, 0x11);
    big.pixels = Bytes(size_t{kSide} * kSide, 0x22);
    disc_.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive({big}));
  }
  // True while the program holds a file of the output folder open: the
  // picture, unnamed or under its temporary name, is being written.
  bool writing(pid_t pid) const {
    std::error_code ec;
    const std::string folder = fs::canonical(disc_.out()).string() + "/";
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const fs::path target = fs::read_symlink(e.path(), ec);
      if (!ec && target.string().starts_with(folder)) return true;
    }
    return false;
  }
  // Runs the program and sends `sig` as soon as the picture is being
  // written; false when the run ended before that could be seen.
  bool run_and_interrupt(int sig, RunResult& r) {
    bool sent = false;
    r = disc_.run_args({"e"}, [&](pid_t pid) {
      for (int polls = 0; polls < 200000 && !sent; ++polls) {
        if (writing(pid)) {
          ::kill(pid, sig);
          sent = true;
        }
      }
    });
    return sent;
  }
  BatchDisc disc_;
};

TEST_P(Interrupted, NoPartialPictureUnderItsFinalName) {
  const auto [sig, old_file] = GetParam();
  const fs::path picture = disc_.out() / "BIG.bmp";
  RunResult r;
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    if (old_file) fixture::write_file(picture.string(), kOldPicture);
    caught = run_and_interrupt(sig, r);
  }
  if (!caught) GTEST_SKIP() << "the picture was always written before it could be interrupted";

  EXPECT_EQ(r.signal, sig);
  // The signal can land after the rename: the picture is then complete.
  const bool renamed = fs::exists(picture) && BatchDisc::read(picture) != kOldPicture;
  if (renamed) {
    EXPECT_TRUE(disc_.only_complete_pictures("done > BIG.bmp\n"));
  } else if (old_file) {
    EXPECT_EQ(BatchDisc::read(picture), kOldPicture);
    EXPECT_EQ(r.out.find("done > BIG.bmp"), std::string::npos);
  } else {
    EXPECT_FALSE(fs::exists(picture));
  }
  if (sig != SIGKILL) {
    EXPECT_TRUE(partials(disc_.out()).empty());
    return;
  }
  // After SIGKILL the temporary file may stay; the next run clears it.
  const RunResult next = disc_.run_args({"--list", "e"});
  EXPECT_EQ(next.out.find("list > BIG.bmp"), 0u);
  EXPECT_TRUE(partials(disc_.out()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Combine(testing::Values(SIGINT, SIGTERM, SIGKILL), testing::Bool()),
                         [](const auto& info) {
                           const int sig = std::get<0>(info.param);
                           return std::string(sig == SIGINT    ? "SIGINT"
                                              : sig == SIGTERM ? "SIGTERM"
                                                               : "SIGKILL") +
                                  (std::get<1>(info.param) ? "_over_an_old_file" : "_new_file");
                         });

// A signal on the thread that has just given the picture's file a name,
// before it knows the name is there. Over an old file the name is a private
// one (an unnamed file's, or a named temporary file where the file system
// has no unnamed files), which is removed, the old file kept. A new
// unnamed file takes its final name at once, whole, and stays whole.
class InterruptedAtCreation : public testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(InterruptedAtCreation, LeavesNoTemporaryFile) {
  const auto [sig, unnamed, old_file] = GetParam();
  BatchDisc disc;
  fixture::Entry small;
  small.name = "SMALL.X";
  small.width = small.height = 512;
  small.palette = Bytes(1024, 0x11);
  small.pixels = Bytes(512 * 512, 0x22);
  disc.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive({small}));
  const fs::path picture = disc.out() / "SMALL.bmp";
  if (old_file) fixture::write_file(picture.string(), kOldPicture);
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::map<std::string, std::string> env{{"WINEPREFIX", (disc.room() / "prefix").string()},
                                         {"LC_ALL", "C.UTF-8"},
                                         {"LD_PRELOAD", SIGNAL_AT_CREATE_PATH},
                                         {"SKYRUNE_SIGNAL_AT_CREATE", std::to_string(sig)},
                                         // The sanitizers' runtime then comes second.
                                         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  if (!unnamed) env["SKYRUNE_NO_UNNAMED_FILES"] = "1";
  const RunResult r = run_program(EXTRACTOR_PATH, {"e"}, "", env, disc.out().string());
  EXPECT_EQ(r.signal, sig);
  EXPECT_TRUE(partials(disc.out()).empty()) << partials(disc.out()).front();
  if (old_file) {
    EXPECT_EQ(BatchDisc::read(picture), kOldPicture);
  } else if (unnamed) {
    EXPECT_TRUE(disc.only_complete_pictures("done > SMALL.bmp\n"));
  } else {
    EXPECT_TRUE(fs::is_empty(disc.out())) << fs::directory_iterator(disc.out())->path();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedAtCreation,
                         testing::Combine(testing::Values(SIGINT, SIGTERM), testing::Bool(), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == SIGINT ? "SIGINT" : "SIGTERM") +
                                  (std::get<1>(info.param) ? "_unnamed_file" : "_named_file") +
                                  (std::get<2>(info.param) ? "_over_an_old_file" : "_new_file");
                         });

}  // namespace
