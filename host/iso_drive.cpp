// Linux: ISO 9660 images read through libcdio's ISO 9660 library.
//
// libcdio 2.1 trusts the lengths inside directory records: a name or a Rock
// Ridge entry that runs past its record makes it read past its buffer, an
// entry shorter than its fields makes it copy a name without bound, a
// symbolic link component that overruns its entry wraps its count and walks
// on through memory, and a folder of nearly 4 GiB wraps its buffer size. So
// every folder is read and checked here before libcdio parses it, and
// libcdio is only asked for a folder whose ancestors all passed the check.
#include "host/iso_drive.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "host/drive_names.h"

namespace {

constexpr uint64_t kBlock = ISO_BLOCKSIZE;
constexpr uint64_t kFirstDescriptor = ISO_PVD_SECTOR;
// Linux's own ISO 9660 reader looks no further for the volume descriptors.
// libcdio reads them until the set's terminator or the end of the image,
// which on a damaged image of a dual-layer disc is gigabytes for every open.
constexpr uint64_t kDescriptorEnd = 100;
constexpr size_t kRootRecordAt = 156;  // in a primary or supplementary descriptor
// Far beyond any disc's folder; keeps a damaged size from becoming a huge
// allocation inside libcdio.
constexpr uint64_t kMaxFolderBytes = 8u << 20;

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

std::optional<uint64_t> image_bytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  uint64_t bytes = 0;
  if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
  return std::nullopt;
}

// The volume descriptor set from block 16: a primary descriptor first, its
// terminator before block 100, and every root record sound and inside the
// image. supplementary tells whether a supplementary descriptor (which a
// Joliet tree needs) is among them.
bool descriptors_sound(int fd, uint64_t bytes, bool& supplementary) {
  supplementary = false;
  uint8_t vd[kBlock];
  for (uint64_t block = kFirstDescriptor; block < kDescriptorEnd; ++block) {
    if (::pread(fd, vd, kBlock, static_cast<off_t>(block * kBlock)) != static_cast<ssize_t>(kBlock)) return false;
    if (std::memcmp(vd + 1, "CD001", 5) != 0) return false;
    if (vd[0] == ISO_VD_END) return true;
    if (block == kFirstDescriptor && vd[0] != ISO_VD_PRIMARY) return false;
    if (vd[0] != ISO_VD_PRIMARY && vd[0] != ISO_VD_SUPPLEMENTARY) continue;
    supplementary = supplementary || vd[0] == ISO_VD_SUPPLEMENTARY;
    const uint8_t* root = vd + kRootRecordAt;
    if (!record_sound(root, kBlock - kRootRecordAt) || !folder_extent_sound(le32(root + 2), le32(root + 10), bytes))
      return false;
  }
  return false;
}

struct IsoCloser {
  void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
using IsoHandle = std::unique_ptr<iso9660_t, IsoCloser>;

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

// The image's bytes: one descriptor, opened once, that folders and files are
// read from at offsets.
struct ImageBytes {
  UniqueFd fd;
  uint64_t size;

  bool read_blocks(uint64_t block, size_t count, uint8_t* out) const {
    const uint64_t want = count * kBlock;
    if (block > INT32_MAX || (block + count) * kBlock > size) return false;
    return pread_fully(fd.get(), block * kBlock, std::span(out, want)) == static_cast<int64_t>(want);
  }
};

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
    std::transform(s.begin(), s.end(), s.begin(), drive_names::lower_ascii);
    return s;
  }
};

class Image {
 public:
  Image(IsoHandle iso, std::shared_ptr<const ImageBytes> bytes)
      : iso_(std::move(iso)), bytes_(std::move(bytes)), joliet_(iso_ && iso9660_ifs_get_joliet_level(iso_.get()) > 0) {}

