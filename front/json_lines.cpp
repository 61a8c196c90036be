/*
 * Turns the results of extracting and inserting pictures into JSON records, one to a line, and
 * reads picture records back. The writing functions build an ordered object and pass it to
 * line_of, which makes the text. read_manifest goes the other way: from a record of picture_line
 * it uses the type, status, file, archive and the first entry's offset, and joins the last two
 * with origin_key. A change to those keys or status words must therefore be made in both
 * functions.
 */
#include "front/json_lines.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "host/ascii.h"
#include "host/files.h"

using json = nlohmann::ordered_json;

namespace {

// Far beyond the lines of any disc's pictures.
constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 30;

// Indent -1 keeps the object on one line, and line breaks inside strings are escaped, so the added
// newline is the only one. Without the replace handler, dump would throw on a name that is not
// UTF-8.
std::string line_of(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

json entries_of(const PictureOrigin& origin) {
  json entries = json::array();
  for (const TileEntry& e : origin.entries)
    entries.push_back({{"index", e.index}, {"name", e.name}, {"offset", e.offset}, {"size", e.size}});
  return entries;
}

// Without a crop the value is null, so the "crop" key is present in every picture's record.
json crop_of(const PictureOrigin& origin) {
  if (!origin.crop) return nullptr;
  return {{"x", origin.crop->x}, {"y", origin.crop->y}, {"width", origin.crop->width}, {"height", origin.crop->height}};
}

}  // namespace

std::string picture_line(const PendingPicture& picture, const std::string& archive_path, const std::string& folder,
                         bool list) {
  const PictureOrigin& o = picture.origin;
  json line = {
      {"type", "picture"},
      {"file", picture.name},
      {"archive", archive_path},
      {"entries", entries_of(o)},
      {"tiles", o.tiles},
      {"columns", o.columns},
      {"rows", o.rows},
      {"tile_width", o.tile_width},
      {"tile_height", o.tile_height},
      {"width", picture.width},
      {"height", picture.height},
      {"bpp", o.bpp},
      {"palette", o.palette == PaletteKind::Rgba32 ? "rgba32" : "rgb16"},
      {"palette_alpha", o.palette_alpha},
      {"transparent", picture.transparent},
      {"crop", crop_of(o)},
  };
  if (picture.first_name != picture.name) line["renamed_from"] = picture.first_name;
  // The first case that holds decides the status, so the order matters: a dropped picture is
  // "skipped" even if its result is also a failure, and "kept" wins over "listed".
  if (picture.dropped) {
    line["status"] = "skipped";
    line["reason"] = "a picture of this name was written earlier in the run";
  } else if (picture.result != kOk) {
    line["status"] = "failed";
    OutputSettings where;
    where.folder = folder;
    line["reason"] = failure_text(picture, where);
  } else if (picture.kept) {
    line["status"] = "kept";
    line["reason"] = "the file was there before the run (--no-clobber)";
  } else if (list) {
    line["status"] = "listed";
    line["listed"] = true;
  } else {
    line["status"] = "written";
    line["bytes"] = picture.bytes;
  }
  return line_of(line);
}

// "reason" repeats the first of "reasons" for readers that want just one; with no reasons it is
// null and the list is empty.
std::string archive_line(const std::string& archive_path, const char* status, uint32_t pictures,
                         const std::vector<std::string>& reasons) {
  return line_of({{"type", "archive"},
                  {"archive", archive_path},
                  {"status", status},
                  {"pictures", pictures},
                  {"reason", reasons.empty() ? json(nullptr) : json(reasons.front())},
                  {"reasons", reasons}});
}

std::string extract_summary_line(const Tally& tally, bool list, uint64_t bytes, size_t archives,
                                 uint32_t archives_left_out, int status) {
  return line_of({{"type", "summary"},
                  {"pictures", tally.pictures},
                  {"listed", list},
                  {"bytes", bytes},
                  {"archives", archives},
                  {"archives_failed", tally.archives_failed},
                  {"archives_left_out", archives_left_out},
                  {"patterns_missing", tally.patterns_missing},
                  {"kept", tally.kept},
                  {"exit_status", status}});
}

const char* verdict_word(PutBackResult::Verdict verdict) {
  switch (verdict) {
    case PutBackResult::Verdict::Unchanged:
      return "unchanged";
    case PutBackResult::Verdict::Changed:
      return "changed";
    case PutBackResult::Verdict::Refused:
      return "refused";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

std::string file_line(const std::string& file, const std::string& picture, const std::string& archive_path,
                      const PutBackResult& result) {
  json line = {{"type", "picture"},
               {"file", file},
               {"picture", picture.empty() ? json(nullptr) : json(picture)},
               {"archive", archive_path.empty() ? json(nullptr) : json(archive_path)},
               {"outcome", verdict_word(result.verdict)}};
  if (result.verdict == PutBackResult::Verdict::Changed) {
    line["pixels"] = result.pixels_changed;
    line["palette_entries"] = result.palette_entries_changed;
  }
  // Tested apart from the verdict: the colour error is written whenever the result carries one.
  if (result.error)
    line["colour_error"] = {
        {"pixels", result.error->pixels}, {"largest", result.error->largest}, {"mean", result.error->mean}};
  if (result.verdict == PutBackResult::Verdict::Refused) line["reason"] = result.reason;
  return line_of(line);
}

// counts holds the unchanged, changed and refused files, in that order.
std::string insert_summary_line(const uint32_t counts[3], const std::string& written, int status) {
  return line_of({{"type", "summary"},
                  {"unchanged", counts[0]},
                  {"changed", counts[1]},
                  {"refused", counts[2]},
                  {"written", written.empty() ? json(nullptr) : json(written)},
                  {"exit_status", status}});
}

// For example, "image/i05.bin" with offset 2048 gives "IMAGE/I05.BIN#2048", so paths that differ
// only in ASCII case share a key.
std::string origin_key(const std::string& disc_path, uint64_t first_entry_offset) {
  std::string key = disc_path;
  for (char& c : key) c = upper_ascii(c);
  return key + "#" + std::to_string(first_entry_offset);
}

// Stops at the first bad line; what earlier lines added to files stays there.
std::string read_manifest(const std::string& path, std::map<std::string, std::string>& files) {
  std::vector<uint8_t> bytes;
  size_t size = 0;
  if (!host_read_file(path, kMaxManifestBytes, bytes, size).empty()) return "cannot read the manifest " + path;
  // Only the first size bytes of the buffer are the file's text.
  std::istringstream in(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
  std::string line;
  // Empty lines are skipped but still counted, so the number in a message is the line's place in
  // the file.
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    // With exceptions turned off, a syntax error gives a discarded value, tested next.
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object())
      return "line " + std::to_string(number) + " of the manifest " + path + " is not a JSON object";
    if (object.value("type", "") != "picture") continue;
    const std::string status = object.value("status", "");
    // Records with another status, such as "kept" or "failed", add nothing to the map.
    if (status != "written" && status != "listed") continue;
    const auto file = object.find("file"), archive = object.find("archive"), entries = object.find("entries");
    // Each test guards the ones after it: the first entry is looked at only once the array is
    // known to hold one. The parser stores whole numbers from zero up as unsigned, so 2048 passes
    // while -1 and 2048.0 are refused.
    if (file == object.end() || !file->is_string() || archive == object.end() || !archive->is_string() ||
        entries == object.end() || !entries->is_array() || entries->empty() || !(*entries)[0].is_object() ||
        !(*entries)[0].contains("offset") || !(*entries)[0]["offset"].is_number_unsigned())
      return "line " + std::to_string(number) + " of the manifest " + path + " lacks a picture's file or origin";
    // A later line for the same file is the picture that replaced the earlier one's file.
    files[file->get<std::string>()] = origin_key(archive->get<std::string>(), (*entries)[0]["offset"].get<uint64_t>());
  }
  return {};
}
