// The extractor's batch on the pool of workers (front/pool.h). Each worker
// reads its archive when its turn to read comes, walks it, and writes its
// pictures into temporary files, recording what it prints. The main thread
// takes the steps in order:
// it prints each record and, at each picture's place in it, renames the
// picture into its final name. Standard output, the exit status and the
// files are those of a run on one thread, also when descriptors, memory or
// threads run short: from an archive whose worker ran short on, before
// anything of it is printed, the batch runs on the main thread alone.
// On one thread (-j 1) the pool's one worker only reads ahead.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "front/front.h"
#include "front/pool.h"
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
  std::vector<std::string> reasons;  // the English lines of its messages on the worker
};

// True when the walk or a picture failed for want of memory or descriptors.
bool pictures_ran_short(DeferredSink& sink) {
  if (sink.ran_out_of_memory) return true;
  for (const PendingPicture& p : sink.pending())
    if (p.result == kNoMemory || (p.result == kWriteFailed && host_is_shortage(p.reason))) return true;
  return false;
}

// Walks the job's archive on a worker into temporary files, recording what
// it prints.
void run_job(ArchivePool& pool, Job& job, size_t i, DeviceTurn& turn, ArchiveBuffer& buffer,
             const OutputSettings& settings) {
  con_record(&job.record);
  try {
    job.sink = std::make_unique<DeferredSink>(settings);
    job.sink->before_file = [&pool, &job, i] {
      if (pool.wait_for_file(i)) return true;
      job.short_of_resources = true;
      return false;
    };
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

// The steps on this thread alone, as with one worker.
int run_inline(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings) {
  PictureFileSink sink(settings);
  const int status = run_plan_inline(batch, plan, sink);
  batch.tally.pictures += sink.kept();
  return status;
}

}  // namespace

namespace {

// The worker that reads ahead the archives of the steps from `from` on,
// their heads landing in `heads`; null when it cannot start.
std::unique_ptr<ArchivePool> start_reading_ahead(BatchPlan::const_iterator from, BatchPlan::const_iterator end,
                                                 std::vector<const ArchiveRef*>& archives,
                                                 std::vector<ArchiveHead>& heads) {
  for (auto step = from; step != end; ++step)
    if (step->kind != PlanStep::Kind::MissingPattern) archives.push_back(&step->archive);
  if (archives.empty()) return nullptr;
  heads.resize(archives.size());
  auto pool = std::make_unique<ArchivePool>(
      archives, 1,
      [&archives, &heads](ArchivePool&, size_t i, DeviceTurn&, WorkerBuffers& buffers) {
        heads[i] = read_head(*archives[i], buffers.archive);
      },
      ArchivePool::Role::ReadAhead);
  // Without the worker the reads take their turn with the walk, and nothing
  // is said: one thread is what -j 1 asked for.
  return pool->started() > 0 ? std::move(pool) : nullptr;
}

}  // namespace

// From the page cache a worker reading ahead would only cost its wake-ups:
// it starts at the first archive whose head the system does not hold, and
// reads ahead from the next one on.
int run_plan_reading_ahead(const Batch& batch, const BatchPlan& plan, PictureSink& sink) {
  ArchiveBuffer buffer;  // this thread's, until the worker starts
  std::vector<const ArchiveRef*> archives;
  std::vector<ArchiveHead> heads;
  std::unique_ptr<ArchivePool> pool;  // goes before what it reads into
  bool started = false;
  size_t next = 0;
  int status = 0;
  for (auto step = plan.begin(); step != plan.end(); ++step) {
    if (step->kind == PlanStep::Kind::MissingPattern) {
      status |= report_missing_pattern(batch, *step);
      continue;
    }
    if (pool) {
      pool->wait_for(next);
      report_archive(batch, *step,
                     dec_svr(step->archive, sink, pool->buffers_of(next).archive, std::move(heads[next])));
      pool->release(next++);
      continue;
    }
    ArchiveHead head = read_head(step->archive, buffer);
    if (!started && head.file && !head.in_memory) {
      started = true;
      pool = start_reading_ahead(std::next(step), plan.end(), archives, heads);
    }
    report_archive(batch, *step, dec_svr(step->archive, sink, buffer, std::move(head)));
    if (pool) buffer.trim(0);  // the worker's buffers serve from here on
  }
  return status;
}

int run_plan_on_workers(const Batch& batch, const BatchPlan& plan, const OutputSettings& settings, unsigned workers) {
  std::vector<Job> jobs;
  std::vector<const ArchiveRef*> archives;
  for (const PlanStep& step : plan) {
    if (step.kind == PlanStep::Kind::MissingPattern) continue;
    jobs.emplace_back(step);
  }
  for (const Job& job : jobs) archives.push_back(&job.step.archive);

  auto pool = std::make_unique<ArchivePool>(archives, workers,
                                            [&](ArchivePool& p, size_t i, DeviceTurn& turn, WorkerBuffers& buffers) {
                                              run_job(p, jobs[i], i, turn, buffers.archive, settings);
                                            });
  if (const std::string line = pool->shortfall(workers); !line.empty()) con_error(line);
  if (pool->started() == 0) return run_inline(batch, plan, settings);

  int status = 0;
  size_t next = 0;
  for (auto step = plan.begin(); step != plan.end(); ++step) {
    if (step->kind == PlanStep::Kind::MissingPattern) {
      status |= report_missing_pattern(batch, *step);
      continue;
    }
    pool->wait_for(next);
    Job& job = jobs[next];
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
    job.record = {};
    job.sink.reset();
    pool->release(next++);
  }
  return status;
}
