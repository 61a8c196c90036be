// The pool reading ahead for a walk on the main thread (-j 1): each
// archive's buffers go to the main thread with it, in the batch's order,
// and come back at its release; the worker stays within the window and the
// memory budget. The pool walking, when the descriptors run out. And the head read ahead: nothing of an archive the
// system holds in memory, all of a small one that it does not, and the walk from either gives what a walk on its own
// gives.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "front/pool.h"
#include "tests/support/counting_sink.h"
#include "tests/support/drive_paths.h"
#include "tests/support/tiles.h"

namespace {

constexpr PoolBudget kRoomy{1000, uint64_t{1} << 40};

std::vector<ArchiveRef> archives_of(const std::vector<uint32_t>& limits) {
  std::vector<ArchiveRef> archives;
  for (const uint32_t limit : limits) archives.push_back({&no_disc(), {"A.BIN"}, "A.BIN", "A.BIN", limit, {}});
  return archives;
}

std::vector<const ArchiveRef*> pointers(const std::vector<ArchiveRef>& archives) {
  std::vector<const ArchiveRef*> p;
  for (const ArchiveRef& a : archives) p.push_back(&a);
  return p;
}

// Waits, without a clock, until the worker can take nothing more.
void until_idle(const ArchivePool& pool) {
  while (!pool.workers_idle()) std::this_thread::yield();
}

TEST(ReadAheadPool, HandsEachArchiveOverInOrderWithinTheWindow) {
  const std::vector<ArchiveRef> archives = archives_of(std::vector<uint32_t>(9, 100));
  std::atomic<size_t> released{0};
  std::vector<size_t> read;  // by the worker, in its order
  std::vector<bool> within_window;
  std::set<const WorkerBuffers*> buffers_used;
  ArchivePool pool(
      pointers(archives), 1,
      [&](ArchivePool&, size_t i, DeviceTurn&, WorkerBuffers& buffers) {
        read.push_back(i);
        within_window.push_back(i < released + 2);
        buffers_used.insert(&buffers);
        buffers.file.assign(3, static_cast<uint8_t>(i));
      },
      ArchivePool::Role::ReadAhead, kRoomy);
  ASSERT_EQ(pool.started(), 1u);
  for (size_t i = 0; i < archives.size(); ++i) {
    pool.wait_for(i);
    EXPECT_EQ(pool.buffers_of(i).file, std::vector<uint8_t>(3, static_cast<uint8_t>(i))) << i;
    released = i + 1;
    pool.release(i);
  }
  // Joined: what the worker recorded is all there.
  until_idle(pool);
  EXPECT_EQ(read, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(within_window, std::vector<bool>(9, true));
  // The buffers of a released archive serve a later one: as many as the
  // window holds, not one per archive.
  EXPECT_LE(buffers_used.size(), 2u);
}

struct BudgetCase {
  const char* what;
  uint64_t memory;
  std::vector<uint32_t> limits;
  size_t taken;  // while the main thread holds the first archive
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.what; }

class ReadAheadBudget : public testing::TestWithParam<BudgetCase> {};

// The archive the main thread walks keeps its share of the budget until it
// is released, so the worker reads the next only where both fit; one
// archive is always read, however large.
TEST_P(ReadAheadBudget, HoldsTheWalkedArchiveUntilItsRelease) {
  const BudgetCase& c = GetParam();
  const std::vector<ArchiveRef> archives = archives_of(c.limits);
  ArchivePool pool(pointers(archives), 1, [](ArchivePool&, size_t, DeviceTurn&, WorkerBuffers&) {},
                   ArchivePool::Role::ReadAhead, {1000, c.memory});
  ASSERT_EQ(pool.started(), 1u);
  pool.wait_for(0);
  until_idle(pool);
  EXPECT_EQ(pool.taken(), c.taken);
  for (size_t i = 0; i < archives.size(); ++i) {
    pool.wait_for(i);
    pool.release(i);
  }
  EXPECT_EQ(pool.taken(), archives.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAheadBudget,
                         testing::Values(BudgetCase{"only_one_fits", 300, {200, 200, 200}, 1},
                                         BudgetCase{"two_fit", 400, {200, 200, 200}, 2},
                                         BudgetCase{"window_before_budget", 10000, {200, 200, 200, 200}, 2},
                                         BudgetCase{"larger_than_the_budget", 100, {500, 500}, 1}),
                         [](const auto& info) { return std::string(info.param.what); });

// Walking, the workers follow the paths' order however far it runs from the
// batch's. Where every worker then waits for a file, the archive the main
// thread waits for, the one whose files may always be made, is run on the
// main thread rather than never.
TEST(WalkPool, RunsTheAwaitedArchiveHereWhenEveryWorkerWaitsForAFile) {
  std::vector<ArchiveRef> archives;  // on the disc, by path: A, B, Z
  for (const char* name : {"Z.BIN", "A.BIN", "B.BIN"}) archives.push_back({&no_disc(), {name}, name, name, 100, {}});
  std::vector<std::thread::id> ran_on(archives.size());
  std::vector<bool> made(archives.size());
  ArchivePool pool(pointers(archives), 2,
                   [&](ArchivePool& p, size_t i, DeviceTurn&, WorkerBuffers&) {
                     ran_on[i] = std::this_thread::get_id();
                     made[i] = p.wait_for_file(i);
                   },
                   ArchivePool::Role::Walk, {0, uint64_t{1} << 40});  // no file but the awaited archive's
  ASSERT_EQ(pool.started(), 2u);
  for (size_t i = 0; i < archives.size(); ++i) {
    pool.wait_for(i);
    pool.release(i);
  }
  EXPECT_EQ(made, std::vector<bool>(3, true));
  EXPECT_EQ(ran_on[0], std::this_thread::get_id());
  EXPECT_NE(ran_on[1], std::this_thread::get_id());
  EXPECT_NE(ran_on[2], std::this_thread::get_id());
}

// An archive in memory that says whether the system caches it, and counts
// the reads asked of it.
class CountedFile : public DiscFile {
 public:
  CountedFile(const fixture::Bytes& bytes, bool cached, std::atomic<int>& reads)
      : bytes_(bytes), cached_(cached), reads_(reads) {}
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    ++reads_;
    const uint64_t end = std::min<uint64_t>(bytes_.size(), offset + out.size());
    if (offset >= end) return 0;
    std::copy(bytes_.begin() + static_cast<long>(offset), bytes_.begin() + static_cast<long>(end), out.begin());
    return static_cast<int64_t>(end - offset);
  }
  uint64_t size() const override { return bytes_.size(); }
  bool in_memory(uint64_t, uint64_t) const override { return cached_; }

 private:
  const fixture::Bytes& bytes_;
  const bool cached_;
  std::atomic<int>& reads_;
};

class CountedDrive : public Drive {
 public:
  CountedDrive(fixture::Bytes bytes, bool cached) : bytes_(std::move(bytes)), cached_(cached) {}
  bool find(const DiscPath&, std::string_view, std::vector<DirMatch>&) const override { return false; }
  std::unique_ptr<DiscFile> open(const DiscPath&) const override {
    ++opens;
    return std::make_unique<CountedFile>(bytes_, cached_, reads);
  }
  mutable std::atomic<int> reads{0}, opens{0};

 private:
  fixture::Bytes bytes_;
  bool cached_;
};

struct HeadCase {
  const char* what;
  bool cached;
  int reads_ahead;  // asked of the file by read_head
  bool all_read;    // the whole archive came with the head
};
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.what; }

class ReadHead : public testing::TestWithParam<HeadCase> {};

TEST_P(ReadHead, ReadsOnlyWhatTheSystemDoesNotHold) {
  const HeadCase& c = GetParam();
  const fixture::Bytes archive = fixture::build_archive(
      {tile("A.X", fixture::Format::Pal32, 512, 1), tile("B.X", fixture::Format::Pal32, 512, 2)});
  const CountedDrive drive(archive, c.cached);
  const ArchiveRef ref = archive_at(&drive, "e:\\A.BIN", "A.BIN", static_cast<uint32_t>(archive.size()), {});
  ArchiveBuffer buffer;
  ArchiveHead head = read_head(ref, buffer);
  ASSERT_TRUE(head.file);
  EXPECT_EQ(head.in_memory, c.cached);
  EXPECT_EQ(drive.reads, c.reads_ahead);
  EXPECT_EQ(head.bytes, c.all_read ? archive.size() : 0u);

  CountingSink sink;
  EXPECT_EQ(dec_svr(ref, sink, buffer, std::move(head)), kOk);
  EXPECT_EQ(sink.pictures, 2);
  EXPECT_EQ(sink.notes, "");
  // The walk goes on in the file the head opened; after a whole head it
  // asks the file nothing more.
  EXPECT_EQ(drive.opens, 1);
  if (c.all_read) {
    EXPECT_EQ(drive.reads, c.reads_ahead);
  } else {
    EXPECT_GT(drive.reads, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadHead,
                         testing::Values(HeadCase{"cached", true, 0, false}, HeadCase{"on_the_device", false, 1, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// A head that could not be opened ahead leaves the open, and its report,
// to the walk.
TEST(ReadHeadMissing, LeavesTheReportToTheWalk) {
  const ArchiveRef ref = archive_at(&no_disc(), "e:\\A.BIN", "A.BIN", 4096, {});
  ArchiveBuffer buffer;
  ArchiveHead head = read_head(ref, buffer);
  EXPECT_FALSE(head.file);
  CountingSink sink;
  EXPECT_EQ(dec_svr(ref, sink, buffer, std::move(head)), dec_svr(ref, sink));
}

}  // namespace
