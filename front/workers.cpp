// The batch on a pool of workers. The main thread lists the folders in the
// batch's order; each worker takes the next archive, loads and walks it, and
// writes its pictures into temporary files, recording what it prints. The
// main thread then takes the archives in order: it prints each record and,
// at each picture's place in it, renames the picture into its final name.
// Standard output, the exit status and the files are those of a run on one
// thread.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "front/front.h"
#include "host/host.h"

namespace {

// One archive of the batch and what its worker made of it.
struct Job {
  Job(ArchiveRef a, bool folder) : archive(std::move(a)), folder_pass(folder) {}
  ArchiveRef archive;
  bool folder_pass;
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
      job.result = dec_svr(job.archive, *job.sink, buffer);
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

// A folder pattern that matched nothing, or the first of its archives.
struct PatternResult {
  bool found;
  size_t first_job;
};

}  // namespace

int run_batch_on_workers(const Batch& batch, const OutputSettings& settings, unsigned workers) {
  // The four folder searches, in order, then the fixed archives.
  std::vector<Job> jobs;
  std::vector<PatternResult> patterns;
  for (const std::string& pattern : folder_patterns()) {
    std::vector<ArchiveRef> archives;
    const bool found = list_folder_pass(batch, pattern, archives);
    patterns.push_back({found, jobs.size()});
    for (ArchiveRef& a : archives) jobs.emplace_back(std::move(a), true);
  }
  const size_t fixed_from = jobs.size();
  for (ArchiveRef& a : fixed_archives(batch)) jobs.emplace_back(std::move(a), false);

  int status = 0;
  Pool pool(jobs, settings, workers);
  size_t next = 0;
  const auto finish_job = [&](size_t i) {
    Job& job = pool.wait_for(i);
    bool all_finished = true;
    job.record.replay([&](size_t mark) {
      const bool ok = finish_picture(job.sink->pending()[mark], settings) == kOk;
      if (ok) ++batch.tally.pictures;
      all_finished = ok;
      return ok;
    });
    report_archive(batch, job.archive, job.folder_pass, all_finished ? job.result : kReported);
    pool.release(i);
  };
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (!patterns[p].found) status |= report_missing_pattern(batch);
    const size_t end = p + 1 < patterns.size() ? patterns[p + 1].first_job : fixed_from;
    for (; next < end; ++next) finish_job(next);
  }
  for (; next < jobs.size(); ++next) finish_job(next);
  return status;
}
