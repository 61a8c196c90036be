// The tile of the end-to-end tests' discs: indices that vary along and down
// the tile (i * 13 + i / side + seed), so that a misplaced byte shows, with a
// palette of distinct colours (i + seed, i * 5, 250 - i).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"

inline fixture::Entry tile(const std::string& name, fixture::Format format, uint16_t side, uint32_t seed = 0) {
  const bool nibble = format == fixture::Format::Nibble;
  fixture::Bytes linear(nibble ? size_t{side} * side / 2 : size_t{side} * side);
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = uint8_t(i * 13 + i / side + seed);
  std::vector<fixture::Rgb> colours(nibble ? 16 : 256);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i + seed), uint8_t(i * 5), uint8_t(250 - i)};
  return fixture::make_entry(name, format, side, linear, colours);
}
