// Hostile discs run end to end through the built program: archives cut short
// at every structural boundary and at random offsets, hostile `size`,
// `count`, name and width fields, and bytes of noise. Each disc holds one
// hostile archive, in a folder pass (ILLUST\I19\I1901.BIN) or the fixed pass
// (OPT.BIN), among ordinary archives that come later in the batch. Every run
// must exit 0 with nothing on standard error (where a crash or a sanitizer
// report would show), print the expected messages (or, where the walk's
// outcome on noise is not worked out here, only well-formed lines), leave
// complete pictures only, write nothing outside the current folder, and still
// process the later archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/console_texts.h"
#include "tests/support/tiles.h"

using fixture::Bytes;
using fixture::Entry;
using fixture::Format;

namespace {

enum class Place { Folder, Fixed };

const std::string kImageNotFound = kNotFound + "e:\\IMAGE\\";
const std::string kBadName = "Error!  不正な引数が入力されました。in get_o_name\n";
const std::string kLongName = "Error!  ファイル名が長すぎます。\n";

std::string not_supported(Place place) {
  return kNotSupported + "e:\\IMAGE\\" + (place == Place::Folder ? "ILLUST\\I19\\I1901.BIN" : "OPT.BIN") + "\n";
}

// What the batch prints around the hostile archive's own lines.
const std::string kLaterFolders =
    "done > LATER.bmp\nSuccess > I1902.BIN\n\nSuccess > I2001.BIN\n\nSuccess > I2101.BIN\n\n";
std::string before(Place place) {
  return kBanner + "Success > I01.BIN\n\n" + (place == Place::Fixed ? kLaterFolders : "");
}
std::string after(Place place) {
  const std::string opt = place == Place::Folder ? kLaterFolders + kImageNotFound + "OPT.BIN\n" : "";
  return opt + kImageNotFound + "PB.BIN\n" + kImageNotFound + "T00.BIN\n" + "done > STAFF.bmp\n";
}

// The hostile archive's own lines: its pictures, its error line if any, and
// for a folder-pass archive the Success or Failure line.
std::string outcome(Place place, const std::vector<std::string>& pictures, const std::string& error = "") {
  std::string s;
  for (const std::string& p : pictures) s += "done > " + p + "\n";
  s += error;
  if (place == Place::Folder) s += (error.empty() ? "Success > " : "Failure > ") + std::string("I1901.BIN\n\n");
  return s;
}

// A decodable archive whose structure the cuts follow: its tiles and the
// pictures it gives, each listed with the entry that closes it.
struct Kind {
  const char* label;
  Place place;
  Format format;
  uint16_t side;
  std::vector<std::string> names;
  uint32_t count;
  std::vector<std::pair<size_t, std::string>> pictures;

  uint64_t clut_len() const { return format == Format::Pal32 ? 1024 : format == Format::Pal16 ? 512 : 32; }
  uint64_t tile_bytes() const { return uint64_t{side} * side * (format == Format::Nibble ? 4 : 8) / 8; }
  uint64_t entry_bytes() const { return 160 + clut_len() + tile_bytes(); }
  uint64_t entry_at(size_t i) const { return 128 + i * entry_bytes(); }
  uint64_t total() const { return entry_at(names.size()); }

