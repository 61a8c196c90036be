// ISO 9660 images and CD dumps read through libcdio's ISO 9660 library, the
// same on both systems: the file access is the host's (host/source_file.h).
//
// libcdio 2.1 trusts the lengths inside directory records: a name or a Rock
// Ridge entry that runs past its record makes it read past its buffer, an
// entry shorter than its fields makes it copy a name without bound, a
// symbolic link component that overruns its entry wraps its count and walks
// on through memory, and a folder of nearly 4 GiB wraps its buffer size. So
// every folder is read and checked here before libcdio parses it, and
// libcdio is only asked for a folder whose ancestors all passed the check.
#include "disc/readers.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "disc/drive_names.h"
#include "disc/image_layout.h"
#include "host/ascii.h"
#include "host/source_file.h"

namespace {

constexpr uint64_t kBlock = ISO_BLOCKSIZE;
constexpr uint64_t kFirstDescriptor = ISO_PVD_SECTOR;
// Linux's own ISO 9660 reader looks no further for the volume descriptors.
// libcdio reads them until the set's terminator or the end of the image,
// which on a damaged image of a dual-layer disc is gigabytes for every open.
constexpr uint64_t kDescriptorEnd = 100;
constexpr size_t kRootRecordAt = 156;  // in a primary or supplementary descriptor
// Far beyond any disc's folder (a million archives take some 100 MiB of
// records) and far below the 4 GiB at which libcdio's buffer size wraps;
// keeps a damaged size from becoming a huge allocation inside libcdio.
constexpr uint64_t kMaxFolderBytes = 256u << 20;

// The program reports failures with its own messages; libcdio's default
// handler prints them and ends the program on a read error.
void quiet_log(cdio_log_level_t level, const char*) {
  // libcdio goes on after a failed assertion, past a broken invariant.
  if (level == CDIO_LOG_ASSERT) std::abort();
}

void silence_libcdio() {
  static const bool silenced = (cdio_log_set_handler(quiet_log), true);
  (void)silenced;
}

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

uint64_t blocks_of(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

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
bool record_sound(const uint8_t* r, size_t room) {
  const size_t length = r[0];
  if (length < 34 || length > room) return false;
  const size_t name_length = r[32];
  if (name_length == 0 || 33 + name_length > length) return false;
  const size_t system_use = 33 + name_length + (name_length % 2 == 0 ? 1 : 0);
  return system_use >= length || system_use_sound(r + system_use, length - system_use);
}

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

// Where an image's 2048-byte blocks are read from: an ISO image file holds
// them one after another; a raw CD image holds each inside a 2352-byte
// sector, after its sync, header and (Mode 2) subheader.
class Medium {
 public:
  // bytes: of the blocks the medium holds (for a raw image, 2048 per sector).
  Medium(std::unique_ptr<SourceFile> file, uint64_t bytes, uint64_t sector_bytes, uint64_t data_at)
      : file_(std::move(file)), bytes_(bytes), sector_bytes_(sector_bytes), data_at_(data_at) {}

  // The bytes of all blocks.
  uint64_t bytes() const { return bytes_; }

  // out.size() bytes from a byte offset of the blocks; false (errno set)
  // when they do not all read.
  bool read(uint64_t at, std::span<uint8_t> out) const {
    if (at > bytes_ || out.size() > bytes_ - at) {
      errno = EIO;
      return false;
    }
    if (sector_bytes_ == kBlock) return read_raw(at, out);
    std::vector<uint8_t> sectors;
    while (!out.empty()) {
      const uint64_t first = at / kBlock, skip = at % kBlock;
      const uint64_t count = std::min<uint64_t>(kRawRun, blocks_of(skip + out.size()));
      sectors.resize(count * sector_bytes_);
      if (!read_raw(first * sector_bytes_, sectors)) return false;
      for (uint64_t i = 0; i < count && !out.empty(); ++i) {
        const uint64_t from = i == 0 ? skip : 0;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(kBlock - from, out.size()));
        std::memcpy(out.data(), sectors.data() + i * sector_bytes_ + data_at_ + from, take);
        out = out.subspan(take);
        at += take;
      }
    }
    return true;
  }

  // Whether the page cache holds the length bytes of the blocks from at; a
  // raw image never tells.
  bool in_memory(uint64_t at, uint64_t length) const {
    return sector_bytes_ == kBlock && at <= bytes_ && length <= bytes_ - at && file_->in_memory(at, length);
  }

  bool read_blocks(uint64_t block, size_t count, uint8_t* out) const {
    return block <= INT32_MAX && read(block * kBlock, std::span(out, count * kBlock));
  }

  // libcdio reads the image through a copy of it that holds only the blocks
  // it is given (see copy_for_libcdio), each sector that does not read left
  // zero: one bad sector then costs only what lies in it, where libcdio,
  // reading many sectors at a time, would refuse the whole image or folder.
  // Empty when no copy can be made (libcdio then reads the image itself).
  std::string path_for_libcdio() const { return make_copy() ? copy_->path() : std::string(); }
  // Puts the blocks [first, first + count) into libcdio's copy, with the
  // rest of each window of the copy they lie in. libcdio reads through a
  // stdio buffer (128 KiB, at offsets that are multiples of its size) that
  // it keeps across seeks: a block copied once libcdio had buffered its
  // part of the copy would read as the zeros that stood there before, as a
  // folder beyond the UDF structures of a bridge image did. A window is
  // copied whole before libcdio reads any of it, so whatever it buffers is
  // final.
  void copy_for_libcdio(uint64_t first, uint64_t count) const {
    if (count == 0 || !make_copy()) return;
    const uint64_t from = first * sector_bytes_ / kCopyWindow;
    const uint64_t to = ((first + count) * sector_bytes_ + kCopyWindow - 1) / kCopyWindow;
    for (uint64_t window = from; window < to; ++window)
      if (copied_windows_.insert(window).second) copy_window(window);
  }

 private:
  // Raw sectors read at a time: over 1 MiB, as a drive streams best in
  // long requests.
  static constexpr uint64_t kRawRun = 512;
  // A power of two above any stdio buffer libcdio may read through.
  static constexpr uint64_t kCopyWindow = 1 << 20;

  // The sectors of the copy's window: read at once, or where that fails
  // one by one, a sector that does not read left zero.
  void copy_window(uint64_t window) const {
    const uint64_t sectors = bytes_ / kBlock;
    const uint64_t first = window * kCopyWindow / sector_bytes_;
    const uint64_t end = std::min(sectors, ((window + 1) * kCopyWindow + sector_bytes_ - 1) / sector_bytes_);
    if (first >= end) return;
    std::vector<uint8_t> run((end - first) * sector_bytes_);
    if (file_->read_fully(first * sector_bytes_, run) == static_cast<int64_t>(run.size())) {
      copy_->write_at(first * sector_bytes_, run);
      return;
    }
    const std::span<uint8_t> sector(run.data(), sector_bytes_);
    for (uint64_t s = first; s < end; ++s)
      if (file_->read_fully(s * sector_bytes_, sector) == static_cast<int64_t>(sector.size()))
        copy_->write_at(s * sector_bytes_, sector);
  }

  // The copy, as long as the image, every byte zero until copied.
  bool make_copy() const {
    if (!copy_ && !copy_tried_) {
      copy_tried_ = true;
      copy_ = ScratchCopy::make(sector_bytes_ == kBlock ? bytes_ : bytes_ / kBlock * sector_bytes_);
    }
    return copy_ != nullptr;
  }

  bool read_raw(uint64_t at, std::span<uint8_t> out) const {
    const int64_t got = file_->read_fully(at, out);
    if (got >= 0 && static_cast<size_t>(got) < out.size()) errno = EIO;  // the file shrank
    return got == static_cast<int64_t>(out.size());
  }

  std::unique_ptr<SourceFile> file_;
  uint64_t bytes_;
  uint64_t sector_bytes_;
  uint64_t data_at_;
  mutable std::unique_ptr<ScratchCopy> copy_;
  mutable bool copy_tried_ = false;
  mutable std::set<uint64_t> copied_windows_;
};

// The volume descriptor set from block 16: a primary descriptor first, its
// terminator before block 100, and every root record sound and inside the
// image. supplementary tells whether a supplementary descriptor (which a
// Joliet tree needs) is among them.
bool descriptors_sound(const Medium& medium, bool& supplementary) {
  supplementary = false;
  uint8_t vd[kBlock];
  for (uint64_t block = kFirstDescriptor; block < kDescriptorEnd; ++block) {
    // Past the primary descriptor, one that does not read ends the set.
    if (!medium.read_blocks(block, 1, vd)) return block > kFirstDescriptor;
    if (std::memcmp(vd + 1, "CD001", 5) != 0) return false;
    if (vd[0] == ISO_VD_END) return true;
    if (block == kFirstDescriptor && vd[0] != ISO_VD_PRIMARY) return false;
    if (vd[0] != ISO_VD_PRIMARY && vd[0] != ISO_VD_SUPPLEMENTARY) continue;
    supplementary = supplementary || vd[0] == ISO_VD_SUPPLEMENTARY;
    const uint8_t* root = vd + kRootRecordAt;
    if (!record_sound(root, kBlock - kRootRecordAt) ||
        !folder_extent_sound(le32(root + 2), le32(root + 10), medium.bytes()))
      return false;
  }
  return false;
}

// Gives libcdio's copy of the image the volume descriptors and the root
// folder of each tree.
void copy_descriptors_for_libcdio(const Medium& medium) {
  medium.copy_for_libcdio(kFirstDescriptor, kDescriptorEnd - kFirstDescriptor);
  uint8_t vd[kBlock];
  for (uint64_t block = kFirstDescriptor; block < kDescriptorEnd; ++block) {
    if (!medium.read_blocks(block, 1, vd) || std::memcmp(vd + 1, "CD001", 5) != 0 || vd[0] == ISO_VD_END) return;
    if (vd[0] != ISO_VD_PRIMARY && vd[0] != ISO_VD_SUPPLEMENTARY) continue;
    const uint8_t* root = vd + kRootRecordAt;
    medium.copy_for_libcdio(le32(root + 2), blocks_of(le32(root + 10)));
  }
}

struct IsoCloser {
  void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
using IsoHandle = std::unique_ptr<iso9660_t, IsoCloser>;
struct CdioCloser {
  void operator()(CdIo_t* cd) const { cdio_destroy(cd); }
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

class SheetForLibcdio;

// libcdio's reader of the file system: on an ISO image file, or on a CD
// image through its BIN/CUE driver and the sheet written for it.
class Filesystem {
 public:
  explicit Filesystem(IsoHandle iso) : iso_(std::move(iso)) {}
  Filesystem(CdioHandle cd, std::shared_ptr<const SheetForLibcdio> sheet)
      : sheet_(std::move(sheet)), cd_(std::move(cd)) {}
  bool opened() const { return iso_ || cd_; }
  bool joliet() const {
    return iso_ ? iso9660_ifs_get_joliet_level(iso_.get()) > 0 : cd_ && cdio_get_joliet_level(cd_.get()) > 0;
  }
  iso9660_stat_t* stat(const char* path) const {
    return iso_ ? iso9660_ifs_stat(iso_.get(), path) : iso9660_fs_stat(cd_.get(), path);
  }
  CdioList_t* readdir(const char* path) const {
    return iso_ ? iso9660_ifs_readdir(iso_.get(), path) : iso9660_fs_readdir(cd_.get(), path);
  }

