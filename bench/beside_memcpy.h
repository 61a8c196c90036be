// What the benchmarks share: a step timed beside a memcpy of the same number
// of bytes in the same run, and a scratch folder mapped as a drive.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

// Page-aligned bytes for the memcpy beside each step. Both ends of the copy
// sit at the same offset in their pages: some memcpy implementations run
// several times slower when the destination is a few bytes ahead of the
// source modulo the page size, and the yardstick should be memcpy at its best.
class CopyBuffers {
 public:
  explicit CopyBuffers(uint64_t bytes) : bytes_(bytes), from_(allocate()), to_(allocate()) {
    std::memset(from_.get(), 0x5A, bytes_);
    std::memset(to_.get(), 0, bytes_);
  }
  void copy() {
    std::memcpy(to_.get(), from_.get(), bytes_);
    benchmark::ClobberMemory();
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> allocate() const {
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes_ + 4095) / 4096 * 4096));
    if (!p) throw std::bad_alloc();
    return std::unique_ptr<uint8_t, Free>(p);
  }
  uint64_t bytes_;
  std::unique_ptr<uint8_t, Free> from_, to_;
};

struct NothingToPrepare {
  void operator()() const {}
};

// Runs `step` in every iteration and right after it a memcpy of `bytes`
// bytes, `repeat` times each, so that very short steps stay well above the
// clock's resolution; `prepare` runs before each iteration, untimed. The
// benchmark's time is that of the step alone (register it with
// UseManualTime()); bytes_per_second is the step's speed, memcpy_B/s
// memcpy's speed and x_memcpy the step's time over memcpy's. Both run on the
// same core within microseconds of each other, so the ratio holds while
// other work slows the machine down.
template <class Step, class Prepare = NothingToPrepare>
void time_beside_memcpy(benchmark::State& state, uint64_t bytes, Step step, int repeat = 1,
                        Prepare prepare = Prepare()) {
  using Clock = std::chrono::steady_clock;
  CopyBuffers buffers(bytes);
  double step_seconds = 0, copy_seconds = 0;
  for (auto _ : state) {
    prepare();
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) step();
    const auto stepped = Clock::now();
    for (int i = 0; i < repeat; ++i) buffers.copy();
    const auto copied = Clock::now();
    const double s = std::chrono::duration<double>(stepped - start).count();
    step_seconds += s;
    copy_seconds += std::chrono::duration<double>(copied - stepped).count();
    state.SetIterationTime(s);
  }
  const double moved = static_cast<double>(bytes) * repeat * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(moved));
  state.counters["memcpy_B/s"] =
      benchmark::Counter(moved / copy_seconds, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
  state.counters["x_memcpy"] = step_seconds / copy_seconds;
}

// A fresh folder for the run, the current directory while it lives, with a
// Wine-style prefix in it that maps drive e: onto its disc/ folder.
class BenchRoom {
 public:
  BenchRoom() {
    namespace fs = std::filesystem;
    std::string name = (fs::temp_directory_path() / "skyrune-bench-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("no temporary folder");
    path_ = name;
    fs::create_directories(path_ / "disc");
    fs::create_directories(path_ / "prefix" / "dosdevices");
    fs::create_directory_symlink(path_ / "disc", path_ / "prefix" / "dosdevices" / "e:");
    ::setenv("WINEPREFIX", (path_ / "prefix").c_str(), 1);
    old_cwd_ = fs::current_path();
    fs::current_path(path_);
  }
  ~BenchRoom() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  BenchRoom(const BenchRoom&) = delete;
  BenchRoom& operator=(const BenchRoom&) = delete;

  std::filesystem::path disc() const { return path_ / "disc"; }

 private:
  std::filesystem::path path_, old_cwd_;
};
