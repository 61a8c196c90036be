// The order in which workers take the archives of a batch: along the disc
// where the drive knows the places, within the reach the caller gives, and
// in the batch's order where it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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
        OrderCase{"no place known (a folder): the batch's order", {kUnknown, kUnknown, kUnknown}, {3, 3, 3}, {0, 1, 2}},
        OrderCase{"the head sweeps on, then returns to the first", {20, 40, 10, 30}, {2, 4, 4, 4}, {0, 3, 1, 2}},
        OrderCase{"an archive out of reach waits, though first on the disc", {30, 20, 10}, {2, 2, 3}, {1, 0, 2}},
        OrderCase{"nothing left in reach", {10, 20}, {1, 1, 2}, {0, kNone, 1}},
        OrderCase{"a reach past the end", {20, 10}, {5, 5, 5}, {1, 0, kNone}},
        OrderCase{"a file the image cannot place goes first", {200, kUnknown, 100}, {3, 3, 3}, {1, 2, 0}},
        OrderCase{"equal places in the batch's order", {100, 100, 50}, {3, 3, 3}, {2, 0, 1}}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
