// ISO 9660 images and CD dumps read through libcdio's ISO 9660 library, the
// same on both systems: the file access is the host's (host/source_file.h),
// the blocks come through disc/image_blocks.h, and every folder is read and
// checked (disc/iso_records.h) before libcdio parses it: libcdio is only
// asked for a folder whose ancestors all passed the check.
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
#include "disc/image_blocks.h"
#include "disc/image_layout.h"
#include "disc/iso_records.h"
#include "disc/readers.h"
#include "host/ascii.h"
#include "host/source_file.h"

namespace {

using iso_records::kBlock;
using iso_records::kFirstDescriptor;
// Linux's own ISO 9660 reader looks no further for the volume descriptors.
// libcdio reads them until the set's terminator or the end of the image,
// which on a damaged image of a dual-layer disc is gigabytes for every open.
constexpr uint64_t kDescriptorEnd = 100;
constexpr size_t kRootRecordAt = 156;  // in a primary or supplementary descriptor
using iso_records::blocks_of;
using iso_records::folder_extent_sound;
using iso_records::kMaxFolderBytes;
using iso_records::le32;
using iso_records::record_sound;
using iso_records::records_sound;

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

// The volume descriptor set from block 16: a primary descriptor first, its
// terminator before block 100, and every root record sound and inside the
// image. supplementary tells whether a supplementary descriptor (which a
// Joliet tree needs) is among them.
bool descriptors_sound(const ImageBlocks& blocks, bool& supplementary) {
  supplementary = false;
  uint8_t vd[kBlock];
  for (uint64_t block = kFirstDescriptor; block < kDescriptorEnd; ++block) {
    // Past the primary descriptor, one that does not read ends the set.
    if (!blocks.read_blocks(block, 1, vd)) return block > kFirstDescriptor;
    if (std::memcmp(vd + 1, "CD001", 5) != 0) return false;
    if (vd[0] == ISO_VD_END) return true;
    if (block == kFirstDescriptor && vd[0] != ISO_VD_PRIMARY) return false;
    if (vd[0] != ISO_VD_PRIMARY && vd[0] != ISO_VD_SUPPLEMENTARY) continue;
    supplementary = supplementary || vd[0] == ISO_VD_SUPPLEMENTARY;
    const uint8_t* root = vd + kRootRecordAt;
    if (!record_sound(root, kBlock - kRootRecordAt) ||
        !folder_extent_sound(le32(root + 2), le32(root + 10), blocks.bytes()))
      return false;
  }
  return false;
}

// Gives libcdio's copy of the image the volume descriptors and the root
// folder of each tree.
void copy_descriptors_for_libcdio(const ImageBlocks& blocks) {
  blocks.copy_for_libcdio(kFirstDescriptor, kDescriptorEnd - kFirstDescriptor);
  uint8_t vd[kBlock];
  for (uint64_t block = kFirstDescriptor; block < kDescriptorEnd; ++block) {
    if (!blocks.read_blocks(block, 1, vd) || std::memcmp(vd + 1, "CD001", 5) != 0 || vd[0] == ISO_VD_END) return;
    if (vd[0] != ISO_VD_PRIMARY && vd[0] != ISO_VD_SUPPLEMENTARY) continue;
    const uint8_t* root = vd + kRootRecordAt;
    blocks.copy_for_libcdio(le32(root + 2), blocks_of(le32(root + 10)));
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
class LibcdioReader {
 public:
  explicit LibcdioReader(IsoHandle iso) : iso_(std::move(iso)) {}
  LibcdioReader(CdioHandle cd, std::shared_ptr<const SheetForLibcdio> sheet)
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

class IsoTree {
 public:
  IsoTree(LibcdioReader fs, std::shared_ptr<const ImageBlocks> blocks)
      : fs_(std::move(fs)), blocks_(std::move(blocks)), joliet_(fs_.joliet()) {}

  // Rock Ridge names first (those a mount on Linux shows), then Joliet, then
  // ISO 9660's own. open_fs opens libcdio's reader with or without Joliet.
  static std::unique_ptr<const IsoTree> open(std::shared_ptr<const ImageBlocks> blocks,
                                             const std::function<LibcdioReader(bool joliet)>& open_fs) {
    silence_libcdio();
    bool supplementary = false;
    if (!descriptors_sound(*blocks, supplementary)) return nullptr;
    copy_descriptors_for_libcdio(*blocks);
    auto plain = std::make_unique<const IsoTree>(open_fs(false), blocks);
    if (!plain->fs_.opened()) return nullptr;
    if (!supplementary || plain->has_rock_ridge()) return plain;
    auto joliet = std::make_unique<const IsoTree>(open_fs(true), blocks);
    return joliet->joliet_ ? std::move(joliet) : std::move(plain);
  }

  const std::shared_ptr<const ImageBlocks>& blocks() const { return blocks_; }

  Folder root() const {
    const std::unique_ptr<iso9660_stat_t, StatFree> stat(fs_.stat("/"));
    if (!stat) return {"/", -1, 0, {}};
    return {"/", stat->lsn, stat->size, {}};
  }

  // The folder's records in the image's order; nullopt when the folder lies
  // outside the image, cannot be read (the system's reason then in
  // unreadable) or is not sound.
  std::optional<std::vector<Record>> list(const Folder& folder, std::string* unreadable = nullptr) const {
    if (!folder_extent_sound(folder.lsn, folder.size, blocks_->bytes())) {
      if (unreadable && folder.size > kMaxFolderBytes)
        *unreadable = "its records take " + std::to_string(folder.size) + " bytes, more than the " +
                      std::to_string(kMaxFolderBytes >> 20) + " MiB a folder may take";
      return std::nullopt;
    }
    std::vector<uint8_t> raw(blocks_of(folder.size) * kBlock);
    if (!blocks_->read_blocks(static_cast<uint64_t>(folder.lsn), raw.size() / kBlock, raw.data())) {
      if (unreadable) *unreadable = std::strerror(errno);
      return std::nullopt;
    }
    if (!records_sound(raw, joliet_)) return std::nullopt;
    blocks_->copy_for_libcdio(static_cast<uint64_t>(folder.lsn), raw.size() / kBlock);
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

  LibcdioReader fs_;
  std::shared_ptr<const ImageBlocks> blocks_;
  bool joliet_;
};

// A file of the image. Its bytes lie in one extent; a part outside the
// image is a read error. From an ISO image file they are read straight into
// the caller's buffer.
class ImageFile : public DiscFile {
 public:
  ImageFile(std::shared_ptr<const ImageBlocks> blocks, int64_t lsn, uint64_t size)
      : blocks_(std::move(blocks)), lsn_(lsn), size_(size) {}

  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
    if (lsn_ < 0) {
      errno = EIO;
      return -1;
    }
    return blocks_->read(static_cast<uint64_t>(lsn_) * kBlock + offset, out.first(n)) ? static_cast<int64_t>(n) : -1;
  }
  uint64_t size() const override { return size_; }
  bool in_memory(uint64_t offset, uint64_t length) const override {
    if (lsn_ < 0 || offset > size_ || length > size_ - offset) return false;
    return blocks_->in_memory(static_cast<uint64_t>(lsn_) * kBlock + offset, length);
  }
  std::optional<uint64_t> first_block() const override {
    return lsn_ >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(lsn_)) : std::nullopt;
  }

 private:
  std::shared_ptr<const ImageBlocks> blocks_;
  int64_t lsn_;
  uint64_t size_;
};

// The image as a drive. Each folder is listed once, when first asked for;
// libcdio and the cache are used under one lock.
class IsoDrive : public Drive {
 public:
  explicit IsoDrive(std::unique_ptr<const IsoTree> image) : image_(std::move(image)), root_(image_->root()) {}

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
    return std::make_unique<ImageFile>(image_->blocks(), r->lsn, r->size);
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

  std::unique_ptr<const IsoTree> image_;
  const Folder root_;
  mutable std::mutex mutex_;
  mutable std::vector<UnreadableFolder> unreadable_;
  mutable std::map<std::string, std::optional<Listing>> folders_;
};

std::shared_ptr<const Drive> drive_of(std::unique_ptr<const IsoTree> image) {
  if (!image) return nullptr;
  return std::make_shared<const IsoDrive>(std::move(image));
}

std::shared_ptr<const Drive> iso_image_drive(const std::string& path, std::unique_ptr<SourceFile> file) {
  const auto bytes = file->bytes();
  if (!bytes) return nullptr;
  auto blocks = std::make_shared<const ImageBlocks>(std::move(file), *bytes, kBlock, 0);
  return drive_of(IsoTree::open(blocks, [&](bool joliet) {
    const std::string copy = blocks->path_for_libcdio();
    const std::string& read = copy.empty() ? path : copy;
    return LibcdioReader(IsoHandle(iso9660_open_ext(read.c_str(), joliet ? ISO_EXTENSION_JOLIET : ISO_EXTENSION_NONE)));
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
  if (!raw_bytes) return nullptr;
  auto blocks = std::make_shared<const ImageBlocks>(std::move(file), *raw_bytes / kCdRawSector * kBlock, kCdRawSector,
                                                    mode2 ? kCdMode2DataAt : kCdMode1DataAt);
  const std::string copy = blocks->path_for_libcdio();
  const auto sheet = std::make_shared<SheetForLibcdio>(copy.empty() ? bin_path : copy, mode2);
  if (sheet->path().empty()) return nullptr;
  auto image = IsoTree::open(blocks, [&](bool joliet) {
    CdioHandle cd(cdio_open_cue(sheet->path().c_str()));
    if (cd && !iso9660_fs_read_superblock(cd.get(), joliet ? ISO_EXTENSION_JOLIET : ISO_EXTENSION_NONE)) cd.reset();
    return LibcdioReader(std::move(cd), sheet);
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
