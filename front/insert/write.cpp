// PATCHED written: a folder of changed archives, or a patched copy of an
// image, put in place only once it is complete.
#include "disc/cue_sheet.h"
#include "disc/image_delta.h"
#include "disc/image_patch.h"
#include "front/insert/insert.h"
#include "host/ascii.h"
#include "host/files.h"
#include "host/host.h"
#include "host/patched_copy.h"
#include "host/source_file.h"

namespace {

// The whole file at the path of the drive, with the runs written over it.
std::string patched_archive(const Drive& drive, const ArchivePatch& patch, std::vector<uint8_t>& bytes) {
  const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
  if (!file || file->size() == DiscFile::kUnknownSize) return "cannot open " + patch.label;
  bytes.resize(static_cast<size_t>(file->size()));
  if (file->read_at(0, bytes) != static_cast<int64_t>(bytes.size())) return "cannot read " + patch.label;
  for (const ByteRun& run : patch.runs)
    std::copy(run.bytes.begin(), run.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(run.offset));
  return {};
}

// A new folder at output holding each changed archive under its disc path.
std::string write_folder(const Drive& drive, const std::string& output, const std::vector<ArchivePatch>& patches) {
  std::string why;
  const auto folder = PatchedFolder::make(output, why);
  if (!folder) return why;
  for (const ArchivePatch& patch : patches) {
    std::vector<uint8_t> bytes;
    if (std::string failed = patched_archive(drive, patch, bytes); !failed.empty()) return failed;
    const std::string parent = folder->path_of({patch.path.begin(), patch.path.end() - 1});
    if (!host_make_folders(parent, why)) return "cannot make " + parent + ": " + why;
    // Failures name the file as it will be called in PATCHED.
    std::string shown = output;
    for (const std::string& c : patch.path) shown += host_separator_in(output) + c;
    auto file = host_create_output(parent, patch.path.back(), why);
    if (!file) return "cannot write " + shown + ": " + why;
    if (!file->write(bytes) || !file->commit()) return "cannot write " + shown + ": " + file->failure();
  }
  return folder->commit() ? std::string() : folder->failure();
}

// The changed bytes of every archive put where their blocks lie.
std::string put_patches(const Drive& drive, const std::vector<ArchivePatch>& patches, ImagePatch& image) {
  for (const ArchivePatch& patch : patches) {
    const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
    const auto block = file ? file->first_block() : std::nullopt;
    if (!block) return "cannot find where " + patch.label + " lies in the image";
    for (const ByteRun& run : patch.runs)
      if (std::string failed = image.put(*block * kCdBlock + run.offset, run.bytes); !failed.empty()) return failed;
  }
  return image.finish();
}

// The folder and the bare name of a host path.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const size_t cut = path.find_last_of(host_separator() == '/' ? "/" : "/\\");
  if (cut == std::string::npos) return {"", path};
  return {path.substr(0, cut == 0 ? 1 : cut), path.substr(cut + 1)};
}

// The cue sheet of a patched dump, beside it: SOURCE's sheet with its first
// FILE naming the patched .bin (the sheet's other files copied beside it,
// as the reader takes a sheet's files from its own folder), or for a bare
// dump a sheet of one track in the dump's mode.
std::string write_sheet_beside(const ImageLayout& layout, const std::string& output) {
  const std::string sheet = sheet_beside(output);
  const auto [folder, name] = folder_and_name(sheet);
  const std::string bin = folder_and_name(output).second;
  const bool from_sheet = layout.from_sheet();
  std::optional<std::string> text;
  std::string why;
  if (from_sheet) {
    std::vector<uint8_t> bytes;
    size_t size = 0;
    if (why = host_read_file(layout.files.front(), kMaxCueBytes, bytes, size); !why.empty())
      return "cannot read the cue sheet " + layout.files.front() + ": " + why;
    text = sheet_naming(std::string_view(reinterpret_cast<const char*>(bytes.data()), size), bin);
  } else {
    text = one_track_sheet(bin, layout.mode2);
  }
  if (!text) return "no cue sheet written for " + output + ": its name cannot stand in a sheet";
  for (size_t i = 2; from_sheet && i < layout.files.size(); ++i) {
    const std::string beside = host_path_in(folder.empty() ? "." : folder, folder_and_name(layout.files[i]).second);
    if (host_same_file(layout.files[i], beside)) continue;
    auto copy = host_patched_copy(layout.files[i], beside, why);
    if (!copy || !copy->commit()) return "cannot copy " + layout.files[i] + " beside " + output + ": " + why;
  }
  auto file = host_create_output(folder, name, why);
  if (!file) return "cannot write the cue sheet " + sheet + ": " + why;
  if (!file->write({reinterpret_cast<const uint8_t*>(text->data()), text->size()}) || !file->commit())
    return "cannot write the cue sheet " + sheet + ": " + file->failure();
  return {};
}

