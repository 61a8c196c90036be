#include "disc/iso_records.h"

#include <cdio/iso9660.h>

#include <bit>
#include <string_view>

namespace iso_records {

namespace {

// The symbolic link components of an SL entry fill its body exactly, and
// the first gives at least one character: libcdio loses its link buffer
// when it allocates another while the link is still empty.
bool link_components_sound(const uint8_t* p, size_t left) {
  const auto kind = [](const uint8_t* c) { return c[0] & ~ISO_ROCK_SL_CONTINUE; };
  if (left < 2 ||
      (kind(p) != 0 && kind(p) != ISO_ROCK_SL_CURRENT && kind(p) != ISO_ROCK_SL_PARENT && kind(p) != ISO_ROCK_SL_ROOT))
    return false;
  while (left > 1) {
    const size_t length = 2 + p[1];
    if (length > left || (kind(p) == 0 && p[1] == 0)) return false;
    p += length;
    left -= length;
  }
  return true;
}

// The fields that libcdio reads of a system use entry lie inside it.
bool entry_sound(const uint8_t* e, size_t length) {
  const std::string_view signature(reinterpret_cast<const char*>(e), 2);
  if (signature == "SP") return length >= 7;
  if (signature == "CE") return length >= 28;
  if (signature == "PX") return length >= 36;
  if (signature == "NM") return length >= 5;
  if (signature == "ER") return length >= 8 && 8u + e[4] <= length;
  if (signature == "SL") return length >= 5 && link_components_sound(e + 5, length - 5);
  if (signature == "TF") {
    if (length < 5) return false;
    const size_t stamp = (e[4] & ISO_ROCK_TF_LONG_FORM) ? 17 : 7;
    return 5 + std::popcount(static_cast<unsigned>(e[4] & 0x7F)) * stamp <= length;
  }
  return true;
}

// System use entries (Rock Ridge) chained through the area. libcdio takes
// any two bytes left as the start of another entry and stops at a length of
// zero.
bool system_use_sound(const uint8_t* p, size_t left) {
  while (left > 1) {
    if (left < 3) return false;
    if (p[2] == 0) return true;
    if (left < 4 || p[2] < 4 || p[2] > left || !entry_sound(p, p[2])) return false;
    left -= p[2];
    p += p[2];
  }
  return true;
}

// A directory record inside the room it has, its name inside the record, and
// its system use area (after the name and a pad byte that keeps it even)
// sound.
}  // namespace

bool record_sound(const uint8_t* r, size_t room) {
  const size_t length = r[0];
  if (length < 34 || length > room) return false;
  const size_t name_length = r[32];
  if (name_length == 0 || 33 + name_length > length) return false;
  const size_t system_use = 33 + name_length + (name_length % 2 == 0 ? 1 : 0);
  return system_use >= length || system_use_sound(r + system_use, length - system_use);
}

namespace {

// A Joliet name that libcdio can convert from UCS-2: one byte 0 or 1 (the
// folder itself and its parent, which it names without converting), or whole
// code units none of which is a surrogate. libcdio loses its output buffer
// when the conversion fails.
bool joliet_name_sound(const uint8_t* name, size_t length) {
  if (length == 1) return name[0] <= 1;
  if (length % 2 != 0) return false;
  for (size_t i = 0; i < length; i += 2)
    if (name[i] >= 0xD8 && name[i] <= 0xDF) return false;
  return true;
}

}  // namespace

// A folder's records as libcdio steps through them: a zero length ends a
// block's records, and no record may run into the next block. In a Joliet
// tree every name must convert.
bool records_sound(const std::vector<uint8_t>& folder, bool joliet) {
  size_t at = 0;
  while (at < folder.size()) {
    const size_t block_end = (at / kBlock + 1) * kBlock;
    if (folder[at] == 0) {
      at = block_end;
      continue;
    }
    if (!record_sound(&folder[at], block_end - at)) return false;
    if (joliet && !joliet_name_sound(&folder[at] + 33, folder[at + 32])) return false;
    at += folder[at];
  }
  return true;
}

bool folder_extent_sound(int64_t lsn, uint64_t size, uint64_t image_bytes) {
  return lsn >= 0 && size > 0 && size <= kMaxFolderBytes &&
         (static_cast<uint64_t>(lsn) + blocks_of(size)) * kBlock <= image_bytes;
}

}  // namespace iso_records
