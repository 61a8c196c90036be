// PATCHED written as the walk hands each archive over: a folder of changed
// archives, a patched copy of an image, or a delta; put in place only once
// it is complete.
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

// The failure of the archive first in the plan's order, as a writer that took
// them in that order and stopped at the first failure would tell it: the
// archives of an image come in the disc's order.
class FirstInPlan {
 public:
  void note(size_t step, std::string why) {
    if (!why.empty() && (why_.empty() || step < step_)) step_ = step, why_ = std::move(why);
  }
  const std::string& why() const { return why_; }
  void clear() { why_.clear(); }

 private:
  size_t step_ = 0;
  std::string why_;
};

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

// One changed archive written into the folder under its disc path.
std::string write_archive(const Drive& drive, const PatchedFolder& folder, const std::string& output,
                          const ArchivePatch& patch) {
  std::vector<uint8_t> bytes;
  if (std::string failed = patched_archive(drive, patch, bytes); !failed.empty()) return failed;
  std::string why;
  const std::string parent = folder.path_of({patch.path.begin(), patch.path.end() - 1});
  if (!host_make_folders(parent, why)) return "cannot make " + parent + ": " + why;
  // Failures name the file as it will be called in PATCHED.
  std::string shown = output;
  for (const std::string& c : patch.path) shown += host_separator_in(output) + c;
  auto file = host_create_output(parent, patch.path.back(), why);
  if (!file) return "cannot write " + shown + ": " + why;
  if (!file->write(bytes) || !file->commit()) return "cannot write " + shown + ": " + file->failure();
  return {};
}

// A new folder at output holding each changed archive under its disc path.
class FolderWriter : public PatchWriter {
 public:
  FolderWriter(const Drive& drive, std::string output) : drive_(drive), output_(std::move(output)) {}
  void begin(const std::vector<std::optional<uint64_t>>&) override {
    folder_.reset();
    failure_.clear();
    failed_.clear();
    folder_ = PatchedFolder::make(output_, failure_);
  }
  void take(const ArchivePatch& patch) override {
    if (!failure_.empty()) return;
    if (!patch.failure.empty())
      failed_.note(patch.step, patch.failure);
    else if (!patch.runs.empty())
      failed_.note(patch.step, write_archive(drive_, *folder_, output_, patch));
  }
  std::string finish() override {
    if (!failure_.empty()) return failure_;
    if (!failed_.why().empty()) return failed_.why();
    return folder_->commit() ? std::string() : folder_->failure();
  }

 private:
  const Drive& drive_;
  const std::string output_;
  std::unique_ptr<PatchedFolder> folder_;
  std::string failure_;  // of the folder itself
  FirstInPlan failed_;
};

