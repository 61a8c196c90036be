/*
 * Puts changed block bytes into the patched bytes: at once for a plain image, but for a raw dump
 * into whole sectors held in sectors_. Those reach copy_ only in finish, which must therefore
 * follow the last put.
 */
#include "disc/image_patch.h"

#include <algorithm>

std::string ImagePatch::put(uint64_t at, std::span<const uint8_t> bytes) {
  if (layout_.raw) return put_raw(at, bytes);
  return copy_.write_at(at, bytes) ? std::string() : "cannot write " + shown_ + ": " + copy_.failure();
}

std::string ImagePatch::put_raw(uint64_t at, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // For at = 5000 this is block 2, 904 bytes in, so at most 1144 bytes go into this sector.
    const uint64_t number = at / kCdBlock, within = at % kCdBlock;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(kCdBlock - within, bytes.size()));
    auto [it, fresh] = sectors_.try_emplace(number, kCdRawSector);
    if (fresh) {
      if (!copy_.read_at(number * kCdRawSector, it->second)) return "cannot read " + shown_ + ": " + copy_.failure();
      // Checked while the sector is still as it was read, before new bytes go in.
      const std::string mismatch = cd_sector_mismatch(it->second, layout_.mode2);
      if (!mismatch.empty()) return "sector " + std::to_string(number) + " of " + layout_.data_file + " " + mismatch;
    }
    std::copy_n(bytes.begin(), take, it->second.begin() + static_cast<std::ptrdiff_t>(layout_.data_at() + within));
    bytes = bytes.subspan(take);
    at += take;
  }
  return {};
}

std::string ImagePatch::finish() {
  for (auto& [number, sector] : sectors_) {
    // Computed once per sector, over the bytes of all its puts.
    cd_sector_codes(sector, layout_.mode2);
    if (!copy_.write_at(number * kCdRawSector, sector)) return "cannot write " + shown_ + ": " + copy_.failure();
  }
  sectors_.clear();
  return {};
}
