// The order in which workers take the archives of a batch: along the disc
// where the drive knows the places, within the reach the caller gives, and
// in the batch's order where it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "front/read_order.h"

namespace {

constexpr size_t kNone = SIZE_MAX;  // no archive to take

struct OrderCase {
  const char* what;
  std::vector<std::optional<uint64_t>> places;
  std::vector<size_t> limits;  // one per take
  std::vector<size_t> taken;   // the answers, kNone for none
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

class ReadOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(ReadOrderTest, TakesAlongTheDiscWithinReach) {
  const OrderCase& c = GetParam();
  ReadOrder order(c.places);
  std::vector<size_t> taken;
  for (const size_t limit : c.limits) {
    const std::optional<size_t> i = order.next(limit);
    taken.push_back(i.value_or(kNone));
    if (i) order.take(*i);
  }
  EXPECT_EQ(taken, c.taken);
  const auto answered = std::count_if(taken.begin(), taken.end(), [](size_t i) { return i != kNone; });
  EXPECT_EQ(order.all_taken(), static_cast<size_t>(answered) == c.places.size());
}

const std::optional<uint64_t> kUnknown;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOrderTest,
    testing::Values(
        OrderCase{"all in reach: the disc's order", {300, 100, 200}, {3, 3, 3}, {1, 2, 0}},
        OrderCase{"no place known: the batch's order", {kUnknown, kUnknown, kUnknown}, {3, 3, 3}, {0, 1, 2}},
        OrderCase{"the head sweeps on, then returns to the first", {20, 40, 10, 30}, {2, 4, 4, 4}, {0, 3, 1, 2}},
        OrderCase{"an archive out of reach waits, though first on the disc", {30, 20, 10}, {2, 2, 3}, {1, 0, 2}},
        OrderCase{"nothing left in reach", {10, 20}, {1, 1, 2}, {0, kNone, 1}},
        OrderCase{"a reach past the end", {20, 10}, {5, 5, 5}, {1, 0, kNone}},
        OrderCase{"a file the image cannot place goes first", {200, kUnknown, 100}, {3, 3, 3}, {1, 2, 0}},
        OrderCase{"equal places in the batch's order", {100, 100, 50}, {3, 3, 3}, {2, 0, 1}}),
    [](const auto& info) { return std::to_string(info.index); });

// The order as the header says it, by a look at every archive: among those
// not taken before the limit, the first on the disc at or after the head,
// else the first on the disc; on the disc means by place, then by the
// batch's order.
class ReferenceOrder {
 public:
  explicit ReferenceOrder(const std::vector<std::optional<uint64_t>>& places) : taken_(places.size(), false) {
    bool any_placed = false;
    for (const auto& p : places) any_placed = any_placed || p.has_value();
    for (size_t i = 0; i < places.size(); ++i) keys_.push_back(any_placed ? places[i].value_or(0) : i);
  }
  std::optional<size_t> next(size_t limit) const {
    std::vector<std::pair<uint64_t, size_t>> ahead, all;
    for (size_t i = 0; i < keys_.size() && i < limit; ++i) {
      if (taken_[i]) continue;
      all.emplace_back(keys_[i], i);
      if (keys_[i] >= head_) ahead.emplace_back(keys_[i], i);
    }
    const auto& from = ahead.empty() ? all : ahead;
    if (from.empty()) return std::nullopt;
    return std::min_element(from.begin(), from.end())->second;
  }
  void take(size_t i) {
    if (taken_[i]) return;
    taken_[i] = true;
    head_ = keys_[i];
  }
  bool all_taken() const { return std::find(taken_.begin(), taken_.end(), false) == taken_.end(); }

 private:
  std::vector<uint64_t> keys_;
  std::vector<bool> taken_;
  uint64_t head_ = 0;
};

// Random batches: how many archives, how many distinct places (few: many
// ties), the share of places unknown, and how far the limit may move at
// each step (it falls now and then too, which the pool never asks).
struct RandomCase {
  size_t most_archives;
  uint64_t places;
  double unknown;
  size_t step;
  int batches;
};

void PrintTo(const RandomCase& c, std::ostream* os) {
  *os << "up to " << c.most_archives << " archives on " << c.places << " places, " << c.unknown << " unknown";
}

class ReadOrderAgainstReference : public testing::TestWithParam<RandomCase> {};

TEST_P(ReadOrderAgainstReference, TakesTheSameArchives) {
  const RandomCase& c = GetParam();
  std::mt19937_64 random(c.most_archives * 1000 + c.places);
  for (int batch = 0; batch < c.batches; ++batch) {
    const size_t n = std::uniform_int_distribution<size_t>(0, c.most_archives)(random);
    std::bernoulli_distribution unknown(c.unknown);
    std::uniform_int_distribution<uint64_t> place(0, c.places - 1);
    std::vector<std::optional<uint64_t>> places(n);
    for (auto& p : places)
      if (!unknown(random)) p = place(random);
    ReadOrder order(places);
    ReferenceOrder reference(places);
    size_t limit = std::uniform_int_distribution<size_t>(0, c.step)(random);
    for (size_t turn = 0; turn < 3 * n + 5; ++turn) {
      const std::optional<size_t> got = order.next(limit), want = reference.next(limit);
      ASSERT_EQ(got, want) << "batch " << batch << " of " << n << ", turn " << turn << ", limit " << limit;
      if (got) {
        order.take(*got);
        reference.take(*got);
      } else if (n > 0) {  // any other: one taken already (no change) or one out of reach
        const size_t i = std::uniform_int_distribution<size_t>(0, n - 1)(random);
        order.take(i);
        reference.take(i);
      }
      ASSERT_EQ(order.all_taken(), reference.all_taken());
      if (std::bernoulli_distribution(0.05)(random))
        limit -= std::min(limit, std::uniform_int_distribution<size_t>(0, c.step)(random));
      else
        limit += std::uniform_int_distribution<size_t>(0, c.step)(random);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Random, ReadOrderAgainstReference,
                         testing::Values(RandomCase{8, 3, 0.2, 2, 500}, RandomCase{40, 5, 0.3, 3, 300},
                                         RandomCase{40, 1000, 0.0, 2, 300}, RandomCase{40, 10, 1.0, 4, 300},
                                         RandomCase{300, 20, 0.1, 16, 30}, RandomCase{1500, 200, 0.05, 16, 3}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