 private:
  std::shared_ptr<const SheetForLibcdio> sheet_;  // outlives cd_, which keeps its files open
  IsoHandle iso_;
  CdioHandle cd_;
};

struct ListFree {
  void operator()(CdioList_t* list) const { iso9660_filelist_free(list); }
};
struct StatFree {
  void operator()(iso9660_stat_t* stat) const { iso9660_stat_free(stat); }
};

// A folder of the image: the path that libcdio finds it by, and its extent.
struct Folder {
  std::string path;
  int64_t lsn;
  uint64_t size;
  DiscPath shown;  // its path on the drive, by shown names
};

// An entry of a folder as libcdio gives it.
struct Record {
  std::string cdio_name;  // the name that libcdio finds it by
  std::string name;       // shown; empty for "." and ".." and for names no path can reach
  bool folder;
  bool rock_ridge;
  int64_t lsn;
  uint32_t size;
};

// ISO 9660 and Joliet names end in a version (";1"), and a name without an
// extension keeps its dot before it ("README.;1"). Rock Ridge names are the
// host names the image was made from.
std::string shown_name(std::string name, bool rock_ridge) {
  const size_t version = name.rfind(';');
  if (!rock_ridge && version != std::string::npos && version + 1 < name.size() &&
      name.find_first_not_of("0123456789", version + 1) == std::string::npos) {
    name.resize(version);
    if (!name.empty() && name.back() == '.') name.pop_back();
  }
  // A name with '/' would split libcdio's path.
  if (name == "." || name == ".." || name.find('/') != std::string::npos) return "";
  return name;
}

Record record_of(const iso9660_stat_t& stat) {
  Record r{stat.filename, "", stat.type == iso9660_stat_t::_STAT_DIR, stat.rr.b3_rock == yep, stat.lsn, stat.size};
  r.name = shown_name(r.cdio_name, r.rock_ridge);
  return r;
}

// A folder's records and an index of them by name with ASCII case folded.
struct Listing {
  std::vector<Record> records;
  std::unordered_map<std::string, std::vector<size_t>> by_folded_name;

