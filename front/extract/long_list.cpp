/*
 * Prints a line of columns for each picture that finishes well, then a line of sums. The
 * constructor maps archive labels to disc paths and prints the heading at once, so it must run
 * before the first picture finishes. finished() passes the picture on to the next log, then builds
 * its cells, joins them with line_of() and adds to the sums that total() prints. heading(),
 * cells_of() and total() must keep the same column order, as line_of() pads by position alone.
 */
#include "front/extract/long_list.h"

#include "front/command_line.h"

namespace {

// Columns before the entries, padded on a terminal: wide enough for the
// names and disc paths the batch gives, a longer one shifts its line only.
constexpr size_t kWidths[] = {16, 9, 3, 7, 5, 11, 5, 9, 26};

// Only the two ends are named: entries 4 to 6 give "4-6 (A..C)", entry 4 alone "4 (A)".
std::string entries_of(const PictureOrigin& origin) {
  if (origin.entries.empty()) return "-";
  const TileEntry& first = origin.entries.front();
  const TileEntry& last = origin.entries.back();
  std::string text = std::to_string(first.index);
  if (last.index != first.index) text.append("-").append(std::to_string(last.index));
  return text + " (" + first.name + (last.index != first.index ? ".." + last.name : "") + ")";
}

}  // namespace

LongList::LongList(PictureLog& next, const BatchPlan& plan, bool aligned) : next_(next), aligned_(aligned) {
  for (const PlanStep& step : plan)
    if (step.kind != PlanStep::Kind::MissingPattern) disc_paths_[step.archive.label] = disc_path_text(step.archive);
  con_bytes(line_of(heading()));
}

std::vector<std::string> LongList::heading() {
  return {"NAME", "SIDES", "BPP", "PALETTE", "ALPHA", "TRANSPARENT", "TILES", "BYTES", "ARCHIVE", "ENTRIES"};
}

std::vector<std::string> LongList::cells_of(const PendingPicture& picture, const std::string& archive_path) {
  const PictureOrigin& o = picture.origin;
  return {picture.name,
          std::to_string(picture.width) + "x" + std::to_string(picture.height),
          std::to_string(o.bpp),
          o.palette == PaletteKind::Rgba32 ? "rgba32" : "rgb16",
          o.palette_alpha ? "yes" : "no",
          picture.transparent ? "yes" : "no",
          std::to_string(o.tiles),
          picture.bytes ? std::to_string(picture.bytes) : "-",
          archive_path,
          entries_of(o)};
}

std::string LongList::line_of(const std::vector<std::string>& cells) const {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    const bool last = i + 1 == cells.size();
    line += cells[i];
    if (last) break;
    if (!aligned_) {
      line += '\t';
      continue;
    }
    // A cell of 5 characters in a width of 9 gets 5 spaces, one of 9 or more gets a single space,
    // so columns never touch.
    const size_t width = i < std::size(kWidths) ? kWidths[i] : 0;
    line += std::string(cells[i].size() < width ? width - cells[i].size() + 1 : 1, ' ');
  }
  // The total line ends in empty cells, which would leave only padding behind the last text.
  if (aligned_) line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

void LongList::finished(const PendingPicture& picture) {
  next_.finished(picture);
  if (picture.dropped || picture.result != kOk) return;
  const auto path = disc_paths_.find(picture.scope.archive);
  con_bytes(line_of(cells_of(picture, path != disc_paths_.end() ? path->second : picture.scope.archive)));
  ++pictures_;
  // A size of 0 stands for unknown: one such picture turns the total into "-" for the rest of the
  // run.
  bytes_known_ = bytes_known_ && picture.bytes != 0;
  bytes_ += picture.bytes;
}

void LongList::total() const {
  con_bytes(line_of({"total", plural(pictures_, "picture", "pictures"), "", "", "", "", "",
                     bytes_known_ ? std::to_string(bytes_) : "-", "", ""}));
}
