#include "front/read_order.h"

#include <algorithm>
#include <tuple>

ReadOrder::ReadOrder(const std::vector<std::optional<uint64_t>>& places)
    : keys_(places.size()), taken_(places.size(), false) {
  const bool any_placed = std::any_of(places.begin(), places.end(), [](const auto& p) { return p.has_value(); });
  // On a drive that knows the places, a file it cannot place (one that is
  // not there) costs no seek: it goes first.
  for (size_t i = 0; i < places.size(); ++i) keys_[i] = any_placed ? places[i].value_or(0) : i;
}

std::optional<size_t> ReadOrder::next(size_t limit) const {
  std::optional<size_t> best;
  const auto rank = [&](size_t i) { return std::make_tuple(keys_[i] < head_, keys_[i], i); };
  for (size_t i = 0; i < std::min(limit, keys_.size()); ++i)
    if (!taken_[i] && (!best || rank(i) < rank(*best))) best = i;
  return best;
}

void ReadOrder::take(size_t i) {
  if (taken_[i]) return;
  taken_[i] = true;
  ++taken_count_;
  head_ = keys_[i];
}
