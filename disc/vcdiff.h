// VCDIFF deltas (RFC 3284) from a file to a copy of it of the same length
// with some bytes changed, in the form xdelta3 decodes: no secondary
// compressor, no application header, windows of at most kWindow bytes, each
// taking its source segment from the same offset of the source and carrying
// xdelta3's Adler-32 of the target window, so that a delta applied to
// another file fails instead of giving a broken copy.
//
// Debian offers no VCDIFF encoder library that fits (xdelta3 ships no
// library, and its command searches for matches, which a copy of the same
// length with bytes changed in place does not need); this writes only the
// two instructions such a delta takes: ADD for changed bytes and COPY from
// the same offset for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vcdiff {

inline constexpr size_t kWindow = size_t{8} << 20;

// The file's header.
std::vector<uint8_t> header();

// Appends one window: target is the new file's bytes at offset `at`, source
// the old file's bytes there (the same length, at most kWindow).
void append_window(uint64_t at, std::span<const uint8_t> source, std::span<const uint8_t> target,
                   std::vector<uint8_t>& out);

// Adler-32 as RFC 1950 defines it, starting from 1. (Written here because
// the Windows build links neither zlib nor libdeflate.)
uint32_t adler32(std::span<const uint8_t> bytes);

// An integer in VCDIFF's form: base 128, most significant digit first, the
// top bit set on every byte but the last.
void append_integer(uint64_t value, std::vector<uint8_t>& out);

}  // namespace vcdiff
