#include "front/read_order.h"

#include <algorithm>
#include <numeric>

ReadOrder::ReadOrder(const std::vector<std::optional<uint64_t>>& places)
    : keys_(places.size()), keys_on_disc_(places.size()), position_(places.size()) {
  const bool any_placed = std::any_of(places.begin(), places.end(), [](const auto& p) { return p.has_value(); });
  // On a drive that knows the places, a file it cannot place (one that is
  // not there) costs no seek: it goes first.
  for (size_t i = 0; i < places.size(); ++i) keys_[i] = any_placed ? places[i].value_or(0) : i;

  std::vector<size_t> on_disc(places.size());
  std::iota(on_disc.begin(), on_disc.end(), size_t{0});
  std::stable_sort(on_disc.begin(), on_disc.end(), [&](size_t a, size_t b) { return keys_[a] < keys_[b]; });
  while (leaves_ < places.size()) leaves_ *= 2;
  tree_.assign(2 * leaves_, kTaken);
  for (size_t p = 0; p < on_disc.size(); ++p) {
    keys_on_disc_[p] = keys_[on_disc[p]];
    position_[on_disc[p]] = p;
    tree_[leaves_ + p] = on_disc[p];
  }
  for (size_t n = leaves_ - 1; n > 0; --n) tree_[n] = std::min(tree_[2 * n], tree_[2 * n + 1]);
}

std::optional<size_t> ReadOrder::first_from(size_t from, size_t limit) const {
  if (from >= leaves_) return std::nullopt;
  // Along the subtrees that together cover the positions from `from` to the
  // end, left to right, up to the first that holds such an archive...
  size_t n = leaves_ + from;
  while (tree_[n] >= limit) {
    while (n % 2 == 1) n /= 2;        // a right child: its parent ends where it ends
    if (n == 0) return std::nullopt;  // past the root: none
    ++n;                              // the subtree that begins where this one ends
  }
  // ...and down that subtree to its first.
  while (n < leaves_) n = tree_[2 * n] < limit ? 2 * n : 2 * n + 1;
  return tree_[n];
}

std::optional<size_t> ReadOrder::next(size_t limit) const {
  const auto at_head = std::lower_bound(keys_on_disc_.begin(), keys_on_disc_.end(), head_);
  if (const auto i = first_from(static_cast<size_t>(at_head - keys_on_disc_.begin()), limit)) return i;
  return first_from(0, limit);
}

void ReadOrder::take(size_t i) {
  size_t n = leaves_ + position_[i];
  if (tree_[n] == kTaken) return;
  tree_[n] = kTaken;
  for (n /= 2; n > 0; n /= 2) tree_[n] = std::min(tree_[2 * n], tree_[2 * n + 1]);
  ++taken_count_;
  head_ = keys_[i];
}
