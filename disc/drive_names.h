// The rules for names that a mounted folder and an image share: the choice
// of the entry for a component with ASCII case ignored, and the order of
// search results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc.h"

namespace drive_names {

// The entry for a component among a folder's names: the exact name, else the
// case-insensitive match that sorts first in byte order.
std::optional<size_t> pick_name(const std::vector<std::string>& names, std::string_view component);

// Search results by their upper-cased names in byte order, ties by the names.
void sort_matches(std::vector<DirMatch>& matches);

}  // namespace drive_names