  explicit Listing(std::vector<Record> all) : records(std::move(all)) {
    for (size_t i = 0; i < records.size(); ++i)
      if (!records[i].name.empty()) by_folded_name[fold(records[i].name)].push_back(i);
  }

  // As on a mounted folder: the exact name, else the case-insensitive match
  // that sorts first in byte order.
  std::optional<size_t> pick(std::string_view component) const {
    const auto found = by_folded_name.find(fold(std::string(component)));
    if (found == by_folded_name.end()) return std::nullopt;
    std::optional<size_t> best;
    for (const size_t i : found->second) {
      if (records[i].name == component) return i;
      if (!best || records[i].name < records[*best].name) best = i;
    }
    return best;
  }

 private:
  static std::string fold(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), lower_ascii);
    return s;
  }
};

class Image {
 public:
  Image(Filesystem fs, std::shared_ptr<const Medium> medium)
      : fs_(std::move(fs)), medium_(std::move(medium)), joliet_(fs_.joliet()) {}

  // Rock Ridge names first (those a mount on Linux shows), then Joliet, then
  // ISO 9660's own. open_fs opens libcdio's reader with or without Joliet.
  static std::unique_ptr<const Image> open(std::shared_ptr<const Medium> medium,
                                           const std::function<Filesystem(bool joliet)>& open_fs) {
    silence_libcdio();
    bool supplementary = false;
    if (!descriptors_sound(*medium, supplementary)) return nullptr;
    copy_descriptors_for_libcdio(*medium);
    auto plain = std::make_unique<const Image>(open_fs(false), medium);
    if (!plain->fs_.opened()) return nullptr;
    if (!supplementary || plain->has_rock_ridge()) return plain;
    auto joliet = std::make_unique<const Image>(open_fs(true), medium);
    return joliet->joliet_ ? std::move(joliet) : std::move(plain);
  }

