// What the two systems' output files share: the temporary names of pictures
// being written, and the registry of those in flight that a signal handler
// removes before the program ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace partial_files {

inline constexpr std::string_view kMarker = ".partial-";
inline constexpr size_t kSuffixLength = 6;

// ".NAME.partial-" without its random suffix.
inline std::string prefix_for(const std::string& name) { return "." + name + std::string(kMarker); }

// True for a name this program gives its temporary files.
inline bool is_partial_name(std::string_view name) {
  const size_t at = name.rfind(kMarker);
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
  const std::string_view suffix = name.substr(at + kMarker.size());
  if (suffix.size() != kSuffixLength) return false;
  for (char c : suffix)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Paths of the temporary files being written, for the signal handler: a slot
// holds a path while its file is in flight: every worker's pictures waiting
// for their turn fit.
inline constexpr size_t kSlots = 1024;
inline std::atomic<const char*> in_flight[kSlots];

// The slot now holding path, or kSlots when every slot is taken (the file is
// then left for the next run to remove).
inline size_t hold(const char* path) {
  for (size_t i = 0; i < kSlots; ++i) {
    const char* expected = nullptr;
    if (in_flight[i].compare_exchange_strong(expected, path)) return i;
  }
  return kSlots;
}
inline void release(size_t slot) {
  if (slot < kSlots) in_flight[slot].store(nullptr);
}

}  // namespace partial_files
