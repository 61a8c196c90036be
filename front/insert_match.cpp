// Picture files matched to the pictures of the batch and put back into the
// bytes of their archives.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "bmp/bmp.h"
#include "front/insert.h"
#include "host/ascii.h"
#include "host/host.h"
#include "png/png.h"

namespace {

constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

// The picture files of the folder by the name of the picture they stand for
// ("ABC.png" stands for "ABC.bmp"); a picture with both a BMP and a PNG is
// ambiguous.
struct FolderFiles {
  std::map<std::string, std::vector<std::string>> by_picture;
};

std::string picture_name_of(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string ext = file.substr(dot);
  if (!equal_ignoring_case(ext, ".bmp") && !equal_ignoring_case(ext, ".png")) return {};
  return file.substr(0, dot) + ".bmp";
}

FolderFiles list_files(const std::string& folder) {
  FolderFiles files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    const std::string picture = picture_name_of(name);
    if (!picture.empty()) files.by_picture[picture].push_back(name);
  }
  for (auto& [picture, names] : files.by_picture) std::sort(names.begin(), names.end());
  return files;
}

// The file decoded, or the reason it is refused.
std::string decode_file(const std::string& path, const ExtractedPicture& picture, DecodedPicture& decoded) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return "it cannot be opened";
  std::vector<uint8_t> bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kMaxFileBytes) return "it is larger than 64 MiB";
  }
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  const bool png = bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
  const std::string why = png ? png_decode(bytes, pixels, decoded) : bmp_decode(bytes, pixels, decoded);
  if (why.empty()) return {};
  return why + " (the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")";
}

// The changed bytes of patched against original, as runs.
std::vector<ByteRun> differences(const std::vector<uint8_t>& original, const std::vector<uint8_t>& patched) {
  std::vector<ByteRun> runs;
  for (size_t i = 0; i < original.size();) {
    if (original[i] == patched[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < original.size() && original[end] != patched[end]) ++end;
    runs.push_back({i, {patched.begin() + static_cast<std::ptrdiff_t>(i), patched.begin() + static_cast<std::ptrdiff_t>(end)}});
    i = end;
  }
  return runs;
}

// One archive of the plan, loaded and walked as the extractor walks it.
struct WalkedArchive {
  std::vector<uint8_t> bytes;  // as read
  std::vector<ExtractedPicture> pictures;
  std::string failure;  // why the extractor fails on it, or empty
};

WalkedArchive walk(const ArchiveRef& archive) {
  WalkedArchive walked;
  walked.bytes.resize(archive.read_limit);
  std::vector<ByteRange> unreadable;
  // The loader reports a missing file on the console itself: this program
  // prints its own lines instead.
  ConsoleRecord quiet;
  con_record(&quiet);
  const int n = load_bin(*archive.drive, archive.path, walked.bytes, 1, archive.read_limit, 0, archive.label, &unreadable);
  con_record(nullptr);
  if (n < 0) {
    walked.failure = n == kReported ? "it cannot be opened" : "it cannot be read";
    walked.bytes.clear();
    return walked;
  }
  walked.bytes.resize(static_cast<size_t>(n));
  std::vector<uint8_t> work = walked.bytes;
  PictureCollector collector;
  const int r = walk_archive(work, archive.file, archive.label, archive.group, collector, unreadable);
  walked.pictures = std::move(collector.pictures());
  if (r != kOk || !collector.failure().empty())
    walked.failure = collector.failure().empty() ? "the extractor fails on it" : collector.failure();
  return walked;
}

PictureOutcome refused(const std::string& file, const std::string& picture, const std::string& archive,
                       const std::string& reason) {
  PictureOutcome o{file, picture, archive, {}, 0, {}};
  o.result.verdict = PutBack::Verdict::Refused;
  o.result.reason = reason;
  return o;
}

}  // namespace

InsertRun match_pictures(const Batch& batch, const BatchPlan& plan, const std::string& folder, PaletteChoice choice) {
  const FolderFiles files = list_files(folder);
  // Each picture name's outcomes; a later picture of the same name takes the
  // file, as its file replaced the earlier one's in the extractor's folder.
  std::map<std::string, std::vector<PictureOutcome>> by_name;
  std::vector<std::string> order;  // names in the order their pictures were met
  (void)batch;
  for (size_t s = 0; s < plan.size(); ++s) {
    const PlanStep& step = plan[s];
    if (step.kind == PlanStep::Kind::MissingPattern) continue;
    WalkedArchive walked = walk(step.archive);
    std::vector<uint8_t> work = walked.bytes;
    for (const ExtractedPicture& picture : walked.pictures) {
      const auto found = files.by_picture.find(picture.name);
      if (found == files.by_picture.end()) continue;
      std::vector<PictureOutcome> outcomes;
      for (const std::string& name : found->second) {
        if (found->second.size() > 1) {
          outcomes.push_back(refused(name, picture.name, step.archive.label, "more than one file stands for the picture"));
          continue;
        }
        if (!walked.failure.empty()) {
          outcomes.push_back(refused(name, picture.name, step.archive.label,
                                     "the extractor cannot read its archive " + step.archive.label + ": " + walked.failure));
          continue;
        }
        DecodedPicture decoded;
        const std::string why = decode_file((std::filesystem::path(folder) / name).string(), picture, decoded);
        if (!why.empty()) {
          outcomes.push_back(refused(name, picture.name, step.archive.label, why));
          continue;
        }
        PictureOutcome o{name, picture.name, step.archive.label, put_back(picture, decoded, choice, work), s, {}};
        if (o.result.verdict == PutBack::Verdict::Changed) {
          o.runs = differences(walked.bytes, work);
          walked.bytes = work;
        }
        outcomes.push_back(std::move(o));
      }
      if (!by_name.count(picture.name)) order.push_back(picture.name);
      by_name[picture.name] = std::move(outcomes);
    }
  }

  InsertRun run;
  for (const std::string& name : order)
    for (PictureOutcome& o : by_name[name]) run.outcomes.push_back(std::move(o));
  std::stable_sort(run.outcomes.begin(), run.outcomes.end(),
                   [](const PictureOutcome& a, const PictureOutcome& b) { return a.step < b.step; });
  for (const auto& [picture, names] : files.by_picture)
    if (!by_name.count(picture))
      for (const std::string& name : names)
        run.outcomes.push_back(refused(name, "", "", "no picture of the disc has this name"));

  for (const PictureOutcome& o : run.outcomes) {
    if (o.runs.empty()) continue;
    const ArchiveRef& archive = plan[o.step].archive;
    if (run.patches.empty() || run.patches.back().label != archive.label)
      run.patches.push_back({archive.path, archive.label, {}});
    auto& runs = run.patches.back().runs;
    runs.insert(runs.end(), o.runs.begin(), o.runs.end());
  }
  return run;
}
