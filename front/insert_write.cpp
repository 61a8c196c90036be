// PATCHED written: a folder of changed archives, or a patched copy of an
// image, put in place only once it is complete.
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "disc/cd_sector.h"
#include "front/insert.h"
#include "host/host.h"
#include "disc/cue_sheet.h"
#include "host/patched_copy.h"

namespace fs = std::filesystem;

namespace {

// The data bytes of one sector; block numbers and run offsets are turned into image positions with
// it.
constexpr uint64_t kBlock = 2048;

// The whole file at the path of the drive, with the runs written over it.
std::string patched_archive(const Drive& drive, const ArchivePatch& patch, std::vector<uint8_t>& bytes) {
  const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
  if (!file || file->size() == DiscFile::kUnknownSize) return "cannot open " + patch.label;
  bytes.resize(static_cast<size_t>(file->size()));
  // A short read counts as a failure too, so an archive is never written with a tail of zeros.
  if (file->read_at(0, bytes) != static_cast<int64_t>(bytes.size())) return "cannot read " + patch.label;
  // Runs overwrite and never lengthen: offset plus length must stay within the archive's size.
  // Where two runs overlap, the later one wins.
  for (const ByteRun& run : patch.runs) std::copy(run.bytes.begin(), run.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(run.offset));
  return {};
}

// Six characters out of 36 give about 2.2 billion names; the remainder stays within 0 to 35, short
// of the literal's closing zero.
std::string random_suffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string s;
  for (int i = 0; i < 6; ++i) s += kChars[device() % 36];
  return s;
}

// A new folder at output holding each changed archive under its disc path.
std::string write_folder(const Drive& drive, const std::string& output, const std::vector<ArchivePatch>& patches) {
  std::error_code ec;
  const fs::path target(output);
  if (fs::exists(target, ec) && !(fs::is_directory(target, ec) && fs::is_empty(target, ec)))
    return output + " already exists and is not an empty folder";
  // A bare name such as "out" has no parent path, so the current folder stands in for it.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The working folder lies beside the target, so the final rename stays within one folder:
  // "a/new" is built as "a/.new.partial-" and the suffix.
  const fs::path temp = parent / ("." + target.filename().string() + ".partial-" + random_suffix());
  // create_directory makes one level only, so the parent must exist. It answers false for a name
  // already there, so a folder left by another run isn't reused.
  if (!fs::create_directory(temp, ec)) return "cannot make " + temp.string() + ": " + ec.message();
  const auto fail = [&](const std::string& why) {
    fs::remove_all(temp, ec);
    return why;
  };
  for (const ArchivePatch& patch : patches) {
    // Declared inside the loop, so only one archive is held in memory at a time.
    std::vector<uint8_t> bytes;
    if (std::string why = patched_archive(drive, patch, bytes); !why.empty()) return fail(why);
    fs::path folder = temp;
    // All parts but the last are folders: IMAGE, ILLUST, X makes IMAGE/ILLUST and leaves X as the
    // file name. The path needs at least one part, for back() below.
    for (size_t i = 0; i + 1 < patch.path.size(); ++i) folder /= patch.path[i];
    std::string why;
    if (!host_make_folders(folder.string(), why)) return fail("cannot make " + folder.string() + ": " + why);
    auto file = host_create_output(folder.string(), patch.path.back(), why);
    if (!file) return fail("cannot write " + (folder / patch.path.back()).string() + ": " + why);
    if (!file->write(bytes) || !file->commit()) return fail("cannot write " + patch.label + ": " + file->failure());
  }
  // An empty target is cleared first because a rename onto an existing folder isn't allowed on
  // every platform. Plain remove, unlike remove_all, leaves a folder that has gained files since
  // the check above.
  if (fs::exists(target, ec)) fs::remove(target, ec);
  fs::rename(temp, target, ec);
  // The message is put together before fail runs, whose remove_all overwrites ec.
  if (ec) return fail("cannot put the folder in place as " + output + ": " + ec.message());
  return {};
}

// Where the data blocks of an image lie in its file.
struct ImageLayout {
  std::string data_file;  // the ISO image, or the raw image a cue sheet names
  // True when the file holds whole sectors of kCdRawSector bytes, false when it holds the
  // 2,048-byte blocks alone.
  bool raw = false;
  // Counts only when raw is true: it moves the start of the data within a sector and is passed on
  // to the error codes.
  bool mode2 = false;
};

// Answers nullopt only for a cue sheet that doesn't parse. An image that can't be opened comes out
// as a plain one, and the failure is left to the copying.
std::optional<ImageLayout> layout_of(const std::string& source) {
  ImageLayout layout{source};
  if (source.size() > 4 && (source.ends_with(".cue") || source.ends_with(".CUE"))) {
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto sheet = parse_cue_sheet(text);
    if (!sheet) return std::nullopt;
    const fs::path folder = fs::path(source).parent_path();
    // Only the first file of the sheet is used, looked up from the sheet's own folder; an absolute
    // name replaces that folder. It is taken as raw without a look at its content.
    return ImageLayout{(folder.empty() ? fs::path(sheet->files[0]) : folder / sheet->files[0]).string(), true,
                       sheet->mode2};
  }
  std::ifstream in(fs::path(source), std::ios::binary);
  // Zeroed, so that a file too short to fill it fails the comparison below.
  uint8_t head[16] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  static constexpr uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::error_code ec;
  const uint64_t bytes = fs::file_size(fs::path(source), ec);
  // Size alone can't decide: 147 blocks of 2,048 bytes are 301,056 bytes, which is also 128 raw
  // sectors. The sector's opening bytes must match as well.
  if (!ec && bytes % kCdRawSector == 0 && std::equal(std::begin(kSync), std::end(kSync), head)) {
    layout.raw = true;
    // The mode byte follows 12 sync bytes and 3 address bytes. The first sector's mode is taken
    // for the whole image.
    layout.mode2 = head[15] == 2;
  }
  return layout;
}

