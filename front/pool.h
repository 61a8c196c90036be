// The one pool of workers both programs run a batch's archives on. Each
// worker takes the next archive in the drive's order (front/read_order.h;
// a folder's in the order of its paths), within the memory budget, and runs
// the program's work on it with its own buffers. The reads that reach the
// device go one at a time in the order the archives were taken (the work
// waits for its turn), so that a drive's head streams along the disc however
// many workers run side by side; an archive whose pages are in memory takes
// no turn. The main thread waits for the archives in the batch's order and
// releases each once it is done with it; when every worker waits for a file
// and the archive it waits for is not taken, it runs that one itself.
//
// Reading ahead (-j 1), the main thread walks the archives itself and one
// worker reads the next ones' heads ahead of it (archive/load.h:
// read_head()), each into buffers of its own that go with the archive to
// the main thread and come back when it releases the archive.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/load.h"
#include "front/read_order.h"

// What one worker reuses from one archive to the next: fresh buffers would
// cost as much in page faults as reading the bytes.
struct WorkerBuffers {
  ArchiveBuffer archive;
  std::vector<uint8_t> file;  // a picture file read back, grown to the largest
};

// What the archives in flight may hold at once: descriptors of files being
// made, and bytes of the archives' read limits.
struct PoolBudget {
  size_t files = 0;
  uint64_t memory = 0;
  static PoolBudget of_host();
};

class ArchivePool {
 public:
  // work(pool, i, turn, buffers) runs archive i on a worker; turn is its
  // turn to read from the device.
  using Work = std::function<void(ArchivePool& pool, size_t i, DeviceTurn& turn, WorkerBuffers& buffers)>;
  // Walk: the workers run the whole work of each archive, and what it leaves
  // for the main thread is written already (pictures in files). WalkHolding:
  // the same, but what the work leaves is held in memory until the main
  // thread is done with it, so the workers stay within two archives each of
  // the first it has not released. ReadAhead: they read ahead for the main
  // thread, which walks the archive in the buffers the work left
  // (buffers_of()); those buffers and the archive's share of the memory
  // budget are held until the archive is released.
  enum class Role { Walk, WalkHolding, ReadAhead };

  // The archives of the batch, in its order; threads start at once.
  ArchivePool(const std::vector<const ArchiveRef*>& archives, unsigned workers, Work work, Role role = Role::Walk,
              PoolBudget budget = PoolBudget::of_host());
  ~ArchivePool();
  ArchivePool(const ArchivePool&) = delete;
  ArchivePool& operator=(const ArchivePool&) = delete;

  // The threads that started, and why no more did.
  size_t started() const { return threads_.size(); }
  const std::string& start_failure() const { return start_failure_; }

  // Blocks until archive i is done: the first the main thread has not
  // released.
  void wait_for(size_t i);
  // The main thread is done with archive i: its files go, and workers may
  // run that much further ahead.
  void release(size_t i);
  // Before archive i makes a file: the files open stay within the
  // descriptors' budget, except for the archive the main thread waits for,
  // which must go on. False when the pool stops meanwhile.
  bool wait_for_file(size_t i);

  // "cannot start worker threads (...)": the line on standard error when
  // fewer threads started than asked for; empty when all did.
  std::string shortfall(unsigned wanted) const;

  // Reading ahead: the buffers archive i's work left, once wait_for(i) has
  // returned and until release(i).
  WorkerBuffers& buffers_of(size_t i) { return *held_[i]; }
  // How many archives were taken, and whether every worker waits for one it
  // may take (or has left): then no more are taken until something changes.
  size_t taken() const;
  bool workers_idle() const;

 private:
  class ReadTurn;
  bool may_take(size_t i) const;
  bool taker_may_go() const;
  size_t waiting_in_reach() const;
  std::optional<size_t> next_to_take() const;
  void take(size_t i);
  void let_go(size_t i);
  bool stuck_without(size_t i) const;
  void run_here(size_t i, std::unique_lock<std::mutex>& lock);
  void run_worker();

  const std::vector<const ArchiveRef*> archives_;
  Work work_;
  const bool reads_ahead_;
  ReadOrder order_;  // under mutex_
  const size_t window_;
  const size_t file_limit_;
  const uint64_t memory_budget_;
  mutable std::mutex mutex_;
  // Who waits for what: workers to take an archive, the main thread for an
  // archive, workers for their turn to read and for a file.
  std::condition_variable may_take_, job_done_, read_turn_, may_make_file_;
  std::vector<bool> done_;
  std::vector<size_t> files_;  // of each archive, open
  // Archives released by the main thread (all done), holding their share
  // of the memory, done; workers waiting to take one or gone.
  size_t released_ = 0, holding_ = 0, finished_ = 0, files_open_ = 0, idle_ = 0, file_waiters_ = 0;
  uint64_t memory_busy_ = 0;
  // Reading ahead: each archive's buffers from its work to its release, and
  // those free for the next.
  std::vector<std::unique_ptr<WorkerBuffers>> held_, spare_;
  bool stopping_ = false;
  // Tickets in the order the archives were taken, the first whose read is
  // not done (whose turn it is), and which are done.
  uint64_t tickets_ = 0, reading_ = 0;
  std::vector<bool> read_done_;
  size_t turn_waiters_ = 0;
  std::string start_failure_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};