  const std::shared_ptr<const Medium>& medium() const { return medium_; }

  Folder root() const {
    const std::unique_ptr<iso9660_stat_t, StatFree> stat(fs_.stat("/"));
    if (!stat) return {"/", -1, 0, {}};
    return {"/", stat->lsn, stat->size, {}};
  }

  // The folder's records in the image's order; nullopt when the folder lies
  // outside the image, cannot be read (the system's reason then in
  // unreadable) or is not sound.
  std::optional<std::vector<Record>> list(const Folder& folder, std::string* unreadable = nullptr) const {
    if (!folder_extent_sound(folder.lsn, folder.size, medium_->bytes())) {
      if (unreadable && folder.size > kMaxFolderBytes)
        *unreadable = "its records take " + std::to_string(folder.size) + " bytes, more than the " +
                      std::to_string(kMaxFolderBytes >> 20) + " MiB a folder may take";
      return std::nullopt;
    }
    std::vector<uint8_t> raw(blocks_of(folder.size) * kBlock);
    if (!medium_->read_blocks(static_cast<uint64_t>(folder.lsn), raw.size() / kBlock, raw.data())) {
      if (unreadable) *unreadable = std::strerror(errno);
      return std::nullopt;
    }
    if (!records_sound(raw, joliet_)) return std::nullopt;
    medium_->copy_for_libcdio(static_cast<uint64_t>(folder.lsn), raw.size() / kBlock);
    const std::unique_ptr<CdioList_t, ListFree> list(fs_.readdir(folder.path.c_str()));
    if (!list) return std::nullopt;
    std::vector<Record> records;
    CdioListNode_t* node;
    _CDIO_LIST_FOREACH(node, list.get()) {
      records.push_back(record_of(*static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node))));
    }
    return records;
  }

  // The sub-folder records[which] of parent.
  std::optional<Folder> enter(const Folder& parent, const std::vector<Record>& records, size_t which) const {
    const Record& r = records[which];
    if (!r.folder || r.name.empty() || !found_by_libcdio(records, which)) return std::nullopt;
    DiscPath shown = parent.shown;
    shown.push_back(r.name);
    return Folder{parent.path + r.cdio_name + "/", r.lsn, r.size, std::move(shown)};
  }

 private:
  bool has_rock_ridge() const {
    const auto records = list(root());
    if (!records) return false;
    return std::any_of(records->begin(), records->end(),
                       [](const Record& r) { return r.cdio_name == "." && r.rock_ridge; });
  }

  // libcdio finds a path's folder by name: the first record whose name is
  // the component or, on an ISO 9660 tree without Rock Ridge, whose name in
  // lower case without its version is. It must be the record checked here.
  bool found_by_libcdio(const std::vector<Record>& records, size_t which) const {
    const std::string& wanted = records[which].cdio_name;
    for (size_t i = 0; i < which; ++i) {
      const Record& r = records[i];
      if (r.cdio_name == wanted) return false;
      if (joliet_ || r.rock_ridge || r.cdio_name.empty()) continue;
      std::string translated(r.cdio_name.size() + 1, '\0');
      iso9660_name_translate_ext(r.cdio_name.c_str(), translated.data(), 0);
      if (wanted == translated.c_str()) return false;
    }
    return true;
  }

  Filesystem fs_;
  std::shared_ptr<const Medium> medium_;
  bool joliet_;
};

