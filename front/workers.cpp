// The batch plan on a pool of workers. Each worker takes the next archive in
// the drive's order (front/read_order.h), reads it when its turn to read
// comes, walks it, and writes its pictures into temporary files, recording
// what it prints. The reads that reach the device go one at a time in the
// order the archives were taken, so that a drive's head streams along the
// disc however many workers walk side by side; an archive whose pages are
// in memory takes no turn. The main thread takes the steps in order:
// it prints each record and, at each picture's place in it, renames the
// picture into its final name. Standard output, the exit status and the
// files are those of a run on one thread, also when descriptors, memory or
// threads run short: from an archive whose worker ran short on, before
// anything of it is printed, the batch runs on the main thread alone.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "front/front.h"
#include "front/read_order.h"
#include "host/host.h"

namespace {

// One archive of the plan and what its worker made of it.
struct Job {
  explicit Job(const PlanStep& s) : step(s) {}
  const PlanStep& step;
  ConsoleRecord record;
  std::unique_ptr<DeferredSink> sink;
  int result = kOk;
  bool short_of_resources = false;
  size_t files = 0;                  // picture files it holds open
  std::vector<std::string> reasons;  // the English lines of its messages on the worker
  bool done = false;
};

// True when the walk or a picture failed for want of memory or descriptors.
bool pictures_ran_short(DeferredSink& sink) {
  if (sink.ran_out_of_memory) return true;
  for (const PendingPicture& p : sink.pending())
    if (p.result == kNoMemory || (p.result == kWriteFailed && host_is_shortage(p.reason))) return true;
  return false;
}

// The memory an archive may take while it is worked on: at most what the
// loader reads of it.
uint64_t memory_of(const Job& job) { return job.step.archive.read_limit; }

class Pool {
 public:
  Pool(std::vector<Job>& jobs, ReadOrder order, const OutputSettings& settings, unsigned workers)
      : jobs_(jobs),
        order_(std::move(order)),
        settings_(settings),
        window_(2 * size_t{workers}),
        file_limit_(host_descriptor_budget()),
        memory_budget_(host_memory_budget()),
        read_done_(jobs.size()) {
    host_before_threads();
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      start_failure_ = e.what();
    }
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;  // a worker still waiting for a picture file gives up
    }
    may_take_.notify_all();
    may_make_file_.notify_all();
  }

  size_t started() const { return threads_.size(); }
  const std::string& start_failure() const { return start_failure_; }

  // Job i, once done: the first job the main thread has not released.
  Job& wait_for(size_t i) {
    std::unique_lock lock(mutex_);
    // While this thread waits, no archive in reach waits for a worker.
    if (!jobs_[i].done && taker_may_go()) may_take_.notify_one();
    job_done_.wait(lock, [&] { return jobs_[i].done; });
    return jobs_[i];
  }
  // The main thread is done with job i: its memory and files go, and
  // workers may run that much further ahead.
  void release(size_t i) {
    jobs_[i].record = {};
    jobs_[i].sink.reset();
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      files_open_ -= jobs_[i].files;
      jobs_[i].files = 0;
      released_ = i + 1;
      wake = taker_may_go() && waiting_in_reach() > finished_ - released_;
    }
    if (wake) may_take_.notify_one();
    may_make_file_.notify_all();
  }

 private:
  // Workers stay within a window of the main thread, so that the pictures
  // waiting for their turn stay few, and take an archive only while those in
  // flight stay within the memory budget (one always may).
  bool may_take(size_t i) const {
    return i < released_ + window_ && (running_ == 0 || memory_busy_ + memory_of(jobs_[i]) <= memory_budget_);
  }

  // Under the lock, after a change that may let a worker take an archive
  // or leave: whether one should. Then one waiting worker is woken, and it
  // wakes the next in turn if there is more (work()); a worker done with an
  // archive takes the next itself. Waking a thread costs more than a small
  // archive takes: a release, which brings one more archive in reach, wakes
  // a worker only while fewer archives are done ahead of the main thread
  // than wait to be taken (at once when the workers are behind, once in
  // half a window when they are ahead), and so does the main thread when it
  // goes to wait itself (wait_for()).
  bool taker_may_go() const { return stopping_ || order_.all_taken() || next_to_take(); }
  // The archives in reach not taken yet: every archive taken was in reach.
  size_t waiting_in_reach() const { return std::min(released_ + window_, jobs_.size()) - tickets_; }

  // Before job i makes a picture file: the files open stay within the
  // descriptors' budget, except for the archive that the main thread waits
  // for, which must go on. False when the pool stops meanwhile.
  bool wait_for_file(size_t i) {
    std::unique_lock lock(mutex_);
    const auto may_make = [&] { return files_open_ < file_limit_ || i == released_; };
    may_make_file_.wait(lock, [&] { return may_make() || stopping_; });
    if (!may_make()) {
      jobs_[i].short_of_resources = true;
      return false;
    }
    ++files_open_;
    ++jobs_[i].files;
    return true;
  }

  void work() {
    ArchiveBuffer buffer;  // this worker's, for every archive it takes
    for (;;) {
      std::optional<size_t> i;
      uint64_t ticket = 0;
      bool wake = false;
      {
        std::unique_lock lock(mutex_);
        may_take_.wait(lock, [&] { return stopping_ || order_.all_taken() || (i = next_to_take()).has_value(); });
        if (i) {
          order_.take(*i);
          ticket = tickets_++;
          ++running_;
          memory_busy_ += memory_of(jobs_[*i]);
        }
        wake = taker_may_go();  // the next archive, or the next worker to leave
      }
      if (wake) may_take_.notify_one();
      if (!i) return;
      run(jobs_[*i], *i, ticket, buffer);
      bool awaited = false;
      {
        const std::lock_guard lock(mutex_);
        jobs_[*i].done = true;
        ++finished_;
        --running_;
        memory_busy_ -= memory_of(jobs_[*i]);
        awaited = *i == released_;  // the main thread waits for this one
      }
      // The memory it frees may let others take more: this worker takes
      // first, then wakes the next (above).
      if (awaited) job_done_.notify_one();
    }
  }

  // The archive the workers should take next, when they may.
  std::optional<size_t> next_to_take() const {
    const std::optional<size_t> i = order_.next(released_ + window_);
    return i && may_take(*i) ? i : std::nullopt;
  }

  // The turn to read from the device of the archive taken with a ticket: it
  // comes once every archive taken before has been read or found in memory.
  // An archive found in memory is read at once, beside the reader whose turn
  // it is: from the page cache reads cost nothing to each other.
  class ReadTurn : public DeviceTurn {
   public:
    ReadTurn(Pool& pool, uint64_t ticket) : pool_(pool), ticket_(ticket) {}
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
    Pool& pool_;
    const uint64_t ticket_;
    bool passed_ = false;
  };

  void run(Job& job, size_t i, uint64_t ticket, ArchiveBuffer& buffer) {
    con_record(&job.record);
    ReadTurn turn(*this, ticket);
    try {
      job.sink = std::make_unique<DeferredSink>(settings_);
      job.sink->before_file = [this, i] { return wait_for_file(i); };
      errno = 0;
      job.result = dec_svr(job.step.archive, *job.sink, buffer, &turn);
      const bool out_of_descriptors = errno == EMFILE || errno == ENFILE;
      job.reasons = std::exchange(report_reasons(), {});
      job.short_of_resources = job.short_of_resources || job.result == kNoMemory ||
                               (job.result != kOk && out_of_descriptors) || pictures_ran_short(*job.sink);
    } catch (const std::bad_alloc&) {
      job.short_of_resources = true;
    }
    con_record(nullptr);
  }

  std::vector<Job>& jobs_;
  ReadOrder order_;  // under mutex_
  const OutputSettings& settings_;
  const size_t window_;
  const size_t file_limit_;
  const uint64_t memory_budget_;
  std::mutex mutex_;
  // Who waits for what: workers to take an archive, the main thread for a
  // job, workers for their turn to read and for a picture file.
  std::condition_variable may_take_, job_done_, read_turn_, may_make_file_;
  // Jobs released by the main thread (all done), running and done.
  size_t released_ = 0, running_ = 0, finished_ = 0, files_open_ = 0;
  uint64_t memory_busy_ = 0;
  bool stopping_ = false;
  // Tickets in the order the archives were taken, the first whose read is
  // not done (whose turn it is), and which are done.
  uint64_t tickets_ = 0, reading_ = 0;
  std::vector<bool> read_done_;
  size_t turn_waiters_ = 0;
  std::string start_failure_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// The steps on this thread alone, as with one worker.
