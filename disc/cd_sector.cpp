#include "disc/cd_sector.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct Tables {
  std::array<uint8_t, 256> ecc_f{}, ecc_b{};
  std::array<uint32_t, 256> edc{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      // Multiplication by the generator (x) in GF(2^8) modulo x^8+x^4+x^3+x^2+1,
      // and its inverse table for 1 + x.
      const uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      ecc_f[i] = static_cast<uint8_t>(f);
      ecc_b[i ^ f] = static_cast<uint8_t>(i);
      uint32_t e = i;
      for (int bit = 0; bit < 8; ++bit) e = (e >> 1) ^ ((e & 1) ? 0xD8018001 : 0);
      edc[i] = e;
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// One of the two product codes over the 2064 or 2236 bytes from the
// sector's header: major_count code words of minor_count bytes, word m
// starting at (m / 2) * major_mult + m % 2 and stepping by minor_inc
// (modulo the bytes covered); two parity bytes per word.
void product_code(const uint8_t* from, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
                  uint32_t minor_inc, uint8_t* parity) {
  const Tables& t = tables();
  const uint32_t size = major_count * minor_count;
  for (uint32_t major = 0; major < major_count; ++major) {
    uint32_t index = (major >> 1) * major_mult + (major & 1);
    uint8_t a = 0, b = 0;
    for (uint32_t minor = 0; minor < minor_count; ++minor) {
      const uint8_t v = from[index];
      index += minor_inc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.ecc_f[a];
    }
    a = t.ecc_b[t.ecc_f[a] ^ b];
    parity[major] = a;
    parity[major + major_count] = static_cast<uint8_t>(a ^ b);
  }
}

void put_le32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint32_t cd_edc(std::span<const uint8_t> bytes) {
  const Tables& t = tables();
  uint32_t edc = 0;
  for (uint8_t v : bytes) edc = (edc >> 8) ^ t.edc[(edc ^ v) & 0xFF];
  return edc;
}

void cd_sector_codes(std::span<uint8_t> sector, bool mode2) {
  uint8_t* s = sector.data();
  if (mode2) {
    // The EDC covers the subheader and data; the ECC is computed as if the
    // header (address and mode) held zeros.
    put_le32(s + 2072, cd_edc(sector.subspan(16, 2056)));
    uint8_t header[4];
    std::memcpy(header, s + 12, 4);
    std::memset(s + 12, 0, 4);
    product_code(s + 12, 86, 24, 2, 86, s + 2076);
    product_code(s + 12, 52, 43, 86, 88, s + 2248);
    std::memcpy(s + 12, header, 4);
    return;
  }
  put_le32(s + 2064, cd_edc(sector.first(2064)));
  std::memset(s + 2068, 0, 8);
  product_code(s + 12, 86, 24, 2, 86, s + 2076);
  product_code(s + 12, 52, 43, 86, 88, s + 2248);
}

std::string cd_sector_mismatch(std::span<const uint8_t> sector, bool mode2) {
  if (sector.size() != kCdRawSector || !std::equal(std::begin(kCdSync), std::end(kCdSync), sector.begin()))
    return "has no sector sync";
  const unsigned mode = sector[15];
  if (mode != (mode2 ? 2u : 1u))
    return "says mode " + std::to_string(mode) + " where the image is of mode " + (mode2 ? "2" : "1");
  // The subheader's submode, given twice: bit 5 marks Form 2.
  if (mode2 && ((sector[18] & 0x20) != 0 || (sector[22] & 0x20) != 0)) return "is of Form 2, not a Form 1 data sector";
  return {};
}