// A file of the image. Its bytes lie in one extent; a part outside the
// image is a read error. From an ISO image file they are read straight into
// the caller's buffer.
class ImageFile : public DiscFile {
 public:
  ImageFile(std::shared_ptr<const Medium> medium, int64_t lsn, uint64_t size)
      : medium_(std::move(medium)), lsn_(lsn), size_(size) {}

  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
    if (lsn_ < 0) {
      errno = EIO;
      return -1;
    }
    return medium_->read(static_cast<uint64_t>(lsn_) * kBlock + offset, out.first(n)) ? static_cast<int64_t>(n) : -1;
  }
  uint64_t size() const override { return size_; }
  bool in_memory(uint64_t offset, uint64_t length) const override {
    if (lsn_ < 0 || offset > size_ || length > size_ - offset) return false;
    return medium_->in_memory(static_cast<uint64_t>(lsn_) * kBlock + offset, length);
  }
  std::optional<uint64_t> first_block() const override {
    return lsn_ >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(lsn_)) : std::nullopt;
  }

 private:
  std::shared_ptr<const Medium> medium_;
  int64_t lsn_;
  uint64_t size_;
};

// The image as a drive. Each folder is listed once, when first asked for;
// libcdio and the cache are used under one lock.
class IsoDrive : public Drive {
 public:
  explicit IsoDrive(std::unique_ptr<const Image> image) : image_(std::move(image)), root_(image_->root()) {}

