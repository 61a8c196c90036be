// skyrune-insert hands each changed archive to its writer as the walk
// finishes it, in the plan's order, while the workers are still reading the
// archives after it; a change that a later picture of its name withdraws
// makes the writer start over with the archives that change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "archive/put_back.h"
#include "bmp/bmp.h"
#include "fixture/archive_writer.h"
#include "front/insert/insert.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

// What the walk reads and what the writer takes, in one order.
class Events {
 public:
  void add(const std::string& event) {
    const std::lock_guard lock(mutex_);
    seen_.push_back(event);
  }
  std::vector<std::string> seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// The disc of a folder, each file opened noted as read.
class NotingDrive : public Drive {
 public:
  NotingDrive(std::shared_ptr<const Drive> inner, Events& events) : inner_(std::move(inner)), events_(events) {}
  bool find(const DiscPath& folder, std::string_view pattern, std::vector<DirMatch>& matches) const override {
    return inner_->find(folder, pattern, matches);
  }
  std::unique_ptr<DiscFile> open(const DiscPath& file) const override {
    events_.add("read " + file.back());
    return inner_->open(file);
  }

 private:
  std::shared_ptr<const Drive> inner_;
  Events& events_;
};

class NotingSink : public PatchSink {
 public:
  explicit NotingSink(Events& events) : events_(events) {}
  void begin(const std::vector<std::optional<uint64_t>>& places) override {
    events_.add("begin " + std::to_string(places.size()));
    if (!changed_.empty() && on_starting_over) on_starting_over();
    changed_.clear();
  }
  void take(const ArchivePatch& patch) override {
    events_.add("take " + patch.path.back());
    if (!patch.runs.empty()) changed_.push_back(patch.path.back());
    if (!patch.failure.empty()) failures.push_back(patch.failure);
  }
  // The archives with changes since the last begin.
  const std::vector<std::string>& changed() const { return changed_; }
  std::function<void()> on_starting_over;
  std::vector<std::string> failures;

 private:
  Events& events_;
  std::vector<std::string> changed_;
};

// IMAGE/ILLUST/I01.BIN and on, one picture each (named by `names`), and a
// folder of their pictures, each with its first pixel changed.
struct EditedDisc {
  explicit EditedDisc(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string file = "I0" + std::to_string(i + 1) + ".BIN";
      const Bytes archive =
          fixture::build_archive({tile(names[i] + ".X", fixture::Format::Pal32, 512, uint32_t(i))}, 257);
      fs::create_directories(disc() / "IMAGE" / "ILLUST");
      fixture::write_file((disc() / "IMAGE" / "ILLUST" / file).string(), archive);
      Bytes work = archive;
      PictureCollector collector;
      EXPECT_EQ(walk_archive(work, file, file, std::nullopt, collector), 0);
      fs::create_directories(pictures());
      for (ExtractedPicture& p : collector.pictures()) write_changed(p);
    }
  }
  void write_changed(ExtractedPicture& p) const {
    p.pixels[0] = static_cast<uint8_t>(p.pixels[0] + 1);
    Bytes file;
    ASSERT_EQ(bmp_encode(std::span(p.palette.bgr0).first(size_t{4} << p.bpp), p.pixels, p.width, p.height, p.bpp,
                         [&](std::span<const uint8_t> bytes) {
                           file.insert(file.end(), bytes.begin(), bytes.end());
                           return true;
                         }),
              0);
    fixture::write_file((pictures() / p.name).string(), file);
  }
  fs::path disc() const { return tmp.path() / "disc"; }
  fs::path pictures() const { return tmp.path() / "pictures"; }
  TempDir tmp;
};

struct Walked {
  InsertRun run;
  std::vector<std::string> events;
  std::vector<std::string> changed;  // taken with changes since the last begin
  std::vector<std::string> failures;
};

