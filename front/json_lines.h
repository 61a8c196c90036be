// The JSON Lines of both programs, written and read in this one place: the
// extractor's records of pictures, archives and its summary (--json,
// --manifest), the insert program's records of picture files and its
// summary, and the insert program's reader of the extractor's records
// (--manifest). Keys keep the order they are written in, "type" first.
// Names from the disc need not be UTF-8: bytes that are not become U+FFFD.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/put_back.h"
#include "front/front.h"

// The extractor's record of a picture: its file, the archive's disc path
// ("IMAGE/ILLUST/I05.BIN"), its entries and layout, and what became of it.
std::string picture_line(const PendingPicture& picture, const std::string& archive_path, const std::string& folder,
                         bool list);
// The record of an archive: status "ok", "failed" or (a pattern that found
// nothing) "missing".
std::string archive_line(const std::string& archive_path, const char* status, uint32_t pictures,
                         const std::vector<std::string>& reasons);
std::string extract_summary_line(const Tally& tally, bool list, uint64_t bytes, size_t archives,
                                 uint32_t archives_left_out, int status);

// The word of a put-back's verdict, in the insert program's lines and
// records: "unchanged", "changed" or "refused".
const char* verdict_word(PutBackResult::Verdict verdict);
// The insert program's record of one picture file: the picture it stands
// for, named as the file (empty: none), and the disc path of its archive as
// the extractor's records give it (empty: none).
std::string file_line(const std::string& file, const std::string& picture, const std::string& archive_path,
                      const PutBackResult& result);
std::string insert_summary_line(const uint32_t counts[3], const std::string& written, int status);

// The key of a picture by its origin: its archive's disc path (upper case,
// '/' between components) and the offset of its first entry.
std::string origin_key(const std::string& disc_path, uint64_t first_entry_offset);
// The pictures of the extractor's JSON Lines that were written (or listed):
// each file's name and the origin_key of its picture. Empty answer, or what
// is wrong with the file.
std::string read_manifest(const std::string& path, std::map<std::string, std::string>& files);
