#include "front/pool.h"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <system_error>

#include "host/host.h"

namespace {

// Where the archives lie on the disc. A drive that cannot tell (a folder)
// is taken to hold its files in the order of their paths, each component
// compared as bytes: the order in which a mastering tool lays out a disc's
// files, and so a mounted disc's.
std::vector<std::optional<uint64_t>> places_of(const std::vector<const ArchiveRef*>& archives) {
  std::vector<std::optional<uint64_t>> places;
  for (const ArchiveRef* a : archives) places.push_back(a->drive->disc_position(a->path));
  if (std::any_of(places.begin(), places.end(), [](const auto& p) { return p.has_value(); })) return places;
  std::vector<size_t> by_path(archives.size());
  std::iota(by_path.begin(), by_path.end(), size_t{0});
  std::stable_sort(by_path.begin(), by_path.end(),
                   [&](size_t a, size_t b) { return archives[a]->path < archives[b]->path; });
  for (size_t rank = 0; rank < by_path.size(); ++rank) places[by_path[rank]] = rank;
  return places;
}

// Reading ahead for the main thread, or holding what they made for it, the
// workers stay two archives each ahead of it. Walking, they may take any
// archive of the batch, so that they follow the disc where the batch's order
// jumps about on it (the folder passes before the folders below them): what
// waits for the main thread are pictures in files, within the descriptors'
// budget.
size_t window_of(ArchivePool::Role role, unsigned workers, size_t archives) {
  return role == ArchivePool::Role::Walk ? std::max(archives, size_t{1}) : 2 * size_t{std::max(workers, 1u)};
}

}  // namespace

// The turn to read from the device of the archive taken with a ticket: it
// comes once every archive taken before has been read or found in memory.
// An archive found in memory is read at once, beside the reader whose turn
// it is: from the page cache reads cost nothing to each other.
class ArchivePool::ReadTurn : public DeviceTurn {
 public:
  ReadTurn(ArchivePool& pool, uint64_t ticket) : pool_(pool), ticket_(ticket) {}
  ~ReadTurn() override { done(); }
  void wait() override {
    std::unique_lock lock(pool_.mutex_);
    ++pool_.turn_waiters_;
    pool_.read_turn_.wait(lock, [&] { return pool_.reading_ == ticket_; });
    --pool_.turn_waiters_;
  }
  // Done with the device: the turn goes to the next ticket not yet done.
  void done() override {
    if (passed_) return;
    passed_ = true;
    const int kept_errno = errno;
    bool waited_for = false;
    {
      const std::lock_guard lock(pool_.mutex_);
      pool_.read_done_[ticket_] = true;
      while (pool_.reading_ < pool_.read_done_.size() && pool_.read_done_[pool_.reading_]) ++pool_.reading_;
      waited_for = pool_.turn_waiters_ > 0;
    }
    // From the page cache nobody waits for a turn: no worker is woken.
    if (waited_for) pool_.read_turn_.notify_all();
    errno = kept_errno;
  }

 private:
  ArchivePool& pool_;
  const uint64_t ticket_;
  bool passed_ = false;
};

PoolBudget PoolBudget::of_host() { return {host_descriptor_budget(), host_memory_budget()}; }

ArchivePool::ArchivePool(const std::vector<const ArchiveRef*>& archives, unsigned workers, Work work, Role role,
                         PoolBudget budget)
    : archives_(archives),
      work_(std::move(work)),
      reads_ahead_(role == Role::ReadAhead),
      order_(places_of(archives)),
      window_(window_of(role, workers, archives.size())),
      file_limit_(budget.files),
      memory_budget_(budget.memory),
      done_(archives.size()),
      files_(archives.size()),
      held_(reads_ahead_ ? archives.size() : 0),
      read_done_(archives.size()) {
  host_before_threads();
  try {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run_worker(); });
  } catch (const std::system_error& e) {
    start_failure_ = e.what();
  }
}

ArchivePool::~ArchivePool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;  // a worker still waiting for a file gives up
  }
  may_take_.notify_all();
  may_make_file_.notify_all();
}

std::string ArchivePool::shortfall(unsigned wanted) const {
  if (started() >= wanted) return {};
  if (started() == 0) return "cannot start worker threads (" + start_failure_ + "): the batch runs on the main thread";
  return "cannot start more than " + std::to_string(started()) + " of " + std::to_string(wanted) + " worker threads (" +
         start_failure_ + "): the batch runs on " + std::to_string(started());
}

void ArchivePool::wait_for(size_t i) {
  std::unique_lock lock(mutex_);
  // While this thread waits, no archive in reach waits for a worker.
  if (!done_[i] && taker_may_go()) may_take_.notify_one();
  job_done_.wait(lock, [&] { return done_[i] || stuck_without(i); });
  if (!done_[i]) run_here(i, lock);
}