Walked walk(const EditedDisc& disc, unsigned workers, std::function<void()> on_starting_over = {}) {
  Events events;
  const NotingDrive drive(open_source(disc.disc().string()), events);
  Tally tally;
  const Batch batch{drive, std::nullopt, disc.disc().string(), tally};
  NotingSink sink(events);
  sink.on_starting_over = std::move(on_starting_over);
  Walked walked;
  walked.run = match_pictures(batch, plan_batch(batch), disc.pictures().string(), PaletteChoice::Keep, workers, &sink);
  walked.events = events.seen();
  walked.changed = sink.changed();
  walked.failures = sink.failures;
  return walked;
}

size_t first(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

std::string archive(size_t i) { return "I0" + std::to_string(i + 1) + ".BIN"; }

// With no worker the walk runs on this thread: an archive is taken before
// the next is read. With workers they run at most a window of two archives
// each ahead of the archive taken.
TEST(InsertStreaming, EachArchiveIsTakenBeforeTheWalkGoesFarPastIt) {
  const std::vector<std::string> names = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"};
  const EditedDisc disc(names);
  for (const unsigned workers : {0u, 1u, 2u}) {
    const Walked w = walk(disc, workers);
    const size_t ahead = std::max(1u, 2 * workers);
    EXPECT_EQ(w.run.archives_changed, names.size()) << workers;
    EXPECT_EQ(w.changed.size(), names.size()) << workers;
    EXPECT_EQ(std::count_if(w.events.begin(), w.events.end(), [](const auto& e) { return e.starts_with("begin"); }), 1);
    for (size_t i = 0; i < names.size(); ++i) {
      const size_t taken = first(w.events, "take " + archive(i));
      ASSERT_LT(taken, w.events.size()) << archive(i) << " never taken, workers " << workers;
      EXPECT_LT(first(w.events, "read " + archive(i)), taken) << workers;
      if (i + ahead < names.size()) {
        EXPECT_LT(taken, first(w.events, "read " + archive(i + ahead))) << archive(i) << ", workers " << workers;
      }
      if (i > 0) {
        EXPECT_LT(first(w.events, "take " + archive(i - 1)), taken) << workers;
      }
    }
    for (const PictureOutcome& o : w.run.outcomes) {
      EXPECT_EQ(o.result.verdict, PutBackResult::Verdict::Changed) << o.file;
      EXPECT_TRUE(o.runs.empty()) << o.file << ": runs held to the end";
    }
  }
}

// I05.BIN gives the picture of I01.BIN again: its file stands for the later
// picture, I01.BIN's change goes and the writer starts over with the
// archives that change, I01.BIN not among them. Walked again, an archive
// must give the changes its lines tell, or it is not written.
TEST(InsertStreaming, AChangeALaterPictureOfItsNameTakesStartsTheWriterOver) {
  const EditedDisc disc({"P1", "P2", "P3", "P4", "P1"});
  for (const unsigned workers : {0u, 2u}) {
    const Walked w = walk(disc, workers);
    EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "begin 4"), 1) << workers;
    EXPECT_EQ(w.changed, (std::vector<std::string>{"I02.BIN", "I03.BIN", "I04.BIN", "I05.BIN"})) << workers;
    EXPECT_EQ(w.run.archives_changed, 4u);
    ASSERT_EQ(w.run.outcomes.size(), 4u);
    EXPECT_EQ(w.run.outcomes.back().archive_path, "IMAGE/ILLUST/I05.BIN");
    EXPECT_TRUE(w.failures.empty());
  }
  // What goes before the second walk: the picture's file, or its archive.
  for (const fs::path& gone : {disc.pictures() / "P3.bmp", disc.disc() / "IMAGE" / "ILLUST" / "I03.BIN"}) {
    const fs::path kept = disc.tmp.path() / "kept";
    const Walked w = walk(disc, 2, [&] { fs::rename(gone, kept); });
    fs::rename(kept, gone);
    EXPECT_EQ(w.changed, (std::vector<std::string>{"I02.BIN", "I04.BIN", "I05.BIN"})) << gone;
    EXPECT_EQ(w.failures, (std::vector<std::string>{"cannot write the changes of " +
                                                    (disc.disc() / "IMAGE" / "ILLUST" / "I03.BIN").string() +
                                                    ": walked again, it gives others"}))
        << gone;
  }
}

}  // namespace
