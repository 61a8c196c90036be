// Picture files matched to the pictures of the batch and put back into the
// bytes of their archives.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

#include "bmp/bmp.h"
#include "front/insert/insert.h"
#include "front/json_lines.h"
#include "front/pool.h"
#include "host/ascii.h"
#include "host/files.h"
#include "host/host.h"
#include "png/png.h"

namespace {

constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

// The picture files of the folder by the key of the picture they stand for:
// its name ("ABC.png" stands for "ABC.bmp"; a picture with both a BMP and a
// PNG is ambiguous), or with a manifest its archive and first entry. Files
// that stand for no picture, with the reason.
struct FolderFiles {
  bool by_origin = false;
  std::map<std::string, std::vector<std::string>> by_picture;
  std::vector<std::pair<std::string, std::string>> unknown;
};

std::string picture_name_of(const std::string& file) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string ext = file.substr(dot);
  if (!equal_ignoring_case(ext, ".bmp") && !equal_ignoring_case(ext, ".png")) return {};
  return file.substr(0, dot) + ".bmp";
}

// The name a file is known by: where the system takes names that differ
// only in case for one file, they stand for one picture here too
// ("demo05.bmp" for DEMO05.bmp), as the extractor wrote them into one file.
std::string name_key(std::string name) {
  if (host_names_ignore_case())
    for (char& c : name) c = upper_ascii(c);
  return name;
}

std::string disc_path_of(const DiscPath& path) {
  std::string text;
  for (const std::string& c : path) text += (text.empty() ? "" : "/") + c;
  return text;
}

// The key that ties a walked picture to its file.
std::string key_of(const FolderFiles& files, const ArchiveRef& archive, const Picture& p) {
  if (!files.by_origin) return name_key(p.name);
  return origin_key(disc_path_of(archive.path), p.origin.entries.empty() ? 0 : p.origin.entries.front().offset);
}

// The files below folder by their paths from it (`within` leads there), and
// the subfolders not entered.
void gather(const std::string& folder, const std::string& within, bool recursive, std::vector<std::string>& names,
            std::vector<std::string>& skipped) {
  std::vector<std::string> here, subfolders;
  host_list_folder(host_output_path(folder, within), here, subfolders);
  const auto below = [&](const std::string& name) { return within.empty() ? name : within + host_separator() + name; };
  for (const std::string& name : here) names.push_back(below(name));
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& sub : subfolders) {
    if (recursive)
      gather(folder, below(sub), true, names, skipped);
    else
      skipped.push_back(below(sub));
  }
}

std::string last_component(const std::string& path) {
  const size_t cut = path.find_last_of(host_separator());
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

FolderFiles list_files(const std::string& folder, const std::map<std::string, std::string>* manifest, bool recursive,
                       std::vector<std::string>& skipped) {
  FolderFiles files;
  files.by_origin = manifest != nullptr;
  std::vector<std::string> names;
  gather(folder, "", recursive, names, skipped);
  for (const std::string& name : names) {
    if (picture_name_of(last_component(name)).empty()) continue;
    if (!manifest) {
      files.by_picture[name_key(picture_name_of(last_component(name)))].push_back(name);
    } else if (const auto found = manifest->find(name); found != manifest->end()) {
      files.by_picture[found->second].push_back(name);
    } else {
      files.unknown.emplace_back(name, "the manifest names no picture for this file");
    }
  }
  for (auto& [picture, names] : files.by_picture) std::sort(names.begin(), names.end());
  return files;
}

std::string decode_file(const std::string& path, const Picture& picture, DecodedPicture& decoded,
                        std::vector<uint8_t>& buffer) {
  size_t size = 0;
  if (std::string why = host_read_file(path, kMaxFileBytes, buffer, size); !why.empty())
    return why == "it is larger than " + std::to_string(kMaxFileBytes) + " bytes" ? "it is larger than 64 MiB" : why;
  const std::span<const uint8_t> bytes(buffer.data(), size);
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  // By its bytes where they tell (a renamed file is read as what it is),
  // else by its name.
  const bool png_bytes = bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
  const bool bmp_bytes = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
  const bool png_name = path.size() >= 4 && equal_ignoring_case(std::string_view(path).substr(path.size() - 4), ".png");
  const bool png = png_bytes || (!bmp_bytes && png_name);
  if (bytes.empty()) return png ? "an empty PNG file" : "an empty BMP file";
  const std::string why = png ? png_decode(bytes, pixels, decoded) : bmp_decode(bytes, pixels, decoded);
  if (why.empty()) return {};
  return why + " (the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")";
}

