// The batch plan on a pool of workers. Each worker takes the next archive of
// the plan, loads and walks it, and writes its pictures into temporary
// files, recording what it prints. The main thread takes the steps in order:
// it prints each record and, at each picture's place in it, renames the
// picture into its final name. Standard output, the exit status and the
// files are those of a run on one thread.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "front/front.h"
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
  Pool(std::vector<Job>& jobs, const OutputSettings& settings, unsigned workers)
      : jobs_(jobs), settings_(settings), window_(2 * size_t{workers}) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      next_ = jobs_.size();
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
      size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        // Workers stay within a window of the main thread, so that the
        // pictures waiting for their turn stay few.
        changed_.wait(lock, [&] { return next_ >= jobs_.size() || next_ < released_ + window_; });
        if (next_ >= jobs_.size()) return;
        i = next_++;
      }
      Job& job = jobs_[i];
      job.sink = std::make_unique<DeferredSink>(settings_);
      con_record(&job.record);
      job.result = dec_svr(job.step.archive, *job.sink, buffer);
      con_record(nullptr);
      {
        const std::lock_guard lock(mutex_);
        job.done = true;
      }
      changed_.notify_all();
    }
  }

  std::vector<Job>& jobs_;
  const OutputSettings& settings_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0, released_ = 0;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

int run_plan_on_workers(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings, unsigned workers) {
  std::vector<Job> jobs;
  for (const PlanStep& step : plan)
    if (step.kind != PlanStep::Kind::MissingPattern) jobs.emplace_back(step);

  int status = 0;
  Pool pool(jobs, settings, workers);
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