  Bytes build() const {
    std::vector<Entry> entries;
    for (const std::string& n : names) entries.push_back(tile(n, format, side));
    return fixture::build_archive(entries, count);
  }
  std::vector<std::string> pictures_of(size_t complete_entries) const {
    std::vector<std::string> out;
    for (const auto& [closing, file] : pictures)
      if (closing < complete_entries) out.push_back(file);
    return out;
  }
};

const std::vector<Kind>& kinds() {
  // Count 259 sets a group of 3 (259 modulo 256) on an archive of two groups.
  static const std::vector<Kind> k = {
      {"nibble",
       Place::Folder,
       Format::Nibble,
       256,
       {"NA_00.T", "NA_01.T", "NA_02.T", "NB_00.T", "NB_01.T", "NB_02.T"},
       259,
       {{2, "NA.bmp"}, {5, "NB.bmp"}}},
      {"pal32", Place::Folder, Format::Pal32, 256, {"P_00.T", "P_01.T", "P_02.T"}, 3, {{2, "P.bmp"}}},
      // A fixed archive of pairs whose first tile breaks the pair: two single pictures.
      {"pal16_pairs", Place::Fixed, Format::Pal16, 512, {"Q_03.A", "R.A"}, 2, {{0, "Q_03.bmp"}, {1, "R.bmp"}}},
  };
  return k;
}

void put_u32(Bytes& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put_u16(Bytes& b, uint64_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

Bytes noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

struct Case {
  std::string label;
  Place place;
  std::function<Bytes()> archive;
  std::optional<std::string> expected;  // the hostile archive's lines; none: only well-formed lines
  std::map<std::string, std::pair<uint32_t, uint32_t>> sides = {};  // pictures whose sides are checked
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// The walk's outcome for a kind cut after `cut` bytes: pictures of the
// groups whose entries are all inside the data, then -202 unless the cut
// falls where an entry starts (or inside the archive header, which holds no
// entry).
std::string outcome_of_cut(const Kind& k, uint64_t cut) {
  if (cut <= 128) return outcome(k.place, {});
  const size_t complete = static_cast<size_t>((cut - 128) / k.entry_bytes());
  const bool at_entry_start = k.entry_at(complete) == cut;
  return outcome(k.place, k.pictures_of(complete), at_entry_start ? "" : not_supported(k.place));
}

std::vector<uint64_t> cuts_of(const Kind& k, size_t kind_index) {
  std::vector<uint64_t> cuts = {0, 1, 8, 11, 12, 64, 127};  // inside the archive header
  const uint64_t clut = k.clut_len(), tile = k.tile_bytes();
  const std::vector<uint64_t> entry_header = {0, 1, 12, 16, 127}, image_header = {128, 152, 156, 159};
  const std::vector<uint64_t> palette = {160, 160 + clut / 2};
  const std::vector<uint64_t> pixels = {160 + clut, 160 + clut + 1, 160 + clut + tile / 2, 160 + clut + tile - 1};
  for (size_t e = 0; e < k.names.size(); ++e)
    for (const auto* part : {&entry_header, &image_header, &palette, &pixels})
      for (uint64_t in : *part) cuts.push_back(k.entry_at(e) + in);
  std::mt19937_64 rng(4000 + kind_index);
  for (int i = 0; i < 4; ++i) cuts.push_back(rng() % k.total());
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

std::vector<Case> truncations() {
  std::vector<Case> cases;
  for (size_t i = 0; i < kinds().size(); ++i) {
    const Kind& k = kinds()[i];
    for (uint64_t cut : cuts_of(k, i))
      cases.push_back({std::string(k.label) + "_cut_at_" + std::to_string(cut), k.place,
                       [&k, cut] {
                         Bytes b = k.build();
                         b.resize(cut);
                         return b;
                       },
                       outcome_of_cut(k, cut)});
    cases.push_back(
        {std::string(k.label) + "_whole", k.place, [&k] { return k.build(); }, outcome_of_cut(k, k.total())});
  }
  return cases;
}

// A kind with one field of the built archive changed.
Case edited(const std::string& label, size_t kind, std::function<void(const Kind&, Bytes&)> edit,
            std::optional<std::string> expected) {
  const Kind& k = kinds()[kind];
  return {label, k.place,
          [&k, edit] {
            Bytes b = k.build();
            edit(k, b);
            return b;
          },
          std::move(expected)};
}

std::function<void(const Kind&, Bytes&)> size_of(size_t entry, std::function<uint32_t(const Kind&)> size) {
  return [entry, size](const Kind& k, Bytes& b) { put_u32(b, k.entry_at(entry) + 12, size(k)); };
}

std::vector<Case> field_cases() {
  const Place folder = Place::Folder;
  const auto zero = [](const Kind&) { return 0u; };
  const auto one = [](const Kind&) { return 1u; };
  const auto short_by_one = [](const Kind& k) { return uint32_t(k.entry_bytes() - 1); };
  const auto all_ones = [](const Kind&) { return 0xFFFFFFFFu; };
  return {
      edited("size_0_on_a_first_tile", 0, size_of(0, zero), outcome(folder, {}, not_supported(folder))),
      edited("size_1_on_a_first_tile", 0, size_of(0, one), outcome(folder, {}, not_supported(folder))),
      edited("size_below_contents_on_a_first_tile", 0, size_of(0, short_by_one),
             outcome(folder, {}, not_supported(folder))),
      // The first group is written before the second group's short entry.
      edited("size_below_contents_in_the_second_group", 0, size_of(4, short_by_one),
             outcome(folder, {"NA.bmp"}, not_supported(folder))),
      // The step past the last byte ends the walk after the group it closes.
      edited("size_ffffffff_closing_a_group", 0, size_of(2, all_ones), outcome(folder, {"NA.bmp"})),
      edited("size_ffffffff_on_a_first_tile", 0, size_of(0, all_ones), outcome(folder, {})),
      edited(
          "size_0_on_a_skipped_entry", 1,
          [](const Kind& k, Bytes& b) {
            put_u16(b, k.entry_at(0) + 128 + 28, 128);
            put_u16(b, k.entry_at(0) + 128 + 30, 128);
            put_u32(b, k.entry_at(0) + 12, 0);
          },
          outcome(folder, {})),
      // A step of one byte more puts the walk off the entries: any outcome
      // is fine as long as it is reported properly.
      edited("size_above_contents", 1, size_of(0, [](const Kind& k) { return uint32_t(k.entry_bytes() + 1); }),
             std::nullopt),
      // Group 255: no group completes.
      edited(
          "count_ffffffff_in_a_folder_pass", 0, [](const Kind&, Bytes& b) { put_u32(b, 8, 0xFFFFFFFF); },
          outcome(folder, {})),
      edited(
          "count_ffffffff_in_the_fixed_pass", 2, [](const Kind&, Bytes& b) { put_u32(b, 8, 0xFFFFFFFF); },
          outcome(Place::Fixed, {"Q_03.bmp", "R.bmp"})),
      edited(
          "count_0", 0, [](const Kind&, Bytes& b) { put_u32(b, 8, 0); }, outcome(folder, {})),
  };
}

// An archive of the pal32 kind whose closing tile has this name.
Case closing_name(const std::string& label, const std::string& name, std::optional<std::string> expected) {
  return {label, Place::Folder,
          [name] {
            return fixture::build_archive({tile("P_00.T", Format::Pal32, 256), tile("P_01.T", Format::Pal32, 256),
                                           tile(name, Format::Pal32, 256)});
          },
          std::move(expected)};
}

std::vector<Case> name_cases() {
  const Place folder = Place::Folder;
  // 112 bytes fill the name field: no NUL inside the entry header.
  return {
      closing_name("name_without_nul", "NONUL_" + std::string(106, 'X'), outcome(folder, {"NONUL.bmp"})),
      closing_name("name_without_nul_or_separator", std::string(112, 'X'), outcome(folder, {}, kBadName)),
      closing_name("name_without_nul_stem_too_long", std::string(111, 'X') + "_", outcome(folder, {}, kLongName)),
      closing_name("name_leaving_the_folder", "../UP_02", outcome(folder, {}, kBadName)),
      closing_name("name_as_a_format", "A%n%s_02", outcome(folder, {"A%n%s.bmp"})),
  };
}

// Three square 8-bit tiles of any side, pixels arbitrary (the fixture's
// swizzle needs multiples of 8).
Bytes three_tiles_of_side(uint16_t side) {
  std::vector<Entry> entries;
  for (const char* name : {"W_00.T", "W_01.T", "W_02.T"}) {
    Entry e = tile(name, Format::Pal32, 256);
    e.width = e.height = side;
    e.pixels = noise(size_t{side} * side, side);
    entries.push_back(e);
  }
  return fixture::build_archive(entries);
}

std::vector<Case> width_cases() {
  const Place folder = Place::Folder;
  std::vector<Case> cases;
  for (uint16_t side : {257, 264}) {
    const uint32_t w = 3u * side;
    cases.push_back({"width_" + std::to_string(side),
                     folder,
                     [side] { return three_tiles_of_side(side); },
                     outcome(folder, {"W.bmp"}),
                     {{"W.bmp", {w, side}}}});
  }
  // A 65535 × 65535 tile needs 4 GiB of pixels.
  cases.push_back({"width_65535", folder,
                   [] {
                     Entry e = tile("BIG_00.T", Format::Pal32, 256);
                     e.width = e.height = 65535;
                     return fixture::build_archive({e}, 3);
                   },
                   outcome(folder, {}, not_supported(folder))});
  // A 4-bit first tile must be 256 wide: skipped, the next three make the group.
  cases.push_back({"width_65535_four_bit_skipped", folder,
                   [] {
                     Entry big = tile("BIG.T", Format::Nibble, 256);
                     big.width = big.height = 65535;
                     return fixture::build_archive(
                         {big, tile("N_00.T", Format::Nibble, 256), tile("N_01.T", Format::Nibble, 256),
                          tile("N_02.T", Format::Nibble, 256)},
                         259);
                   },
                   outcome(folder, {"N.bmp"})});
  return cases;
}

std::vector<Case> noise_cases() {
  std::vector<Case> cases;
  for (size_t n : {200, 1000, 70000})
    cases.push_back(
        {"noise_of_" + std::to_string(n) + "_bytes", Place::Folder, [n] { return noise(n, n); }, std::nullopt});
  cases.push_back({"noise_in_the_fixed_pass", Place::Fixed, [] { return noise(5000, 5); }, std::nullopt});
  // Decodable headers, then noise where the entries' contents should be.
  for (size_t kind = 0; kind < kinds().size(); ++kind) {
    const Kind& k = kinds()[kind];
    cases.push_back({std::string(k.label) + "_headers_then_noise", k.place,
                     [&k, kind] {
                       Bytes b = k.build();
                       const Bytes n = noise(b.size() - 288, uint32_t(kind));
                       std::copy(n.begin(), n.end(), b.begin() + 288);
                       return b;
                     },
                     std::nullopt});
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> all;
  for (auto part : {truncations(), field_cases(), name_cases(), width_cases(), noise_cases()})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Lines a run may print for an archive whose outcome is not worked out.
bool well_formed(const std::string& lines, Place place) {
  size_t at = 0;
  std::string last;
  while (at < lines.size()) {
    const size_t end = lines.find('\n', at);
    if (end == std::string::npos) return false;
    last = lines.substr(at, end - at);
    at = end + 1;
    const bool report = last.rfind("done > ", 0) == 0 || last.rfind("Error!  ", 0) == 0;
    if (place == Place::Folder && (last == "Success > I1901.BIN" || last == "Failure > I1901.BIN")) {
      return lines.substr(at) == "\n";
    }
    if (!report) return false;
  }
  return place == Place::Fixed;
}

class HostileDisc : public testing::TestWithParam<Case> {
 protected:
  HostileDisc() {
    disc_.put("IMAGE/ILLUST/I01.BIN", {});
    disc_.put("IMAGE/ILLUST/I19/I1902.BIN",
              fixture::build_archive({tile("LATER_00.T", Format::Nibble, 256), tile("LATER_01.T", Format::Nibble, 256),
                                      tile("LATER_02.T", Format::Nibble, 256)}));
    disc_.put("IMAGE/ILLUST/I20/I2001.BIN", {});
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", {});
    disc_.put("IMAGE/STF.BIN", fixture::build_archive({tile("STAFF.TM2", Format::Pal32, 512)}));
  }
  BatchDisc disc_;
};

TEST_P(HostileDisc, ReportsGoesOnAndWritesOnlyCompletePictures) {
  const Case& c = GetParam();
  disc_.put(c.place == Place::Folder ? "IMAGE/ILLUST/I19/I1901.BIN" : "IMAGE/OPT.BIN", c.archive());
  const auto outside = disc_.outside_out();

  const RunResult r = disc_.run("e\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string head = before(c.place), tail = after(c.place);
  if (c.expected) {
    EXPECT_EQ(r.out, head + *c.expected + tail);
  } else {
    ASSERT_GE(r.out.size(), head.size() + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_TRUE(well_formed(r.out.substr(head.size(), r.out.size() - head.size() - tail.size()), c.place)) << r.out;
  }
  EXPECT_TRUE(disc_.only_complete_pictures(r.out));
  EXPECT_EQ(disc_.outside_out(), outside);
  for (const auto& [file, sides] : c.sides) {
    const Bytes bmp = BatchDisc::read(disc_.out() / file);
    ASSERT_GE(bmp.size(), 26u) << file;
    EXPECT_EQ(std::make_pair(BatchDisc::u32_at(bmp, 18), BatchDisc::u32_at(bmp, 22)), sides) << file;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Argument mode gives each error line of the log one English line on
// standard error, in the same order, naming the archive the error is about:
// the hostile one for its own lines, the missing fixed archives for theirs.
TEST_P(HostileDisc, ArgumentModeExplainsEachErrorByItsArchive) {
  const Case& c = GetParam();
  const std::string hostile = c.place == Place::Folder ? "ILLUST\\I19\\I1901.BIN" : "OPT.BIN";
  disc_.put(c.place == Place::Folder ? "IMAGE/ILLUST/I19/I1901.BIN" : "IMAGE/OPT.BIN", c.archive());
  const RunResult r = disc_.run_args({"e"});
  const std::vector<std::string> out = lines_of(r.out), err = lines_of(r.err);
  ASSERT_FALSE(err.empty());
  std::vector<std::string> explained(err.begin(), err.end() - 1);  // the summary closes standard error
  std::vector<std::string> errors;
  for (const std::string& line : out)
    if (line.starts_with("Error!  ")) errors.push_back(line);
  ASSERT_EQ(explained.size(), errors.size()) << r.out << r.err;
  const std::vector<std::string> missing = {"PB.BIN", "T00.BIN"};
  size_t missing_seen = 0;
  for (size_t i = 0; i < errors.size(); ++i) {
    const bool about_missing = errors[i].starts_with(kNotFound);
    const std::string archive =
        "e:\\IMAGE\\" +
        (about_missing
             ? (c.place == Place::Fixed ? missing
                                        : std::vector<std::string>{"OPT.BIN", "PB.BIN", "T00.BIN"})[missing_seen++]
             : hostile);
    EXPECT_TRUE(explained[i].starts_with("skyrune-extract: " + archive + ": "))
        << explained[i] << "\nfor " << errors[i];
    EXPECT_GT(explained[i].size(), ("skyrune-extract: " + archive + ": ").size() + 10) << explained[i];
  }
  EXPECT_TRUE(r.err.ends_with(std::string(" failed\n"))) << r.err;
}

// The way back on a hostile disc: its pictures, extracted and put back
// unchanged, change no archive; only pictures of an archive the extractor
// fails on are refused, for that reason.
TEST_P(HostileDisc, PicturesPutBackUnchangedChangeNoArchive) {
  const Case& c = GetParam();
  disc_.put(c.place == Place::Folder ? "IMAGE/ILLUST/I19/I1901.BIN" : "IMAGE/OPT.BIN", c.archive());
  const std::filesystem::path pictures = disc_.room() / "pictures", patched = disc_.room() / "patched";
  disc_.run_args({disc_.disc().string(), "-o", pictures.string()});
  const RunResult r = run_program(INSERTER_PATH, {disc_.disc().string(), pictures.string(), "-o", patched.string()}, "",
                                  {{"LC_ALL", "C.UTF-8"}}, disc_.room().string());
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
  for (const std::string& line : lines_of(r.out)) {
    EXPECT_FALSE(line.starts_with("changed > ")) << line;
    if (line.starts_with("refused > ")) {
      EXPECT_NE(line.find(": the extractor cannot read its archive: "), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(std::filesystem::is_directory(patched)) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(patched)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDisc, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.label; });

// The English line of each kind of failure the hostile archives give.
struct Reason {
  const char* label;
  std::function<Bytes()> archive;
  std::string line;  // after "skyrune-extract: e:\IMAGE\ILLUST\I19\I1901.BIN: "
};

void PrintTo(const Reason& r, std::ostream* os) { *os << r.label; }

Bytes cut_at(size_t kind, uint64_t bytes) {
  Bytes b = kinds()[kind].build();
  b.resize(bytes);
  return b;
}

std::vector<Reason> reasons() {
  const Kind& nibble = kinds()[0];
  const Kind& pal32 = kinds()[1];
  const uint64_t in_header = pal32.entry_at(1) + 100;
  const uint64_t in_pixels = pal32.entry_at(0) + 160 + 1024 + 10;
  auto closing = [](const std::string& name) {
    return [name] {
      return fixture::build_archive(
          {tile("P_00.T", Format::Pal32, 256), tile("P_01.T", Format::Pal32, 256), tile(name, Format::Pal32, 256)});
    };
  };
  return {
      {"headers_cut", [=] { return cut_at(1, in_header); },
       "entry 1: its headers at byte " + std::to_string(pal32.entry_at(1)) + " run past the archive's end at byte " +
           std::to_string(in_header)},
      {"pixels_cut", [=] { return cut_at(1, in_pixels); },
       "entry 0 (P_00.T): its 256 x 256 8-bit pixels run past the archive's end at byte " + std::to_string(in_pixels)},
      {"palette_cut_on_a_first_tile", [=] { return cut_at(0, nibble.entry_at(3) + 170); },
       "entry 3 (NB_00.T): its palette runs past the archive's end at byte " +
           std::to_string(nibble.entry_at(3) + 170)},
      {"size_below_contents",
       [=] {
         Bytes b = pal32.build();
         put_u32(b, pal32.entry_at(0) + 12, 100);
         return b;
       },
       "entry 0 (P_00.T): its size field says 100 bytes, but its headers, palette and 256 x 256 8-bit pixels take " +
           std::to_string(pal32.entry_bytes())},
      {"name_without_separator", closing(std::string(112, 'X')),
       "entry 2 (" + std::string(112, 'X') + "): its name has no '_' before which the picture's name ends"},
      {"name_stem_too_long", closing(std::string(111, 'X') + "_"),
       "entry 2 (" + std::string(111, 'X') + "_): the picture's name stem has 111 characters, at most 13 fit"},
      {"name_leaving_the_folder", closing("../UP_02"), "entry 2 (../UP_02): '../UP' cannot be the name of a file"},
      {"name_with_a_control_byte",
       closing("A\x01"
               "B_02"),
       "entry 2 (A\\x01B_02): 'A\\x01B' cannot be the name of a file"},
  };
}

class HostileReason : public testing::TestWithParam<Reason> {
 protected:
  BatchDisc disc_;
};

TEST_P(HostileReason, NamesTheEntryAndSaysWhy) {
  disc_.put("IMAGE/ILLUST/I19/I1901.BIN", GetParam().archive());
  const RunResult r = disc_.run_args({"e", "-q"});
  EXPECT_NE(r.err.find("skyrune-extract: e:\\IMAGE\\ILLUST\\I19\\I1901.BIN: " + GetParam().line + "\n"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileReason, testing::ValuesIn(reasons()),
                         [](const testing::TestParamInfo<Reason>& info) { return std::string(info.param.label); });

}  // namespace