// The changed bytes of patched against original, as runs.
std::vector<ByteRun> differences(std::span<const uint8_t> original, std::span<const uint8_t> patched) {
  std::vector<ByteRun> runs;
  for (size_t i = 0; i < original.size();) {
    if (original[i] == patched[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < original.size() && original[end] != patched[end]) ++end;
    runs.push_back(
        {i, {patched.begin() + static_cast<std::ptrdiff_t>(i), patched.begin() + static_cast<std::ptrdiff_t>(end)}});
    i = end;
  }
  return runs;
}

PictureOutcome refused(const std::string& file, const std::string& picture, const std::string& archive,
                       const std::string& reason) {
  PictureOutcome o{file, picture, archive, {}, {}, 0, {}, {}};
  o.result.verdict = PutBackResult::Verdict::Refused;
  o.result.reason = reason;
  return o;
}

// A picture whose file shows something else: put back once the walk is over.
struct Pending {
  ExtractedPicture picture;
  DecodedPicture file;
  size_t outcome;  // its place among the archive's outcomes
};

// Meets the pictures as the walk makes them: each with a file is compared
// with it at once, and kept only when it is to change.
class MatchingSink : public PictureSink {
 public:
  MatchingSink(const FolderFiles& files, const std::string& folder, const ArchiveRef& archive, size_t step,
               std::vector<uint8_t>& file_buffer)
      : files_(files), folder_(folder), archive_(archive), step_(step), file_buffer_(file_buffer) {}

  int picture(const Picture& p) override {
    const std::string key = key_of(files_, archive_, p);
    const auto found = files_.by_picture.find(key);
    if (found == files_.by_picture.end()) return kOk;
    std::vector<size_t>& mine = names_[key];
    mine.clear();
    // Each file that stands for the picture, decoded; with more than one
    // (NAME.bmp beside NAME.png) the one that differs from the disc is
    // taken, and two that differ are refused.
    std::vector<size_t> differing;
    const size_t first = outcomes_.size();
    for (const std::string& name : found->second) {
      mine.push_back(outcomes_.size());
      DecodedPicture decoded;
      const std::string why = decode_file(host_output_path(folder_, name), p, decoded, file_buffer_);
      if (!why.empty()) {
        outcomes_.push_back(refused(name, p.name, archive_.label, why));
        continue;
      }
      outcomes_.push_back({name, p.name, archive_.label, {}, {}, step_, {}, {}});
      if (shows_the_same({p.pixels, p.width, p.height, p.bpp, p.palette}, decoded)) continue;
      differing.push_back(outcomes_.size() - 1);
      decoded_.push_back(std::move(decoded));
    }
    if (differing.size() > 1) {
      std::string names;
      for (size_t i : differing) names += (names.empty() ? "" : " and ") + outcomes_[i].file;
      for (size_t i : differing)
        outcomes_[i] = refused(outcomes_[i].file, p.name, archive_.label,
                               names + " stand for one picture and each differs from the disc");
    } else if (differing.size() == 1) {
      const size_t taken = differing.front();
      for (size_t i = first; i < outcomes_.size(); ++i)
        if (i != taken)
          outcomes_[taken].warning += outcomes_[i].file +
                                      " stands for the same picture and is the disc's: " + outcomes_[taken].file +
                                      ", which differs, is taken";
      pending_.push_back({{p.name, {p.pixels.begin(), p.pixels.end()}, p.width, p.height, p.bpp, p.palette, p.origin},
                          std::move(decoded_.back()),
                          taken});
    }
    decoded_.clear();
    order_.push_back(key);
    return kOk;
  }
  // The extractor's messages go into this thread's console record.
  int report(int code, const char* label) override { return errormes(code, label); }
  std::vector<PictureOutcome>& outcomes() { return outcomes_; }
  std::vector<Pending>& pending() { return pending_; }
  // The outcomes of each picture key, the last picture of a key only.
  const std::map<std::string, std::vector<size_t>>& names() const { return names_; }
  const std::vector<std::string>& order() const { return order_; }

 private:
  const FolderFiles& files_;
  const std::string& folder_;
  const ArchiveRef& archive_;
  size_t step_;
  std::vector<uint8_t>& file_buffer_;
  std::vector<PictureOutcome> outcomes_;
  std::vector<Pending> pending_;
  std::vector<DecodedPicture> decoded_;  // of the files that differ, while one picture is matched
  std::map<std::string, std::vector<size_t>> names_;
  std::vector<std::string> order_;
};

// Reads the archive as the extractor does into bytes; the reason it cannot
// be, or empty. (The loader reports a file that does not open itself: in
// this program that goes into the thread's console record.)
std::string read_archive(const ArchiveRef& archive, ArchiveBuffer& buffer, std::span<uint8_t>& bytes,
                         std::vector<ByteRange>& unreadable) {
  uint8_t* data = buffer.get(archive.read_limit);
  if (!data) return "no memory to read it";
  unreadable.clear();
  report_reasons().clear();
  const int n = load_bin(*archive.drive, archive.path, {data, archive.read_limit}, 1, archive.read_limit, 0,
                         archive.label, &unreadable);
  if (n < 0) return report_reasons().empty() ? "it cannot be read" : report_reasons().front();
  bytes = {data, static_cast<size_t>(n)};
  return {};
}

// The outcomes of one archive's pictures that have files, by picture name in
// the order met (a name met twice keeps its later picture's); those that
// change carry their runs.
using NamedOutcomes = std::vector<std::pair<std::string, std::vector<PictureOutcome>>>;

NamedOutcomes match_archive(const ArchiveRef& archive, size_t step, const FolderFiles& files, const std::string& folder,
                            PaletteChoice choice, WorkerBuffers& buffers, DeviceTurn* turn) {
  ArchiveBuffer& buffer = buffers.archive;
  std::vector<ByteRange> unreadable;
  MatchingSink sink(files, folder, archive, step, buffers.file);
  std::span<uint8_t> bytes;
  // The extractor's messages are not this program's lines: they are kept
  // aside, and their English lines become the reasons of refusals.
  ConsoleRecord quiet;
  con_record(&quiet);
  const ScopedReport scope({archive.label, -1, {}, {}});
  // A walk that fails part of the way has still given the pictures before
  // the failure, as the extractor wrote them: those go back like any other.
  if (turn) turn->wait();
  const bool read = read_archive(archive, buffer, bytes, unreadable).empty();
  if (turn) turn->done();
  if (read) walk_archive(bytes, archive.file, archive.label, archive.group, sink, unreadable);
  con_record(nullptr);
  std::vector<PictureOutcome>& outcomes = sink.outcomes();
  if (!sink.pending().empty()) {
    // The walk has overwritten the bytes: read them again.
    std::span<uint8_t> read;
    if (std::string why = read_archive(archive, buffer, read, unreadable); !why.empty()) {
      for (Pending& p : sink.pending())
        outcomes[p.outcome] = refused(outcomes[p.outcome].file, p.picture.name, archive.label, why);
    } else {
      std::vector<uint8_t> original(read.begin(), read.end()), work = original;
      for (Pending& p : sink.pending()) {
        PictureOutcome& o = outcomes[p.outcome];
        o.result = put_back(p.picture, p.file, choice, work);
        if (o.result.verdict != PutBackResult::Verdict::Changed) continue;
        o.runs = differences(original, work);
        original = work;
      }
    }
  }
  NamedOutcomes named;
  for (const std::string& name : sink.order()) {
    if (std::any_of(named.begin(), named.end(), [&](const auto& n) { return n.first == name; })) continue;
    std::vector<PictureOutcome> kept;
    for (size_t i : sink.names().at(name)) {
      kept.push_back(std::move(outcomes[i]));
      kept.back().step = step;
    }
    named.emplace_back(name, std::move(kept));
  }
  return named;
}

bool has_runs(const std::vector<PictureOutcome>& outcomes) {
  return std::any_of(outcomes.begin(), outcomes.end(), [](const PictureOutcome& o) { return !o.runs.empty(); });
}

// The outcomes of one picture name as the archives come, in the plan's
// order or in the disc's: the picture of the step latest in the plan takes
// the file, as its file replaced the earlier ones' in the extractor's folder.
struct NameOutcomes {
  size_t step = 0;
  // Where the plan's order first meets the name: its step, and its place
  // among the step's names. The lines come in this order.
  std::pair<size_t, size_t> first_met;
  bool changes = false;  // the outcomes of `step` carry runs
  std::vector<PictureOutcome> outcomes;
};
using Merged = std::map<std::string, NameOutcomes>;

// The names of a step take their place. True when this changes an archive
// already handed over: a change of the name there goes (this step comes
// later in the plan), or its runs come in another order (this step comes
// earlier, which moves where the plan first meets the name).
bool merge_names(size_t step, const NamedOutcomes& named, Merged& merged) {
  bool withdrew = false;
  for (size_t i = 0; i < named.size(); ++i) {
    const bool changes = has_runs(named[i].second);
    const auto [it, fresh] = merged.try_emplace(named[i].first);
    NameOutcomes& n = it->second;
    if (fresh) {
      n = {step, {step, i}, changes, {}};
      continue;
    }
    withdrew = withdrew || n.changes;
    n.first_met = std::min(n.first_met, {step, i});
    if (step > n.step) n.step = step, n.changes = changes;
  }
  return withdrew;
}

// The runs of a step's pictures that stand, moved out of their outcomes in
// the order their lines come (the names as first met), as the patch of its
// archive.
ArchivePatch take_runs(const ArchiveRef& archive, size_t step, NamedOutcomes& named, const Merged& merged) {
  std::vector<std::pair<std::pair<size_t, size_t>, std::vector<PictureOutcome>*>> standing;
  for (auto& [name, outcomes] : named)
    if (const auto n = merged.find(name); n != merged.end() && n->second.step == step)
      standing.emplace_back(n->second.first_met, &outcomes);
  std::sort(standing.begin(), standing.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ArchivePatch patch{archive.path, archive.label, step, {}, {}};
  for (auto& [first_met, outcomes] : standing)
    for (PictureOutcome& o : *outcomes) {
      std::move(o.runs.begin(), o.runs.end(), std::back_inserter(patch.runs));
      o.runs = {};
    }
  return patch;
}

// Whether a step walked again changes the pictures it changed before, and
// only those: `changed` of them.
bool same_changes(size_t step, const NamedOutcomes& named, const Merged& merged, size_t changed) {
  size_t again = 0;
  for (const auto& [name, outcomes] : named) {
    const auto kept = merged.find(name);
    if (kept == merged.end() || kept->second.step != step) continue;
    if (kept->second.changes != has_runs(outcomes)) return false;
    again += kept->second.changes;
  }
  return again == changed;
}

// The outcomes of a step for the names it holds for now.
void keep_outcomes(size_t step, NamedOutcomes& named, Merged& merged) {
  for (auto& [name, outcomes] : named)
    if (NameOutcomes& n = merged.at(name); n.step == step) n.outcomes = std::move(outcomes);
}

using MatchStep = std::function<NamedOutcomes(size_t step, WorkerBuffers& buffers, DeviceTurn* turn)>;
using HandOver = std::function<void(size_t step, NamedOutcomes& named)>;

// The archives of the steps walked on the pool, each step handed over in
// the order given once its archive is done, and let go then: what waits is
// only what the workers have done ahead.
void walk_steps(const BatchPlan& plan, const std::vector<size_t>& steps, unsigned workers, bool tell_shortfall,
                const MatchStep& match, const HandOver& hand_over) {
  std::vector<const ArchiveRef*> archives;
  for (size_t s : steps) archives.push_back(&plan[s].archive);
  std::vector<NamedOutcomes> walked(steps.size());
  ArchivePool pool(
      archives, workers,
      [&](ArchivePool&, size_t i, DeviceTurn& turn, WorkerBuffers& buffers) {
        walked[i] = match(steps[i], buffers, &turn);
      },
      ArchivePool::Role::WalkHolding);
  if (const std::string line = pool.shortfall(workers); tell_shortfall && !line.empty()) con_error(line);
  WorkerBuffers buffers;  // of this thread, when no worker started
  for (size_t i = 0; i < steps.size(); ++i) {
    if (pool.started() > 0)
      pool.wait_for(i);
    else
      walked[i] = match(steps[i], buffers, nullptr);
    hand_over(steps[i], walked[i]);
    walked[i] = {};
    if (pool.started() > 0) pool.release(i);
  }
}

std::optional<uint64_t> place_of(const BatchPlan& plan, size_t step) {
  return plan[step].archive.drive->disc_position(plan[step].archive.path);
}

// The steps in the order of their archives on the disc where the drive
// tells every place (an image), else in the plan's: a delta's windows then
// go out as the walk passes them, whatever order the plan takes the disc's
// folders in.
std::vector<size_t> in_disc_order(const BatchPlan& plan, std::vector<size_t> steps) {
  std::vector<std::pair<uint64_t, size_t>> placed;
  for (size_t s : steps) {
    const auto place = place_of(plan, s);
    if (!place) return steps;
    placed.emplace_back(*place, s);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < steps.size(); ++i) steps[i] = placed[i].second;
  return steps;
}

std::vector<std::optional<uint64_t>> places_of(const BatchPlan& plan, const std::vector<size_t>& steps) {
  std::vector<std::optional<uint64_t>> places;
  for (size_t s : steps) places.push_back(place_of(plan, s));
  return places;
}

// Every outcome: the names as first met, then by their steps.
std::vector<PictureOutcome> in_line_order(Merged& merged) {
  std::vector<NameOutcomes*> names;
  for (auto& [name, n] : merged) names.push_back(&n);
  std::sort(names.begin(), names.end(), [](const auto* a, const auto* b) { return a->first_met < b->first_met; });
  std::vector<PictureOutcome> outcomes;
  for (NameOutcomes* n : names)
    for (PictureOutcome& o : n->outcomes) outcomes.push_back(std::move(o));
  std::stable_sort(outcomes.begin(), outcomes.end(),
                   [](const PictureOutcome& a, const PictureOutcome& b) { return a.step < b.step; });
  return outcomes;
}

}  // namespace

InsertRun match_pictures(const Batch& batch, const BatchPlan& plan, const std::string& folder, PaletteChoice choice,
                         unsigned workers, PatchSink* sink, const std::map<std::string, std::string>* manifest,
                         bool recursive) {
  (void)batch;
  InsertRun run;
  const FolderFiles files = list_files(folder, manifest, recursive, run.skipped_folders);
  // The archives are independent: they run on the pool of workers, each
  // read in its turn, and the outcome is the same for any number.
  std::vector<size_t> steps;
  for (size_t s = 0; s < plan.size(); ++s)
    if (plan[s].kind != PlanStep::Kind::MissingPattern) steps.push_back(s);
  steps = in_disc_order(plan, std::move(steps));
  const MatchStep match = [&](size_t step, WorkerBuffers& buffers, DeviceTurn* turn) {
    return match_archive(plan[step].archive, step, files, folder, choice, buffers, turn);
  };
  Merged merged;
  bool withdrawn = false;
  if (sink) sink->begin(places_of(plan, steps));
  walk_steps(plan, steps, workers, true, match, [&](size_t step, NamedOutcomes& named) {
    withdrawn = merge_names(step, named, merged) || withdrawn;
    const ArchivePatch patch = take_runs(plan[step].archive, step, named, merged);
    if (sink && !withdrawn) sink->take(patch);
    keep_outcomes(step, named, merged);
  });

  std::map<size_t, size_t> names_changed;  // by step
  for (const auto& [name, n] : merged)
    if (n.changes) ++names_changed[n.step];
  run.archives_changed = names_changed.size();
  // A name met again changed an archive already handed over: the sink
  // starts over with the archives that change, walked again for their runs
  // (the walk gives the same again), so that none is held meanwhile.
  if (sink && withdrawn) {
    std::vector<size_t> changed;
    for (const auto& [step, names] : names_changed) changed.push_back(step);
    changed = in_disc_order(plan, std::move(changed));
    sink->begin(places_of(plan, changed));
    walk_steps(plan, changed, workers, false, match, [&](size_t step, NamedOutcomes& named) {
      const bool same = same_changes(step, named, merged, names_changed.at(step));
      ArchivePatch patch = take_runs(plan[step].archive, step, named, merged);
      if (!same) patch.failure = "cannot write the changes of " + patch.label + ": walked again, it gives others";
      sink->take(patch);
    });
  }

  run.outcomes = in_line_order(merged);
  for (const auto& [picture, names] : files.by_picture)
    if (!merged.count(picture))
      for (const std::string& name : names)
        run.outcomes.push_back(refused(name, "", "",
                                       files.by_origin ? "the disc has no picture where the manifest puts it"
                                                       : "no picture of the disc has this name"));
  for (const auto& [name, reason] : files.unknown) run.outcomes.push_back(refused(name, "", "", reason));

  for (PictureOutcome& o : run.outcomes)
    if (!o.archive.empty()) o.archive_path = disc_path_text(plan[o.step].archive);
  return run;
}
