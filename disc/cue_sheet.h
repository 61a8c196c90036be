// Linux: the cue sheets of raw CD images (.cue beside a .bin), read as
// outside input before libcdio sees them. Only a plain sheet is accepted:
// every FILE a bare name in the sheet's own folder, bounded lines and
// numbers, known commands only, and a first track of data (Mode 1 or
// Mode 2 of 2352-byte sectors, or Mode 1 of 2048-byte blocks) that starts at
// the start of its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CueSheet {
  std::vector<std::string> files;  // bare names, in order; files[0] holds the first track
  bool raw;                        // the first track's sectors are of 2352 bytes (else 2048-byte blocks)
  bool mode2;                      // they are Mode 2 (Form 1 for data)
};

inline constexpr size_t kMaxCueBytes = 64 * 1024;

// nullopt when the text is not a sheet this reader accepts.
std::optional<CueSheet> parse_cue_sheet(std::string_view text);

// A sheet for a patched copy of a dump: the sheet's text with its first FILE
// naming `name` instead, every other line as it was; or a sheet of one data
// track in the file `name` (Mode 1, or Mode 2 Form 1, of 2352-byte sectors).
// nullopt when the name cannot stand in a sheet (a path, a quote, a control
// byte) or the text is no sheet this reader accepts.
std::optional<std::string> sheet_naming(std::string_view text, const std::string& name);
std::optional<std::string> one_track_sheet(const std::string& name, bool mode2);