// A patched copy of the image; in a raw image each changed sector gets its
// error codes anew.
std::string write_image(const Drive& drive, const std::string& source, const std::string& output,
                        const std::vector<ArchivePatch>& patches) {
  const auto layout = layout_of(source);
  if (!layout) return "cannot read the cue sheet " + source;
  std::string why;
  auto copy = host_patched_copy(layout->data_file, output, why);
  if (!copy) return "cannot copy " + layout->data_file + " to " + output + ": " + why;
  // Sectors are gathered before any is written, because several runs may fall into one sector and
  // its codes must cover them all.
  std::map<uint64_t, std::vector<uint8_t>> sectors;  // raw: each changed sector
  // A raw sector has 12 sync and 4 header bytes before its data; Mode 2 adds a subheader of 8.
  const uint64_t data_at = layout->mode2 ? 24 : 16;
  for (const ArchivePatch& patch : patches) {
    const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
    const auto block = file ? file->first_block() : std::nullopt;
    if (!block) return "cannot find where " + patch.label + " lies in the image";
    for (const ByteRun& run : patch.runs) {
      // A position counted as if the image held data blocks only, with the archive in one unbroken
      // piece. Block 100 and offset 5,000 give 209,800: sector 102, byte 904 of its data.
      const uint64_t at = *block * kBlock + run.offset;
      if (!layout->raw) {
        if (!copy->write_at(at, run.bytes)) return "cannot write " + output + ": " + copy->failure();
        continue;
      }
      for (uint64_t i = 0; i < run.bytes.size();) {
        const uint64_t sector = (at + i) / kBlock, within = (at + i) % kBlock;
        // A run is cut at sector borders: 3,000 bytes starting at byte 904 put 1,144 into the
        // first sector and 1,856 into the next.
        const uint64_t take = std::min<uint64_t>(kBlock - within, run.bytes.size() - i);
        // Only a sector not yet held is read from the copy; reading it again would lose what
        // earlier runs changed in it.
        auto [it, fresh] = sectors.try_emplace(sector, kCdRawSector);
        if (fresh && !copy->read_at(sector * kCdRawSector, it->second))
          return "cannot read " + output + ": " + copy->failure();
        std::copy_n(run.bytes.begin() + static_cast<std::ptrdiff_t>(i), take,
                    it->second.begin() + static_cast<std::ptrdiff_t>(data_at + within));
        i += take;
      }
    }
  }
  for (auto& [sector, raw] : sectors) {
    // Must come after all runs are laid in, as the codes are computed from the sector's final
    // bytes.
    cd_sector_codes(raw, layout->mode2);
    if (!copy->write_at(sector * kCdRawSector, raw)) return "cannot write " + output + ": " + copy->failure();
  }
  // Reached only when every write succeeded; each failure above returns without a commit.
  if (!copy->commit()) return "cannot put " + output + " in place: " + copy->failure();
  return {};
}

}  // namespace

// Answers an empty string when output may be used. write_patched doesn't repeat these tests, so
// this has to be asked first.
std::string refuse_output(const std::string& source, const std::string& output) {
  std::error_code ec;
  if (host_same_file(source, output)) return "PATCHED " + output + " is SOURCE itself";
  if (fs::is_directory(source, ec)) {
    // The weak form is needed because PATCHED need not exist yet; it resolves links and ".." in
    // the part that does.
    const fs::path from = fs::weakly_canonical(source, ec), to = fs::weakly_canonical(output, ec);
    // Climbs from PATCHED one folder at a time and compares whole paths, so /d/disc/a/b is found
    // inside /d/disc while /d/disc2 is not.
    for (fs::path p = to; !p.empty() && p != p.root_path(); p = p.parent_path())
      if (p == from) return "PATCHED " + output + " lies inside SOURCE";
    return {};
  }
  // Matters for a cue sheet, where the image is another file than SOURCE. A sheet that can't be
  // parsed passes here and is reported by write_image.
  const auto layout = layout_of(source);
  if (layout && host_same_file(layout->data_file, output)) return "PATCHED " + output + " is the image SOURCE reads";
  return {};
}

std::string write_patched(const Drive& drive, const std::string& source, const std::string& output,
                          const std::vector<ArchivePatch>& patches) {
  std::error_code ec;
  // The kind of SOURCE decides the kind of PATCHED; whatever isn't a folder is treated as an
  // image.
  if (fs::is_directory(source, ec)) return write_folder(drive, output, patches);
  return write_image(drive, source, output, patches);
}