  bool find(const std::vector<std::string>& folder, std::string_view pattern,
            std::vector<DirMatch>& matches) const override {
    std::lock_guard lock(mutex_);
    const Listing* listing = walk(folder);
    if (!listing) return false;
    for (const Record& r : listing->records)
      if (!r.name.empty() && name_matches(pattern, r.name)) matches.push_back({r.name, r.folder ? 0 : r.size});
    drive_names::sort_matches(matches);
    return true;
  }

  std::vector<UnreadableFolder> unreadable_folders() const override {
    std::lock_guard lock(mutex_);
    return unreadable_;
  }

  std::unique_ptr<DiscFile> open(const std::vector<std::string>& file) const override {
    std::lock_guard lock(mutex_);
    const Record* r = file_record(file);
    if (!r) return nullptr;
    return std::make_unique<ImageFile>(image_->medium(), r->lsn, r->size);
  }

  std::optional<uint64_t> disc_position(const std::vector<std::string>& file) const override {
    std::lock_guard lock(mutex_);
    const Record* r = file_record(file);
    if (!r || r->lsn < 0) return std::nullopt;
    return static_cast<uint64_t>(r->lsn) * kBlock;
  }

 private:
  // The record of the file at the components; null for nothing or a folder.
  const Record* file_record(const std::vector<std::string>& file) const {
    if (file.empty()) return nullptr;
    const Listing* listing = walk({file.begin(), file.end() - 1});
    if (!listing) return nullptr;
    const auto pick = listing->pick(file.back());
    if (!pick || listing->records[*pick].folder) return nullptr;
    return &listing->records[*pick];
  }

  // The listing of the folder at the components, each component chosen as on
  // a mounted folder; null when it cannot be reached or read.
  const Listing* walk(const std::vector<std::string>& components) const {
    Folder folder = root_;
    const Listing* listing = listed(folder);
    for (const auto& component : components) {
      if (!listing) return nullptr;
      const auto pick = listing->pick(component);
      if (!pick) return nullptr;
      const auto next = image_->enter(folder, listing->records, *pick);
      if (!next) return nullptr;
      folder = *next;
      listing = listed(folder);
    }
    return listing;
  }

  // A folder's listing from the cache, read on first use. Entries are never
  // removed, so the pointer stays valid for the drive's life.
  const Listing* listed(const Folder& folder) const {
    auto found = folders_.find(folder.path);
    if (found == folders_.end()) {
      std::string unreadable;
      auto records = image_->list(folder, &unreadable);
      if (!unreadable.empty()) unreadable_.push_back({folder.shown, unreadable});
      std::optional<Listing> listing;
      if (records) listing.emplace(std::move(*records));
      found = folders_.emplace(folder.path, std::move(listing)).first;
    }
    return found->second ? &*found->second : nullptr;
  }

  std::unique_ptr<const Image> image_;
  const Folder root_;
  mutable std::mutex mutex_;
  mutable std::vector<UnreadableFolder> unreadable_;
  mutable std::map<std::string, std::optional<Listing>> folders_;
};

std::shared_ptr<const Drive> drive_of(std::unique_ptr<const Image> image) {
  if (!image) return nullptr;
  return std::make_shared<const IsoDrive>(std::move(image));
}

std::shared_ptr<const Drive> iso_image_drive(const std::string& path, std::unique_ptr<SourceFile> file) {
  const auto bytes = file->bytes();
  if (!bytes) return nullptr;
  auto medium = std::make_shared<const Medium>(std::move(file), *bytes, kBlock, 0);
  return drive_of(Image::open(medium, [&](bool joliet) {
    const std::string copy = medium->path_for_libcdio();
    const std::string& read = copy.empty() ? path : copy;
    return Filesystem(IsoHandle(iso9660_open_ext(read.c_str(), joliet ? ISO_EXTENSION_JOLIET : ISO_EXTENSION_NONE)));
  }));
}

