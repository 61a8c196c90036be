// Checks of a raw CD data sector's error codes, independent of how they
// were made: the EDC (its CRC over the data and its own value is zero) and
// each word of the Reed-Solomon product codes P and Q (both syndromes zero).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace cd_codes {

// The EDC's CRC (x^32+x^31+x^16+x^15+x^4+x^3+x+1, bits taken least
// significant first), bit by bit.
inline uint32_t edc(std::span<const uint8_t> bytes) {
  uint32_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
  }
  return crc;
}

// GF(2^8) of the CD codes: multiplication by x modulo x^8+x^4+x^3+x^2+1.
inline uint8_t times_x(uint8_t v) { return static_cast<uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

// Both syndromes of a Reed-Solomon word with roots 1 and x are zero.
inline bool word_sound(const std::vector<uint8_t>& word) {
  uint8_t s0 = 0, s1 = 0;
  for (uint8_t v : word) s0 ^= v, s1 = times_x(static_cast<uint8_t>(s1 ^ v));
  return s0 == 0 && s1 == 0;
}

// The P words (86 columns of 24 data bytes and 2 parity bytes) and the Q
// words (52 diagonals of 43 and 2) over the bytes from the header.
inline bool product_codes_sound(std::span<const uint8_t> sector) {
  const uint8_t* s = sector.data() + 12;
  for (uint32_t m = 0; m < 86; ++m) {
    std::vector<uint8_t> word;
    for (uint32_t k = 0; k < 26; ++k) word.push_back(s[m + 86 * k]);
    if (!word_sound(word)) return false;
  }
  for (uint32_t m = 0; m < 52; ++m) {
    std::vector<uint8_t> word;
    uint32_t index = (m / 2) * 86 + m % 2;
    for (uint32_t k = 0; k < 43; ++k, index = (index + 88) % 2236) word.push_back(s[index]);
    word.push_back(s[2236 + m]);
    word.push_back(s[2236 + 52 + m]);
    if (!word_sound(word)) return false;
  }
  return true;
}

// The whole sector (2352 bytes) of Mode 1, or of Mode 2 Form 1 (mode2):
// its EDC, Mode 1's eight zero bytes after it, and P and Q, which Mode 2
// computes with the header taken as zero.
inline testing::AssertionResult sector_codes_sound(std::span<const uint8_t> sector, bool mode2) {
  if (sector.size() != 2352) return testing::AssertionFailure() << "a sector of " << sector.size() << " bytes";
  const size_t covered_from = mode2 ? 16 : 0, edc_at = mode2 ? 2072 : 2064;
  if (edc(sector.subspan(covered_from, edc_at + 4 - covered_from)) != 0)
    return testing::AssertionFailure() << "its EDC is wrong";
  std::vector<uint8_t> codes(sector.begin(), sector.end());
  if (mode2) {
    std::fill(codes.begin() + 12, codes.begin() + 16, 0);
  } else if (!std::all_of(codes.begin() + 2068, codes.begin() + 2076, [](uint8_t b) { return b == 0; })) {
    return testing::AssertionFailure() << "its bytes 2068 to 2075 are not zero";
  }
  if (!product_codes_sound(codes)) return testing::AssertionFailure() << "a word of its P or Q code is wrong";
  return testing::AssertionSuccess();
}

}  // namespace cd_codes
