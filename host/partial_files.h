// What the two systems' output files share: the temporary names of pictures
// being written, and the registry of those in flight that a signal handler
// removes before the program ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace partial_files {

inline constexpr std::string_view kInfix = ".partial-";
inline constexpr size_t kSuffixLength = 6;
// Ends every temporary name, so that a user's own ".notes.txt.partial-abc123"
// is never taken for one of ours.
inline constexpr std::string_view kEnding = ".skyrune-extract";

// The random part of a temporary name.
std::string random_suffix();

// ".NAME.partial-" without its random suffix and the mark.
inline std::string prefix_for(const std::string& name) { return "." + name + std::string(kInfix); }

inline bool is_suffix_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for a name this program gives its temporary files:
// ".NAME.partial-XXXXXX.skyrune-extract".
inline bool is_partial_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kEnding)) return false;
  name.remove_suffix(kEnding.size());
  const size_t at = name.rfind(kInfix);
  if (at == std::string_view::npos || at < 2) return false;
  const std::string_view suffix = name.substr(at + kInfix.size());
  if (suffix.size() != kSuffixLength) return false;
  for (char c : suffix)
    if (!is_suffix_character(c)) return false;
  return true;
}

// The paths of the temporary files that have a name, for the signal handler.
// Slots come in blocks that are added as needed and never freed, so that any
// number of files can be held and the handler can walk every block without a
// lock. A slot points at its holder's path for as long as the file may exist.
struct SlotBlock {
  static constexpr size_t kSlots = 64;
  std::atomic<const char*> slots[kSlots] = {};
  std::atomic<SlotBlock*> next{nullptr};
};
inline SlotBlock first_block;

struct Slot {
  std::atomic<const char*>* at = nullptr;
};

// A slot now holding path.
inline Slot hold(const char* path) {
  for (SlotBlock* block = &first_block;;) {
    for (auto& slot : block->slots) {
      const char* expected = nullptr;
      if (slot.compare_exchange_strong(expected, path)) return {&slot};
    }
    SlotBlock* next = block->next.load();
    if (!next) {
      auto* fresh = new SlotBlock;
      if (block->next.compare_exchange_strong(next, fresh))
        next = fresh;
      else
        delete fresh;  // another thread added one first: next holds it
    }
    block = next;
  }
}
inline void release(Slot slot) {
  if (slot.at) slot.at->store(nullptr);
}

// Calls remove(path) for every path held; safe in a signal handler.
template <typename Remove>
void remove_all_held(Remove remove) {
  for (SlotBlock* block = &first_block; block; block = block->next.load())
    for (auto& slot : block->slots)
      if (const char* path = slot.load()) remove(path);
}

// Once a signal handler has begun to remove the files, no thread may give a
// file a name: a thread about to do so counts itself busy, checks `ending`,
// and, when the handler began meanwhile, removes what it made before it
// stops being busy. The handler waits for the busy ones before it ends the
// program.
inline std::atomic<bool> ending{false};
inline std::atomic<int> busy{0};

}  // namespace partial_files
