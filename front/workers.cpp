// The batch plan on a pool of workers. Each worker takes the next archive in
// the drive's order (front/read_order.h), reads it when its turn to read
// comes, walks it, and writes its pictures into temporary files, recording
// what it prints. The reads go one at a time in the order the archives were
// taken, so that a drive's head streams along the disc however many
// workers walk side by side. The main thread takes the steps in order:
// it prints each record and, at each picture's place in it, renames the
// picture into its final name. Standard output, the exit status and the
// files are those of a run on one thread.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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
  bool done = false;
};

class Pool {
 public:
  Pool(std::vector<Job>& jobs, ReadOrder order, const OutputSettings& settings, unsigned workers)
      : jobs_(jobs), order_(std::move(order)), settings_(settings), window_(2 * size_t{workers}) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

  Job& wait_for(size_t i) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_[i].done; });
    return jobs_[i];
  }
  // The main thread is done with job i: its memory goes, and workers may
  // run that much further ahead.
  void release(size_t i) {
    jobs_[i].record = {};
    jobs_[i].sink.reset();
    {
      const std::lock_guard lock(mutex_);
      released_ = i + 1;
    }
    changed_.notify_all();
  }

 private:
  void work() {
    ArchiveBuffer buffer;  // this worker's, for every archive it takes
    for (;;) {
      std::optional<size_t> i;
      uint64_t ticket = 0;
      {
        std::unique_lock lock(mutex_);
        // Workers stay within a window of the main thread, so that the
        // pictures waiting for their turn stay few.
        changed_.wait(lock, [&] { return stopping_ || order_.all_taken() || (i = order_.take(released_ + window_)).has_value(); });
        if (!i) return;
        ticket = tickets_++;
      }
      Job& job = jobs_[*i];
      job.sink = std::make_unique<DeferredSink>(settings_);
      con_record(&job.record);
      ReadArchive read;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reading_ == ticket; });
      }
      job.result = read_archive(job.step.archive, buffer, read);
      {
        const std::lock_guard lock(mutex_);
        ++reading_;
      }
      changed_.notify_all();
      if (job.result == kOk) job.result = walk_read_archive(job.step.archive, read, *job.sink);
      con_record(nullptr);
      {
        const std::lock_guard lock(mutex_);
        job.done = true;
      }
      changed_.notify_all();
    }
  }

  std::vector<Job>& jobs_;
  ReadOrder order_;  // under mutex_
  const OutputSettings& settings_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t released_ = 0;
  bool stopping_ = false;
  // Tickets in the order the archives were taken; the one whose read may go.
  uint64_t tickets_ = 0, reading_ = 0;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

int run_plan_on_workers(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings, unsigned workers) {
  std::vector<Job> jobs;
  std::vector<std::optional<uint64_t>> places;
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::MissingPattern) continue;
    jobs.emplace_back(step);
    places.push_back(step.archive.drive->disc_position(step.archive.path));
  }

  int status = 0;
  Pool pool(jobs, ReadOrder(places), settings, workers);
  size_t next = 0;
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::MissingPattern) {
      status |= report_missing_pattern(batch);
      continue;
    }
    Job& job = pool.wait_for(next);
    bool all_finished = true;
    job.record.replay([&](size_t mark) {
      const bool ok = finish_picture(job.sink->pending()[mark], settings) == kOk;
      if (ok) ++batch.tally.pictures;
      all_finished = ok;
      return ok;
    });
    report_archive(batch, step, all_finished ? job.result : kReported);
    pool.release(next++);
  }
  return status;
}