  // Rock Ridge names first (those a mount on Linux shows), then Joliet, then
  // ISO 9660's own.
  static std::unique_ptr<const Image> open(const std::string& path) {
    silence_libcdio();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return nullptr;
    const auto size = image_bytes(fd.get());
    bool supplementary = false;
    if (!size || !descriptors_sound(fd.get(), *size, supplementary)) return nullptr;
    const auto bytes = std::make_shared<const ImageBytes>(ImageBytes{std::move(fd), *size});
    auto plain = std::make_unique<const Image>(IsoHandle(iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE)), bytes);
    if (!plain->iso_) return nullptr;
    if (!supplementary || plain->has_rock_ridge()) return plain;
    auto joliet = std::make_unique<const Image>(IsoHandle(iso9660_open_ext(path.c_str(), ISO_EXTENSION_JOLIET)), bytes);
    return joliet->joliet_ ? std::move(joliet) : std::move(plain);
  }

  const std::shared_ptr<const ImageBytes>& bytes() const { return bytes_; }

  Folder root() const {
    const std::unique_ptr<iso9660_stat_t, StatFree> stat(iso9660_ifs_stat(iso_.get(), "/"));
    if (!stat) return {"/", -1, 0};
    return {"/", stat->lsn, stat->size};
  }

  // The folder's records in the image's order; nullopt when the folder lies
  // outside the image, cannot be read or is not sound.
  std::optional<std::vector<Record>> list(const Folder& folder) const {
    if (!folder_extent_sound(folder.lsn, folder.size, bytes_->size)) return std::nullopt;
    std::vector<uint8_t> raw(blocks_of(folder.size) * kBlock);
    if (!bytes_->read_blocks(static_cast<uint64_t>(folder.lsn), raw.size() / kBlock, raw.data()) ||
        !records_sound(raw, joliet_))
      return std::nullopt;
    const std::unique_ptr<CdioList_t, ListFree> list(iso9660_ifs_readdir(iso_.get(), folder.path.c_str()));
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
    return Folder{parent.path + r.cdio_name + "/", r.lsn, r.size};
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

  IsoHandle iso_;
  std::shared_ptr<const ImageBytes> bytes_;
  bool joliet_;
};

// A file of the image, read straight from the image's descriptor. Its bytes
// lie in one extent; a part outside the image is a read error.
class ImageFile : public HostFile {
 public:
  ImageFile(std::shared_ptr<const ImageBytes> bytes, int64_t lsn, uint64_t size)
      : bytes_(std::move(bytes)), lsn_(lsn), size_(size) {}

  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
    const uint64_t at = static_cast<uint64_t>(lsn_) * kBlock + offset;
    if (lsn_ < 0 || at + n > bytes_->size) {
      errno = EIO;
      return -1;
    }
    const int64_t got = pread_fully(bytes_->fd.get(), at, out.first(n));
    if (got >= 0 && static_cast<size_t>(got) < n) errno = EIO;  // the image shrank
    return got == static_cast<int64_t>(n) ? got : -1;
  }
  uint64_t size() const override { return size_; }

 private:
  std::shared_ptr<const ImageBytes> bytes_;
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
      if (!r.name.empty() && host_name_matches(pattern, r.name)) matches.push_back({r.name, r.folder ? 0 : r.size});
    return true;
  }

  std::unique_ptr<HostFile> open(const std::vector<std::string>& file) const override {
    if (file.empty()) return nullptr;
    std::lock_guard lock(mutex_);
    const Listing* listing = walk({file.begin(), file.end() - 1});
    if (!listing) return nullptr;
    const auto pick = listing->pick(file.back());
    if (!pick) return nullptr;
    const Record& r = listing->records[*pick];
    if (r.folder) return nullptr;
    return std::make_unique<ImageFile>(image_->bytes(), r.lsn, r.size);
  }

 private:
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
      auto records = image_->list(folder);
      std::optional<Listing> listing;
      if (records) listing.emplace(std::move(*records));
      found = folders_.emplace(folder.path, std::move(listing)).first;
    }
    return found->second ? &*found->second : nullptr;
  }

  std::unique_ptr<const Image> image_;
  const Folder root_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::optional<Listing>> folders_;
};

}  // namespace

std::shared_ptr<const Drive> iso_drive(const std::string& image_path) {
  auto image = Image::open(image_path);
  if (!image) return nullptr;
  return std::make_shared<const IsoDrive>(std::move(image));
}