// A sheet of one data track for libcdio, which reads a raw image only
// through a sheet and only from the file named like the sheet itself: a
// private folder holding image.cue and image.bin, a link to the image.
// libcdio never parses the user's own sheet. The folder is made in the
// temporary folder, or beside the image where no link can be made from
// there (on Windows a hard link stays on its volume). It is removed once
// libcdio has opened the image; Windows removes no file that is open, so
// there what stays goes with the sheet's last owner, after libcdio.
class SheetForLibcdio {
 public:
  SheetForLibcdio(const std::string& bin_path, bool mode2) {
    const std::string text = std::string("FILE \"image.bin\" BINARY\n  TRACK 01 ") +
                             (mode2 ? "MODE2/2352" : "MODE1/2352") + "\n    INDEX 01 00:00:00\n";
    for (const std::string& parent : {std::string(), host_folder_of(bin_path)}) {
      folder_ = std::make_unique<ScratchFolder>(parent);
      if (folder_->write_file("image.cue", text) && folder_->link_file("image.bin", bin_path)) {
        path_ = host_path_in(folder_->path(), "image.cue");
        return;
      }
    }
  }
  // Empty when the sheet could not be written.
  const std::string& path() const { return path_; }
  void remove() { folder_->remove(); }

 private:
  std::unique_ptr<ScratchFolder> folder_;
  std::string path_;
};

// A CD image whose first track (Mode 1 or Mode 2 Form 1) starts at the start
// of the file at bin_path (absolute): libcdio's BIN/CUE driver reads its file
// system, the checks its raw sectors.
std::shared_ptr<const Drive> cd_image_drive(const std::string& bin_path, bool mode2) {
  if (bin_path.find_first_of("\"\n\r") != std::string::npos) return nullptr;
  auto file = SourceFile::open(bin_path);
  if (!file) return nullptr;
  const auto raw_bytes = file->bytes();
  if (!raw_bytes || *raw_bytes % kCdRawSector != 0) return nullptr;
  auto medium = std::make_shared<const Medium>(std::move(file), *raw_bytes / kCdRawSector * kBlock, kCdRawSector,
                                               mode2 ? kCdMode2DataAt : kCdMode1DataAt);
  const std::string copy = medium->path_for_libcdio();
  const auto sheet = std::make_shared<SheetForLibcdio>(copy.empty() ? bin_path : copy, mode2);
  if (sheet->path().empty()) return nullptr;
  auto image = Image::open(medium, [&](bool joliet) {
    CdioHandle cd(cdio_open_cue(sheet->path().c_str()));
    if (cd && !iso9660_fs_read_superblock(cd.get(), joliet ? ISO_EXTENSION_JOLIET : ISO_EXTENSION_NONE)) cd.reset();
    return Filesystem(std::move(cd), sheet);
  });
  sheet->remove();
  return drive_of(std::move(image));
}

constexpr const char* kNotAnImage = "not a folder, an ISO 9660 image, a CD image or a disc device that can be read";

std::string explain_cue_sheet(const std::string& cue_path) {
  std::string why;
  const auto layout = sheet_layout(cue_path, &why);
  if (!layout) return why;
  const std::string& image = layout->data_file;
  return "a cue sheet whose image " + image.substr(image.find_last_of("/\\") + 1) + ": " + explain_image(image);
}

}  // namespace

std::string explain_image(const std::string& host_path) {
  const std::string path = host_real_path(host_path);
  if (is_cue_sheet_path(path)) return explain_cue_sheet(path);
  const auto file = SourceFile::open(path);
  if (!file) return std::string("cannot be read: ") + std::strerror(errno);
  const auto layout = image_layout(path);
  uint8_t descriptor[kBlock];
  const uint64_t sector_bytes = layout ? layout->sector_bytes() : kCdRawSector;
  const uint64_t at = kFirstDescriptor * sector_bytes + (layout ? layout->data_at() : kCdMode1DataAt);
  const auto bytes = file->bytes();
  if (bytes && *bytes > at && file->read_fully(at, descriptor) < 0)
    return std::string("cannot be read at its volume descriptor: ") + std::strerror(errno);
  return kNotAnImage;
}

std::shared_ptr<const Drive> image_drive(const std::string& host_path) {
  const auto layout = image_layout(host_path);
  if (!layout) return nullptr;
  if (layout->raw) return cd_image_drive(layout->data_file, layout->mode2);
  auto file = SourceFile::open(layout->data_file);
  return file ? iso_image_drive(layout->data_file, std::move(file)) : nullptr;
}
