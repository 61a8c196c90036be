// The extractor's JSON Lines read back: which file was written from which
// picture.
#include <nlohmann/json.hpp>
#include <sstream>

#include "front/insert.h"
#include "host/ascii.h"
#include "host/files.h"

namespace {

// Far beyond the lines of any disc's pictures.
constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 30;

}  // namespace

// Names a picture by where it lies, not by its file name. The path is put in upper case so that
// spellings differing only in ASCII case give one key: "data/a.bin" with offset 2048 becomes
// "DATA/A.BIN#2048".
std::string origin_key(const std::string& disc_path, uint64_t first_entry_offset) {
  std::string key = disc_path;
  for (char& c : key) c = upper_ascii(c);
  return key + "#" + std::to_string(first_entry_offset);
}

// Returns an empty string on success, otherwise the reason. Lines before a bad one have already
// gone into files, so the map is incomplete after a failure and must not be used.
std::string read_manifest(const std::string& path, std::map<std::string, std::string>& files) {
  std::vector<uint8_t> bytes;
  size_t size = 0;
  if (!host_read_file(path, kMaxManifestBytes, bytes, size).empty()) return "cannot read the manifest " + path;
  std::istringstream in(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
  std::string line;
  // Blank lines are counted too, so the number in a message is the line's true place in the file.
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    // With exceptions turned off, a line that does not parse comes back as a discarded value.
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object())
      return "line " + std::to_string(number) + " of the manifest " + path + " is not a JSON object";
    if (object.value("type", "") != "picture") continue;
    const std::string status = object.value("status", "");
    // Skipped before the fields are checked, so pictures with another status may lack a file or an
    // origin.
    if (status != "written" && status != "listed") continue;
    const auto file = object.find("file"), archive = object.find("archive"), entries = object.find("entries");
    // The order of these tests matters: indexing an empty array or a missing key of a const JSON
    // value is undefined, so empty() and contains() come first.
    if (file == object.end() || !file->is_string() || archive == object.end() || !archive->is_string() ||
        entries == object.end() || !entries->is_array() || entries->empty() || !(*entries)[0].is_object() ||
        !(*entries)[0].contains("offset") || !(*entries)[0]["offset"].is_number_unsigned())
      return "line " + std::to_string(number) + " of the manifest " + path + " lacks a picture's file or origin";
    // A later line for the same file is the picture that replaced the earlier one's file.
    files[file->get<std::string>()] = origin_key(archive->get<std::string>(), (*entries)[0]["offset"].get<uint64_t>());
  }
  return {};
}
