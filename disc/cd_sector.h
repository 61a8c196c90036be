// Raw CD data sectors (2352 bytes): their layout, and the error codes of
// Mode 1 and Mode 2 Form 1 sectors, the error detection code (EDC, a 32-bit
// CRC) and the two Reed-Solomon product codes (ECC P and Q), recomputed
// after the sector's data changed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

inline constexpr uint32_t kCdRawSector = 2352;
inline constexpr uint32_t kCdBlock = 2048;
inline constexpr uint32_t kCdMode1DataAt = 16;  // after sync and header
inline constexpr uint32_t kCdMode2DataAt = 24;  // and the Form 1 subheader
inline constexpr uint8_t kCdSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// Recomputes the EDC and ECC of the sector in place; mode2 for a Mode 2
// Form 1 sector (data after the subheader at 16), else Mode 1 (data at 16).
// sector holds 2352 bytes.
void cd_sector_codes(std::span<uint8_t> sector, bool mode2);

// The CRC of the EDC over bytes.
uint32_t cd_edc(std::span<const uint8_t> bytes);

// Why the sector (2352 bytes) is not a data sector of the mode (Mode 2: of
// Form 1), in words that follow "sector N "; empty when it is one.
std::string cd_sector_mismatch(std::span<const uint8_t> sector, bool mode2);
