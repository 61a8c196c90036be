// PATCHED written: a folder of changed archives, or a patched copy of an
// image, put in place only once it is complete.
#include <filesystem>
#include <map>
#include <random>

#include "front/insert.h"
#include "host/host.h"
#include "disc/image_patch.h"
#include "host/patched_copy.h"

namespace fs = std::filesystem;

namespace {

// The whole file at the path of the drive, with the runs written over it.
std::string patched_archive(const Drive& drive, const ArchivePatch& patch, std::vector<uint8_t>& bytes) {
  const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
  // A file of unknown size is refused because the buffer is sized for the whole file before the
  // read. A short read counts as a failure below.
  if (!file || file->size() == DiscFile::kUnknownSize) return "cannot open " + patch.label;
  bytes.resize(static_cast<size_t>(file->size()));
  if (file->read_at(0, bytes) != static_cast<int64_t>(bytes.size())) return "cannot read " + patch.label;
  // Each run must lie inside the file, since the copy does not enlarge the buffer. A run of 3
  // bytes at offset 100 replaces bytes 100 to 102.
  for (const ByteRun& run : patch.runs) std::copy(run.bytes.begin(), run.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(run.offset));
  return {};
}

// Six characters out of 36 give about 2.2 billion suffixes. The remainder is at most 35, so the
// string's closing null is never picked.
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
  // An empty folder at the target is accepted and replaced at the end. A file or a folder with
  // content is refused.
  if (fs::exists(target, ec) && !(fs::is_directory(target, ec) && fs::is_empty(target, ec)))
    return output + " already exists and is not an empty folder";
  // A bare name such as "out" has no parent path, so the temporary folder goes into the current
  // one.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Made beside the target so that the final rename stays within one parent folder. For "x/out" it
  // is "x/.out.partial-" and the suffix.
  const fs::path temp = parent / ("." + target.filename().string() + ".partial-" + random_suffix());
  // create_directory also returns false for a folder that already exists, so the archives never go
  // into one left by another run.
  if (!fs::create_directory(temp, ec)) return "cannot make " + temp.string() + ": " + ec.message();
  // Every failure from here on must go through this, or the temporary folder stays behind. Callers
  // build their message first, because remove_all overwrites the shared ec.
  const auto fail = [&](const std::string& why) {
    fs::remove_all(temp, ec);
    return why;
  };
  for (const ArchivePatch& patch : patches) {
    std::vector<uint8_t> bytes;
    if (std::string why = patched_archive(drive, patch, bytes); !why.empty()) return fail(why);
    fs::path folder = temp;
    // The last part of the path is the file name, so {"DATA", "A.BIN"} makes the folder DATA and
    // then writes A.BIN in it. The path must not be empty.
    for (size_t i = 0; i + 1 < patch.path.size(); ++i) folder /= patch.path[i];
    std::string why;
    if (!host_make_folders(folder.string(), why)) return fail("cannot make " + folder.string() + ": " + why);
    auto file = host_create_output(folder.string(), patch.path.back(), why);
    if (!file) return fail("cannot write " + (folder / patch.path.back()).string() + ": " + why);
    if (!file->write(bytes) || !file->commit()) return fail("cannot write " + patch.label + ": " + file->failure());
  }
  // The empty folder makes way because a rename onto an existing folder fails on some platforms.
  // fs::remove does not delete a folder with content, so files added to it since the first check
  // are kept.
  if (fs::exists(target, ec)) fs::remove(target, ec);
  fs::rename(temp, target, ec);
  if (ec) return fail("cannot put the folder in place as " + output + ": " + ec.message());
  return {};
}

// A patched copy of the file that holds the image's blocks; in a CD dump
// each changed sector gets its error codes anew.
std::string write_image(const Drive& drive, const std::string& source, const std::string& output,
                        const std::vector<ArchivePatch>& patches) {
  // Failures below simply return: without the commit at the end, the copy is not put in place as
  // the output.
  const auto layout = image_layout(source);
  if (!layout) return "cannot tell where the blocks of " + source + " lie";
  std::string why;
  auto copy = host_patched_copy(layout->data_file, output, why);
  if (!copy) return "cannot copy " + layout->data_file + " to " + output + ": " + why;
  ImagePatch image(*layout, *copy, output);
  for (const ArchivePatch& patch : patches) {
    const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
    const auto block = file ? file->first_block() : std::nullopt;
    // Offsets in a run count from the start of the archive, so the archive's first block is added:
    // offset 10 in an archive at block 20 goes to 20 * kCdBlock + 10. This relies on the archive's
    // blocks lying one after another.
    if (!block) return "cannot find where " + patch.label + " lies in the image";
    for (const ByteRun& run : patch.runs)
      if (std::string failed = image.put(*block * kCdBlock + run.offset, run.bytes); !failed.empty()) return failed;
  }
  // Called once, after the last put and before the commit, so a failure here still keeps the
  // output from being put in place.
  if (std::string failed = image.finish(); !failed.empty()) return failed;
  if (!copy->commit()) return "cannot put " + output + " in place: " + copy->failure();
  return {};
}

}  // namespace

// Returns the reason the output would overwrite or fall inside what is being read, or an empty
// string if it may be used.
std::string refuse_output(const std::string& source, const std::string& output) {
  std::error_code ec;
  if (host_same_file(source, output)) return "PATCHED " + output + " is SOURCE itself";
  if (fs::is_directory(source, ec)) {
    // weakly_canonical resolves links in the part of a path that exists, so it also works for an
    // output not yet made.
    const fs::path from = fs::weakly_canonical(source, ec), to = fs::weakly_canonical(output, ec);
    // Climbs from the output to the root, comparing whole paths. With SOURCE /a/b, the output
    // /a/b/c/out matches at the third step, while /a/bc never does.
    for (fs::path p = to; !p.empty() && p != p.root_path(); p = p.parent_path())
      if (p == from) return "PATCHED " + output + " lies inside SOURCE";
    return {};
  }
  // Every file the image is read from, its cue sheet's files too, through
  // any link.
  const auto layout = image_layout(source);
  // An image whose layout cannot be told is not refused here. write_image fails on it with its own
  // message.
  if (!layout) return {};
  for (const std::string& file : layout->files)
    if (host_same_file(file, output))
      return "PATCHED " + output + " is " + (file == layout->data_file ? "the image" : "a file") + " SOURCE reads";
  return {};
}

// The kind of SOURCE decides the kind of output: a folder gives a folder of changed archives, and
// anything else is handled as an image. Returns an empty string on success, otherwise the reason.
std::string write_patched(const Drive& drive, const std::string& source, const std::string& output,
                          const std::vector<ArchivePatch>& patches) {
  std::error_code ec;
  if (fs::is_directory(source, ec)) return write_folder(drive, output, patches);
  return write_image(drive, source, output, patches);
}
