#include "disc/cue_sheet.h"

#include <algorithm>
#include <cstdint>

#include "host/ascii.h"

namespace {

constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxFileNameBytes = 255;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The line's words: runs of non-blank characters, or a quoted run without
// its quotes. nullopt for an unterminated quote.
std::optional<std::vector<std::string>> words_of(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) return words;
    // A quote opens a quoted word only at the start of a word; elsewhere it is an ordinary
    // character. An empty pair of quotes gives an empty word, and text right after a closing quote
    // starts a new word.
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      words.emplace_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
    } else {
      const size_t end = std::min(line.find_first_of(" \t", at), line.size());
      words.emplace_back(line.substr(at, end - at));
      at = end;
    }
  }
}

// A file that libcdio will open relative to the sheet's folder: a bare name,
// never a path, a parent or a hidden trick of the terminal.
bool plain_file_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxFileNameBytes || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and be refused as
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
  });
}

// "mm:ss:ff" with two digits each (three for the minutes), seconds below 60
// and frames below 75.
std::optional<uint32_t> frames_of(const std::string& msf) {
  const size_t first = msf.find(':');
  // Passing npos on avoids searching from npos + 1, which wraps to 0. A third colon ends up in the
  // frames part and fails the digit test.
  const size_t second = first == std::string::npos ? first : msf.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string m = msf.substr(0, first), s = msf.substr(first + 1, second - first - 1), f = msf.substr(second + 1);
  const auto number = [](const std::string& t, size_t most) -> std::optional<uint32_t> {
    if (t.empty() || t.size() > most || !std::all_of(t.begin(), t.end(), is_digit)) return std::nullopt;
    // The length and digit tests come first, so std::stoul can neither throw nor overflow here.
    return static_cast<uint32_t>(std::stoul(t));
  };
  const auto mm = number(m, 3), ss = number(s, 2), ff = number(f, 2);
  if (!mm || !ss || !ff || *ss >= 60 || *ff >= 75) return std::nullopt;
  // 75 frames make a second: "00:02:00" gives (0 * 60 + 2) * 75 = 150.
  return (*mm * 60 + *ss) * 75 + *ff;
}

std::optional<uint32_t> two_digits(const std::string& t) {
  if (t.empty() || t.size() > 2 || !std::all_of(t.begin(), t.end(), is_digit)) return std::nullopt;
  return static_cast<uint32_t>(std::stoul(t));
}

// Sheets are written by hand and by rippers in either case: commands and
// types are compared in upper case, names as they stand.
std::string upper(std::string word) {
  for (char& c : word) c = upper_ascii(c);
  return word;
}

bool known_track_type(const std::string& type) {
  return type == "AUDIO" || type == "MODE1/2352" || type == "MODE2/2352" || type == "MODE1/2048" ||
         type == "MODE2/2336";
}

// Commands that name nothing to open and change nothing that the reader
// relies on.
bool harmless_command(const std::string& command) {
  return command == "REM" || command == "CATALOG" || command == "TITLE" || command == "PERFORMER" ||
         command == "SONGWRITER" || command == "FLAGS" || command == "ISRC" || command == "POSTGAP";
}

struct Reading {
  CueSheet sheet{};
  int tracks = 0;
  int last_track = 0;
  bool first_track_data = false;
  bool first_track_indexed = false;  // its INDEX 01 seen
};

bool take_line(Reading& r, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  const std::string command = upper(words[0]);
  if (command == "FILE") {
    if (words.size() != 3 || upper(words[2]) != "BINARY" || !plain_file_name(words[1])) return false;
    r.sheet.files.push_back(words[1]);
    return true;
  }
  if (command == "TRACK") {
    const auto number = words.size() == 3 ? two_digits(words[1]) : std::nullopt;
    const std::string type = words.size() == 3 ? upper(words[2]) : "";
    if (!number || *number == 0 || static_cast<int>(*number) <= r.last_track || r.sheet.files.empty() ||
        !known_track_type(type))
      return false;
    if (r.tracks++ == 0) {
      // The file system must be in the first file's sectors from its start:
      // raw sectors, or the 2048-byte blocks of an ISO image.
      if (r.sheet.files.size() != 1 || (type != "MODE1/2352" && type != "MODE2/2352" && type != "MODE1/2048"))
        return false;
      r.first_track_data = true;
      r.sheet.raw = type != "MODE1/2048";
      r.sheet.mode2 = type == "MODE2/2352";
    }
    r.last_track = static_cast<int>(*number);
    return true;
  }
  if (command == "INDEX") {
    const auto number = words.size() == 3 ? two_digits(words[1]) : std::nullopt;
    const auto at = words.size() == 3 ? frames_of(words[2]) : std::nullopt;
    if (!number || !at || r.tracks == 0) return false;
    if (r.tracks == 1 && *number == 1) {
      if (*at != 0) return false;
      r.first_track_indexed = true;
    }
    return true;
  }
  // A pregap is not in the file (the first track's still starts at its start).
  if (command == "PREGAP") return words.size() == 2 && frames_of(words[1]) && r.tracks > 0;
  return harmless_command(command);
}

}  // namespace

std::optional<CueSheet> parse_cue_sheet(std::string_view text) {
  if (text.size() > kMaxCueBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark
  Reading r;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Removes the carriage return of CRLF line ends, which would otherwise stick to the last word
    // and spoil its comparison.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineBytes) return std::nullopt;
    const auto words = words_of(line);
    if (!words || !take_line(r, *words)) return std::nullopt;
    // After a last line without a newline this is one past the size, which ends the loop.
    at = end + 1;
  }
  // Catches sheets whose lines are all acceptable but which lack the first track or its INDEX 01,
  // including empty text.
  if (!r.first_track_data || !r.first_track_indexed) return std::nullopt;
  return r.sheet;
}

std::optional<std::string> sheet_naming(std::string_view text, const std::string& name) {
  if (!plain_file_name(name) || name.find('"') != std::string::npos || !parse_cue_sheet(text)) return std::nullopt;
  std::string out;
  bool named = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    const auto words = words_of(line);
    if (!named && words && !words->empty() && upper((*words)[0]) == "FILE") {
      const bool cr = !line.empty() && line.back() == '\r';
      out += std::string(line.substr(0, line.find_first_not_of(" \t"))) + "FILE \"" + name + "\" BINARY" +
             (cr ? "\r" : "");
      named = true;
    } else {
      out += line;
    }
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

std::optional<std::string> one_track_sheet(const std::string& name, bool mode2) {
  if (!plain_file_name(name) || name.find('"') != std::string::npos) return std::nullopt;
  return "FILE \"" + name + "\" BINARY\n  TRACK 01 " + (mode2 ? "MODE2/2352" : "MODE1/2352") +
         "\n    INDEX 01 00:00:00\n";
}
