// The order in which the workers take a batch's archives: the order of the
// drive's head, so that one reader streams along the disc whatever the
// number of workers, within the reach of the batch order the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class ReadOrder {
 public:
  // One place per archive, in the batch's order: where it begins on the
  // disc, or none when the drive cannot tell. Archives whose place is not
  // known are taken in the batch's order.
  explicit ReadOrder(const std::vector<std::optional<uint64_t>>& places);

  // The archive to take next among those before `limit` in the batch's
  // order: the first at or after the head's place, or else the first on the
  // disc, as a head sweeps on and then returns. None when every archive
  // before limit is taken. Logarithmic in the number of archives.
  std::optional<size_t> next(size_t limit) const;
  // Marks archive i taken; the head moves to its place. Logarithmic too.
  void take(size_t i);
  bool all_taken() const { return taken_count_ == keys_.size(); }
  bool taken(size_t i) const { return tree_[leaves_ + position_[i]] == kTaken; }

 private:
  // The first archive in the disc's order from position `from` on that is
  // not taken and comes before `limit` in the batch's order.
  std::optional<size_t> first_from(size_t from, size_t limit) const;

  // The archives' places: by archive, and in the disc's order (by place,
  // then by the batch's order), where archive i has position position_[i].
  std::vector<uint64_t> keys_, keys_on_disc_;
  std::vector<size_t> position_;
  // A binary tree over the positions in the disc's order, leaves from
  // leaves_ on (a power of two): a leaf holds its archive, or kTaken once
  // taken; a node the least of its two children, the first archive in the
  // batch's order not taken below it.
  size_t leaves_ = 1;
  std::vector<size_t> tree_;
  static constexpr size_t kTaken = SIZE_MAX;  // in the tree: no archive left there
  size_t taken_count_ = 0;
  uint64_t head_ = 0;
};