// The changed bytes of an archive put where its blocks lie; in a CD dump
// its sectors get their error codes at once.
std::string put_patch(const Drive& drive, const ArchivePatch& patch, ImagePatch& image) {
  if (!patch.failure.empty()) return patch.failure;
  if (patch.runs.empty()) return {};
  const std::unique_ptr<DiscFile> file = open_on(drive, patch.path);
  const auto block = file ? file->first_block() : std::nullopt;
  if (!block) return "cannot find where " + patch.label + " lies in the image";
  for (const ByteRun& run : patch.runs)
    if (std::string failed = image.put(*block * kCdBlock + run.offset, run.bytes); !failed.empty()) return failed;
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
class ImageWriter : public PatchWriter {
 public:
  ImageWriter(const Drive& drive, std::string source, std::string output)
      : drive_(drive), source_(std::move(source)), output_(std::move(output)) {}
  void begin(const std::vector<std::optional<uint64_t>>&) override {
    image_.reset();
    copy_.reset();
    failure_.clear();
    failed_.clear();
    layout_ = image_layout(source_);
    if (!layout_) {
      failure_ = "cannot tell where the blocks of " + source_ + " lie";
      return;
    }
    std::string why;
    copy_ = host_patched_copy(layout_->data_file, output_, why);
    if (!copy_) {
      failure_ = "cannot copy " + layout_->data_file + " to " + output_ + ": " + why;
      return;
    }
    image_ = std::make_unique<ImagePatch>(*layout_, *copy_, output_);
  }
  void take(const ArchivePatch& patch) override {
    if (failure_.empty()) failed_.note(patch.step, put_patch(drive_, patch, *image_));
  }
  std::string finish() override {
    if (!failure_.empty()) return failure_;
    if (!failed_.why().empty()) return failed_.why();
    if (!copy_->commit()) return "cannot put " + output_ + " in place: " + copy_->failure();
    return layout_->wants_sheet() ? write_sheet_beside(*layout_, output_) : std::string();
  }

 private:
  const Drive& drive_;
  const std::string source_, output_;
  std::optional<ImageLayout> layout_;
  std::unique_ptr<PatchedCopy> copy_;
  std::unique_ptr<ImagePatch> image_;
  std::string failure_;  // of the copy itself
  FirstInPlan failed_;
};

// The delta, each window written once no archive still to come lies before
// its end. The reasons come as they would from a delta written at the end:
// a change that cannot be put comes before a file that cannot be written;
// after either the changes are still put, only to tell what fails, and
// dropped as their windows would have been written.
class DeltaWriter : public PatchWriter {
 public:
  DeltaWriter(const Drive& drive, std::string source, std::string output, DeltaSizes& sizes)
      : drive_(drive), source_(std::move(source)), output_(std::move(output)), sizes_(sizes) {}
  void begin(const std::vector<std::optional<uint64_t>>& places) override {
    image_.reset();
    delta_.reset();
    out_.reset();
    failure_.clear();
    put_failed_.clear();
    out_failure_.clear();
    layout_ = image_layout(source_);
    if (!layout_) {
      failure_ = "cannot tell where the blocks of " + source_ + " lie";
      return;
    }
    std::string why;
    delta_ = ImageDelta::open(layout_->data_file, why);
    if (!delta_) {
      failure_ = "cannot read " + layout_->data_file + ": " + why;
      return;
    }
    image_ = std::make_unique<ImagePatch>(*layout_, *delta_, layout_->data_file);
    const auto [folder, name] = folder_and_name(output_);
    out_ = host_create_output(folder, name, why);
    if (!out_) out_failure_ = "cannot write " + output_ + ": " + why;
    // An archive that cannot tell where it lies holds every window back.
    starts_from_.assign(places.size() + 1, delta_->size());
    for (size_t i = places.size(); i-- > 0;)
      starts_from_[i] = std::min(starts_from_[i + 1], places[i] ? *places[i] / kCdBlock * layout_->sector_bytes() : 0);
    taken_ = 0;
  }
  void take(const ArchivePatch& patch) override {
    if (!failure_.empty()) return;
    put_failed_.note(patch.step, put_patch(drive_, patch, *image_));
    taken_ = std::min(taken_ + 1, starts_from_.size() - 1);
    const uint64_t settled = starts_from_[taken_];
    if (out_failure_.empty() && put_failed_.why().empty() && !delta_->write_until(*out_, settled))
      out_failure_ = write_failure();
    if (!out_failure_.empty() || !put_failed_.why().empty()) delta_->drop_until(settled);
  }
  std::string finish() override {
    if (!failure_.empty()) return failure_;
    if (!put_failed_.why().empty()) return put_failed_.why();
    if (!out_failure_.empty()) return out_failure_;
    if (!delta_->write_to(*out_, sizes_.delta)) return write_failure();
    if (!out_->commit()) return "cannot write " + output_ + ": " + out_->failure();
    sizes_.image = delta_->size();
    return {};
  }

 private:
  std::string write_failure() const {
    return "cannot write " + output_ + ": " +
           (out_->failure().empty() ? "cannot read " + layout_->data_file + ": " + delta_->failure() : out_->failure());
  }

  const Drive& drive_;
  const std::string source_, output_;
  DeltaSizes& sizes_;
  std::optional<ImageLayout> layout_;
  std::unique_ptr<ImageDelta> delta_;
  std::unique_ptr<ImagePatch> image_;
  std::unique_ptr<OutputFile> out_;
  std::string failure_, out_failure_;
  FirstInPlan put_failed_;
  // The earliest byte of the data file where the archives from the i-th to
  // come on begin.
  std::vector<uint64_t> starts_from_;
  size_t taken_ = 0;
};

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

std::unique_ptr<PatchWriter> patched_writer(const Drive& drive, const std::string& source, const std::string& output) {
  if (host_is_folder(source)) return std::make_unique<FolderWriter>(drive, output);
  return std::make_unique<ImageWriter>(drive, source, output);
}

std::unique_ptr<PatchWriter> delta_writer(const Drive& drive, const std::string& source, const std::string& output,
                                          DeltaSizes& sizes) {
  return std::make_unique<DeltaWriter>(drive, source, output, sizes);
}