// Every worker waits for a file while archive i, the one whose files may
// always be made, is not taken: none of them can go on until it is done.
bool ArchivePool::stuck_without(size_t i) const {
  return !threads_.empty() && file_waiters_ == threads_.size() && !order_.taken(i);
}

// Runs archive i on this thread, as a worker would.
void ArchivePool::run_here(size_t i, std::unique_lock<std::mutex>& lock) {
  const uint64_t ticket = tickets_;
  take(i);
  lock.unlock();
  {
    WorkerBuffers buffers;
    ReadTurn turn(*this, ticket);
    work_(*this, i, turn, buffers);
  }
  lock.lock();
  done_[i] = true;
  ++finished_;
  let_go(i);
}

void ArchivePool::release(size_t i) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    files_open_ -= files_[i];
    files_[i] = 0;
    released_ = i + 1;
    if (reads_ahead_) let_go(i);
    // Reading ahead, the one worker goes on as soon as it may: the main
    // thread would otherwise wait for a read that could have been done.
    wake = taker_may_go() && (reads_ahead_ || waiting_in_reach() > finished_ - released_);
  }
  if (wake) may_take_.notify_one();
  may_make_file_.notify_all();
}

bool ArchivePool::wait_for_file(size_t i) {
  std::unique_lock lock(mutex_);
  const auto may_make = [&] { return files_open_ < file_limit_ || i == released_; };
  if (!may_make()) {
    ++file_waiters_;
    job_done_.notify_one();  // the main thread may have to run its archive itself
    may_make_file_.wait(lock, [&] { return may_make() || stopping_; });
    --file_waiters_;
  }
  if (!may_make()) return false;
  ++files_open_;
  ++files_[i];
  return true;
}

// Workers stay within their window of the main thread and take an archive
// only while those in flight stay within the memory budget (one always
// may): at most what the loader reads of each.
bool ArchivePool::may_take(size_t i) const {
  return i < released_ + window_ && (holding_ == 0 || memory_busy_ + archives_[i]->read_limit <= memory_budget_);
}

size_t ArchivePool::taken() const {
  const std::lock_guard lock(mutex_);
  return tickets_;
}

bool ArchivePool::workers_idle() const {
  const std::lock_guard lock(mutex_);
  return idle_ == threads_.size();
}

void ArchivePool::take(size_t i) {
  order_.take(i);
  ++tickets_;
  ++holding_;
  memory_busy_ += archives_[i]->read_limit;
}

void ArchivePool::let_go(size_t i) {
  --holding_;
  memory_busy_ -= archives_[i]->read_limit;
  if (reads_ahead_) spare_.push_back(std::move(held_[i]));
}

// Under the lock, after a change that may let a worker take an archive or
// leave: whether one should. Then one waiting worker is woken, and it wakes
// the next in turn if there is more (run_worker()); a worker done with an
// archive takes the next itself. Waking a thread costs more than a small
// archive takes: a release, which brings one more archive in reach, wakes a
// worker only while fewer archives are done ahead of the main thread than
// wait to be taken (at once when the workers are behind, once in half a
// window when they are ahead), and so does the main thread when it goes to
// wait itself (wait_for()).
bool ArchivePool::taker_may_go() const { return stopping_ || order_.all_taken() || next_to_take(); }

// The archives in reach not taken yet: every archive taken was in reach.
size_t ArchivePool::waiting_in_reach() const { return std::min(released_ + window_, archives_.size()) - tickets_; }

// The archive the workers should take next, when they may.
std::optional<size_t> ArchivePool::next_to_take() const {
  const std::optional<size_t> i = order_.next(released_ + window_);
  return i && may_take(*i) ? i : std::nullopt;
}

void ArchivePool::run_worker() {
  WorkerBuffers own;  // this worker's, for every archive it walks
  for (;;) {
    std::optional<size_t> i;
    uint64_t ticket = 0;
    bool wake = false;
    std::unique_ptr<WorkerBuffers> lent;  // reading ahead: the archive's own
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      may_take_.wait(lock, [&] { return stopping_ || order_.all_taken() || (i = next_to_take()).has_value(); });
      if (i) {
        --idle_;  // a worker that leaves stays idle
        ticket = tickets_;
        take(*i);
        if (reads_ahead_ && !spare_.empty()) {
          lent = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      wake = taker_may_go();  // the next archive, or the next worker to leave
    }
    if (wake) may_take_.notify_one();
    if (!i) return;
    if (reads_ahead_ && !lent) lent = std::make_unique<WorkerBuffers>();
    {
      ReadTurn turn(*this, ticket);
      work_(*this, *i, turn, lent ? *lent : own);
    }
    bool awaited = false;
    {
      const std::lock_guard lock(mutex_);
      done_[*i] = true;
      ++finished_;
      if (reads_ahead_)
        held_[*i] = std::move(lent);
      else
        let_go(*i);
      awaited = *i == released_;  // the main thread waits for this one
    }
    // The memory it frees may let others take more: this worker takes
    // first, then wakes the next (above).
    if (awaited) job_done_.notify_one();
  }
}
