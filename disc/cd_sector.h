// The error codes of a raw CD data sector (2352 bytes): the error detection
// code (EDC, a 32-bit CRC) and the two Reed-Solomon product codes (ECC P
// and Q) of Mode 1 and of Mode 2 Form 1 sectors, recomputed after the
// sector's data changed.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t kCdRawSector = 2352;

// Recomputes the EDC and ECC of the sector in place; mode2 for a Mode 2
// Form 1 sector (data after the subheader at 16), else Mode 1 (data at 16).
// sector holds 2352 bytes.
void cd_sector_codes(std::span<uint8_t> sector, bool mode2);

// The CRC of the EDC over bytes.
uint32_t cd_edc(std::span<const uint8_t> bytes);