// A patched copy of the file that holds the image's blocks; in a CD dump
// each changed sector gets its error codes anew.
std::string write_image(const Drive& drive, const std::string& source, const std::string& output,
                        const std::vector<ArchivePatch>& patches) {
  const auto layout = image_layout(source);
  if (!layout) return "cannot tell where the blocks of " + source + " lie";
  std::string why;
  auto copy = host_patched_copy(layout->data_file, output, why);
  if (!copy) return "cannot copy " + layout->data_file + " to " + output + ": " + why;
  ImagePatch image(*layout, *copy, output);
  if (std::string failed = put_patches(drive, patches, image); !failed.empty()) return failed;
  if (!copy->commit()) return "cannot put " + output + " in place: " + copy->failure();
  return layout->wants_sheet() ? write_sheet_beside(*layout, output) : std::string();
}

}  // namespace

std::string sheet_beside(const std::string& output) {
  const size_t dot = output.find_last_of("./\\");
  const bool image_suffix =
      dot != std::string::npos && output[dot] == '.' &&
      (equal_ignoring_case(output.substr(dot), ".bin") || equal_ignoring_case(output.substr(dot), ".img") ||
       equal_ignoring_case(output.substr(dot), ".iso"));
  return (image_suffix ? output.substr(0, dot) : output) + ".cue";
}

std::string refuse_output(const std::string& source, const std::string& output) {
  if (host_same_file(source, output)) return "PATCHED " + output + " is SOURCE itself";
  if (host_is_folder(source))
    return host_path_within(output, source) ? "PATCHED " + output + " lies inside SOURCE" : std::string();
  // Every file the image is read from, its cue sheet's files too, through
  // any link.
  const auto layout = image_layout(source);
  if (!layout) return {};
  for (const std::string& file : layout->files) {
    if (host_same_file(file, output))
      return "PATCHED " + output + " is " + (file == layout->data_file ? "the image" : "a file") + " SOURCE reads";
    if (layout->wants_sheet() && host_same_file(file, sheet_beside(output)))
      return "the cue sheet of PATCHED " + output + ", " + sheet_beside(output) + ", is a file SOURCE reads";
  }
  return {};
}

std::string write_patched(const Drive& drive, const std::string& source, const std::string& output,
                          const std::vector<ArchivePatch>& patches) {
  if (host_is_folder(source)) return write_folder(drive, output, patches);
  return write_image(drive, source, output, patches);
}

std::string write_patch_file(const Drive& drive, const std::string& source, const std::string& output,
                             const std::vector<ArchivePatch>& patches, DeltaSizes& sizes) {
  const auto layout = image_layout(source);
  if (!layout) return "cannot tell where the blocks of " + source + " lie";
  std::string why;
  auto delta = ImageDelta::open(layout->data_file, why);
  if (!delta) return "cannot read " + layout->data_file + ": " + why;
  ImagePatch image(*layout, *delta, layout->data_file);
  if (std::string failed = put_patches(drive, patches, image); !failed.empty()) return failed;
  const size_t cut = output.find_last_of(host_separator() == '/' ? "/" : "/\\");
  const std::string folder = cut == std::string::npos ? "" : output.substr(0, cut == 0 ? 1 : cut),
                    name = cut == std::string::npos ? output : output.substr(cut + 1);
  auto file = host_create_output(folder, name, why);
  if (!file) return "cannot write " + output + ": " + why;
  if (!delta->write_to(*file, sizes.delta))
    return "cannot write " + output + ": " +
           (file->failure().empty() ? "cannot read " + layout->data_file + ": " + delta->failure() : file->failure());
  if (!file->commit()) return "cannot write " + output + ": " + file->failure();
  sizes.image = delta->size();
  return {};
}