int run_inline(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings) {
  PictureFileSink sink(settings);
  const int status = run_plan_inline(batch, plan, sink);
  batch.tally.pictures += sink.kept();
  return status;
}

void note_threads(size_t started, unsigned wanted, const std::string& why) {
  if (started == 0) {
    con_error("cannot start worker threads (" + why + "): the batch runs on the main thread");
    return;
  }
  con_error("cannot start more than " + std::to_string(started) + " of " + std::to_string(wanted) +
            " worker threads (" + why + "): the batch runs on " + std::to_string(started));
}

}  // namespace

int run_plan_on_workers(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings, unsigned workers) {
  std::vector<Job> jobs;
  std::vector<std::optional<uint64_t>> places;
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::MissingPattern) continue;
    jobs.emplace_back(step);
    places.push_back(step.archive.drive->disc_position(step.archive.path));
  }

  auto pool = std::make_unique<Pool>(jobs, ReadOrder(places), settings, workers);
  if (pool->started() < workers) note_threads(pool->started(), workers, pool->start_failure());
  if (pool->started() == 0) return run_inline(batch, plan, settings);

  int status = 0;
  size_t next = 0;
  for (auto step = plan.begin(); step != plan.end(); ++step) {
    if (step->kind == PlanStep::Kind::MissingPattern) {
      status |= report_missing_pattern(batch, *step);
      continue;
    }
    Job& job = pool->wait_for(next);
    if (job.short_of_resources) {
      // From this archive on the batch runs alone on this thread, as on one
      // worker: the workers, their memory and their files go first.
      pool.reset();
      return status | run_inline(batch, BatchPlan(step, plan.end()), settings);
    }
    report_reasons() = std::move(job.reasons);
    bool all_finished = true;
    job.record.replay([&](size_t mark) {
      PendingPicture& pending = job.sink->pending()[mark];
      const bool ok = finish_picture(pending, settings) == kOk;
      if (ok && !pending.dropped && !pending.kept) ++batch.tally.pictures;
      all_finished = ok;
      return ok;
    });
    report_archive(batch, *step, all_finished ? job.result : kReported);
    pool->release(next++);
  }
  return status;
}
