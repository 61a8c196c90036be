// The error codes of a raw CD data sector checked on their own, without the
// program's code: the EDC (a 32-bit CRC, least significant byte first) and
// the two Reed-Solomon product codes (P and Q) of Mode 1 and Mode 2 Form 1
// sectors of 2352 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cd_codes {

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

// A sector's EDC and both product codes check out: Mode 1 with its EDC over
// bytes 0 to 2063 and eight zero bytes after it; Mode 2 Form 1 with its EDC
// over the subheader and data (16 to 2071) and its product codes over a
// zeroed header.
inline bool sector_sound(std::span<const uint8_t> sector, bool mode2) {
  if (sector.size() != 2352) return false;
  const size_t covered_from = mode2 ? 16 : 0, edc_at = mode2 ? 2072 : 2064;
  if (edc(sector.subspan(covered_from, edc_at + 4 - covered_from)) != 0) return false;
  if (!mode2) {
    for (size_t i = 2068; i < 2076; ++i)
      if (sector[i] != 0) return false;
    return product_codes_sound(sector);
  }
  std::vector<uint8_t> zeroed(sector.begin(), sector.end());
  for (size_t i = 12; i < 16; ++i) zeroed[i] = 0;
  return product_codes_sound(zeroed);
}

}  // namespace cd_codes
