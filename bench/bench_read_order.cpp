// The workers' order (front/read_order.h) over a batch of N archives, taken
// one by one within a window of the main thread as the pool takes them: the
// window is 2 × 8 workers ahead of the first archive the main thread has not
// released, and the main thread releases each archive as soon as it and all
// before it are taken. The time includes making the order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "front/read_order.h"

namespace {

constexpr size_t kWindow = 2 * 8;

// The places: none (a folder, taken in the batch's order), or the archives
// spread over the disc in a shuffled order (an image), so that the head
// sweeps on and comes back.
std::vector<std::optional<uint64_t>> places_of(size_t n, bool placed) {
  std::vector<std::optional<uint64_t>> places(n);
  if (!placed) return places;
  std::vector<uint64_t> sectors(n);
  std::iota(sectors.begin(), sectors.end(), uint64_t{1000});
  std::shuffle(sectors.begin(), sectors.end(), std::mt19937_64(n));
  for (size_t i = 0; i < n; ++i) places[i] = sectors[i];
  return places;
}

void BM_read_order_take_all(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const auto places = places_of(n, state.range(1) != 0);
  for (auto _ : state) {
    ReadOrder order(places);
    std::vector<bool> taken(n, false);
    size_t released = 0, takes = 0;
    while (!order.all_taken()) {
      const std::optional<size_t> i = order.next(released + kWindow);
      if (!i) {  // cannot happen: the first not released is always in reach
        state.SkipWithError("nothing in reach");
        break;
      }
      order.take(*i);
      taken[*i] = true;
      ++takes;
      while (released < n && taken[released]) ++released;
    }
    benchmark::DoNotOptimize(takes);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_read_order_take_all)
    ->ArgNames({"archives", "placed"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
