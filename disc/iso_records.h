// The checks of an ISO 9660 image's directory records that stand between
// the image and libcdio. libcdio 2.1 trusts the lengths inside directory
// records: a name or a Rock Ridge entry that runs past its record makes it
// read past its buffer, an entry shorter than its fields makes it copy a
// name without bound, a symbolic link component that overruns its entry
// wraps its count and walks on through memory, and a folder of nearly 4 GiB
// wraps its buffer size. So every folder is checked before libcdio parses
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disc/cd_sector.h"

namespace iso_records {

// An image's blocks, as a CD's data sectors hold them, and the block of its
// primary volume descriptor.
inline constexpr uint64_t kBlock = kCdBlock;
inline constexpr uint64_t kFirstDescriptor = 16;
// Far beyond any disc's folder (a million archives take some 100 MiB of
// records) and far below the 4 GiB at which libcdio's buffer size wraps;
// keeps a damaged size from becoming a huge allocation inside libcdio.
inline constexpr uint64_t kMaxFolderBytes = 256u << 20;

inline uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t blocks_of(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

// A directory record inside the room it has, its name inside the record, and
// its system use area (Rock Ridge) sound.
bool record_sound(const uint8_t* r, size_t room);
// A folder's records as libcdio steps through them: a zero length ends a
// block's records, and no record may run into the next block. In a Joliet
// tree every name must convert from UCS-2.
bool records_sound(const std::vector<uint8_t>& folder, bool joliet);
// A folder's extent inside the image and its size within kMaxFolderBytes.
bool folder_extent_sound(int64_t lsn, uint64_t size, uint64_t image_bytes);

}  // namespace iso_records
