// skyrune-insert end to end: the demo disc (and the demo disc with hostile
// archives added) as a folder, an ISO image and CD dumps; its pictures
// extracted as BMP or PNG, edited with Pillow, and put back. Extracting the
// patched disc must give the pictures as edited (or their nearest-palette
// mapping), everything else must stay as it was, and pictures that cannot
// go in are refused with their reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/cd_image.h"
#include "tests/support/batch_disc.h"
#include "tests/support/cd_codes.h"
#include "tests/support/iso_image.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

enum class Source { Folder, Iso, CdMode1Cue, CdMode2Bin };
enum class Pictures { Bmp, Png };

const char* label(Source s) {
  switch (s) {
    case Source::Folder:
      return "Folder";
    case Source::Iso:
      return "Iso";
    case Source::CdMode1Cue:
      return "CdMode1Cue";
    case Source::CdMode2Bin:
      return "CdMode2Bin";
  }
  return "";
}

// The archives of the demo disc the edits below change, as ISO 9660 names.
const std::vector<std::string> kEditedArchives = {"I05.BIN;1", "I07.BIN;1", "I10.BIN;1", "OPT.BIN;1", "T00.BIN;1"};

class Room {
 public:
  explicit Room(bool hostile = false) {
    const RunResult made = run_program(DEMO_DISC_PATH, {disc().string()}, "", {}, room().string());
    if (made.status != 0) throw std::runtime_error("demo disc: " + made.err);
    if (hostile) add_hostile_archives();
  }
  fs::path room() const { return tmp_.path(); }
  fs::path disc() const { return room() / "disc"; }
  fs::path iso() const { return room() / "disc.iso"; }

  // The SOURCE of the kind, made from the disc folder, and the file its
  // bytes are in (the folder itself for a folder).
  std::string make_source(Source kind) const {
    if (kind == Source::Folder) return disc().string();
    iso_fixture::write_image(disc(), iso(), iso_fixture::Names::Iso9660);
    if (kind == Source::Iso) return iso().string();
    const auto mode = kind == Source::CdMode1Cue ? fixture::CdMode::Mode1 : fixture::CdMode::Mode2Form1;
    fixture::write_cd_image(iso().string(), (room() / "disc.bin").string(), (room() / "disc.cue").string(), mode);
    return (room() / (kind == Source::CdMode1Cue ? "disc.cue" : "disc.bin")).string();
  }
  static fs::path data_file(Source kind, const std::string& source) {
    return kind == Source::CdMode1Cue ? fs::path(source).replace_extension(".bin") : fs::path(source);
  }

  RunResult extract(const std::string& source, const fs::path& to, Pictures format) const {
    std::vector<std::string> args{source, "-o", to.string()};
    if (format == Pictures::Png) args.insert(args.end(), {"-f", "png"});
    return run_program(EXTRACTOR_PATH, args, "", {{"LC_ALL", "C.UTF-8"}}, room().string());
  }
  RunResult insert(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const {
    std::map<std::string, std::string> all{{"LC_ALL", "C.UTF-8"}};
    all.insert(env.begin(), env.end());
    return run_program(INSERTER_PATH, args, "", all, room().string());
  }
  RunResult python(const std::vector<std::string>& args) const {
    std::vector<std::string> all{EDIT_PICTURES_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(PYTHON3_PATH, all, "", {}, room().string());
  }

  // What the patched disc gives: for a folder source the disc with the
  // patched folder's archives laid over it, else the patched image itself.
  std::string patched_source(Source kind, const fs::path& patched) const {
    if (kind != Source::Folder) return patched.string();
    const fs::path laid = room() / "laid-over";
    fs::remove_all(laid);
    fs::copy(disc(), laid, fs::copy_options::recursive);
    fs::copy(patched, laid, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return laid.string();
  }

 private:
  // A cut copy of an archive and an archive of noise behind a sound header,
  // in the folder pass; the cut one at a tile's middle.
  void add_hostile_archives() const {
    const Bytes i05 = BatchDisc::read(disc() / "IMAGE" / "ILLUST" / "I05.BIN");
    fixture::write_file((disc() / "IMAGE" / "ILLUST" / "I30.BIN").string(), Bytes(i05.begin(), i05.begin() + 200000));
    Bytes noise = fixture::random_bytes(300000, 7);
    for (int i = 0; i < 128; ++i) noise[static_cast<size_t>(i)] = 0;
    noise[8] = 3;
    fixture::write_file((disc() / "IMAGE" / "ILLUST" / "I31.BIN").string(), noise);
  }

  TempDir tmp_;
};

// The file names in a folder with their bytes.
std::map<std::string, Bytes> files_of(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = BatchDisc::read(e.path());
  return files;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string ext(Pictures p) { return p == Pictures::Png ? ".png" : ".bmp"; }

struct IdentityCase {
  Source source;
  Pictures pictures;
  bool hostile;
};

std::string name_of(const testing::TestParamInfo<IdentityCase>& info) {
  return std::string(label(info.param.source)) + (info.param.pictures == Pictures::Png ? "Png" : "Bmp") +
         (info.param.hostile ? "Hostile" : "");
}

class Identity : public testing::TestWithParam<IdentityCase> {};

// Extracted and put back unchanged, the disc comes back byte for byte and
// every file is unchanged, those of archives the extractor fails on after
// writing them too.
TEST_P(Identity, PicturesPutBackUnchangedGiveTheSourceByteForByte) {
  const IdentityCase c = GetParam();
  const Room room(c.hostile);
  const std::string source = room.make_source(c.source);
  const fs::path pictures = room.room() / "pictures", patched = room.room() / "patched";
  room.extract(source, pictures, c.pictures);
  const RunResult r = room.insert({source, pictures.string(), "-o", patched.string()});

  size_t unchanged = 0;
  for (const std::string& line : lines_of(r.out)) {
    if (line.empty()) continue;
    EXPECT_TRUE(line.starts_with("unchanged > ")) << line;
    ++unchanged;
  }
  EXPECT_EQ(unchanged, files_of(pictures).size());
  EXPECT_EQ(r.status, 0) << r.err;
  if (c.source == Source::Folder) {
    EXPECT_TRUE(fs::is_directory(patched));
    EXPECT_TRUE(files_of(patched).empty());
  } else {
    EXPECT_TRUE(BatchDisc::read(patched) == BatchDisc::read(Room::data_file(c.source, source)));
  }
}

std::vector<IdentityCase> identity_cases() {
  std::vector<IdentityCase> cases;
  for (Source s : {Source::Folder, Source::Iso, Source::CdMode1Cue, Source::CdMode2Bin})
    for (Pictures p : {Pictures::Bmp, Pictures::Png})
      for (bool hostile : {false, true}) cases.push_back({s, p, hostile});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Discs, Identity, testing::ValuesIn(identity_cases()), name_of);

struct EditCase {
  Source source;
  Pictures pictures;
};

class Edit : public testing::TestWithParam<EditCase> {};

// Byte offsets of the patched image that differ from the source lie inside
// the edited archives (for a raw image: inside their sectors).
testing::AssertionResult only_edited_archives_differ(const Room& room, Source kind, const Bytes& before,
                                                     const Bytes& after) {
  if (before.size() != after.size()) return testing::AssertionFailure() << "the patched image has another size";
  iso_fixture::Image iso(room.iso());
  std::vector<std::pair<uint64_t, uint64_t>> allowed;
  const bool raw = kind == Source::CdMode1Cue || kind == Source::CdMode2Bin;
  for (const std::string& name : kEditedArchives) {
    const size_t r = iso.record(name);
    const uint64_t first = iso.extent(r), blocks = (iso.size(r) + 2047) / 2048;
    allowed.emplace_back(raw ? first * 2352 : first * 2048, raw ? (first + blocks) * 2352 : first * 2048 + iso.size(r));
  }
  size_t differing = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++differing;
    bool inside = false;
    for (const auto& [begin, end] : allowed) inside = inside || (i >= begin && i < end);
    if (!inside) return testing::AssertionFailure() << "byte " << i << " changed outside the edited archives";
  }
  if (differing == 0) return testing::AssertionFailure() << "nothing changed";
  return testing::AssertionSuccess();
}

// Every sector of a patched raw image that differs from the source's has an
// EDC and product codes that check out (the fixture's dumps leave them zero,
// and the extractor does not read them).
testing::AssertionResult changed_sectors_sound(const Bytes& before, const Bytes& after, bool mode2) {
  if (before.size() != after.size() || after.size() % fixture::kRawSector != 0)
    return testing::AssertionFailure() << "the patched image has another size";
  size_t changed = 0, unsound = 0, first = 0;
  for (size_t at = 0; at < after.size(); at += fixture::kRawSector) {
    if (std::equal(before.begin() + static_cast<std::ptrdiff_t>(at),
                   before.begin() + static_cast<std::ptrdiff_t>(at + fixture::kRawSector),
                   after.begin() + static_cast<std::ptrdiff_t>(at)))
      continue;
    ++changed;
    if (cd_codes::sector_codes_sound(std::span(after).subspan(at, fixture::kRawSector), mode2)) continue;
    if (unsound++ == 0) first = at / fixture::kRawSector;
  }
  if (changed == 0) return testing::AssertionFailure() << "no sector changed";
  if (unsound > 0)
    return testing::AssertionFailure() << unsound << " of " << changed
                                       << " changed sectors fail their EDC or P/Q check, the first sector " << first;
  return testing::AssertionSuccess();
}

// The same edits as a delta: xdelta3 applies it to SOURCE's data file and
// gives PATCHED byte for byte; applied to another dump it fails on the
// window's checksum. The closing line gives both sizes.
testing::AssertionResult patch_gives(const Room& room, const std::string& source, const fs::path& data_file,
                                     const fs::path& edited, const Bytes& patched) {
  const fs::path delta = room.room() / "edits.vcdiff", decoded = room.room() / "decoded", other = room.room() / "other";
  const RunResult r = room.insert({source, edited.string(), "--patch", delta.string()});
  if (r.status != 0) return testing::AssertionFailure() << "--patch: " << r.err;
  const std::string sizes = "(a patch of " + std::to_string(fs::file_size(delta)) + " bytes for an image of " +
                            std::to_string(fs::file_size(data_file)) + " bytes)";
  if (r.err.find(sizes) == std::string::npos) return testing::AssertionFailure() << "no " << sizes << " in " << r.err;
  if (fs::file_size(delta) * 10 > patched.size()) return testing::AssertionFailure() << "the delta is not small";
  const RunResult applied = run_program(
      XDELTA3_PATH, {"-d", "-s", data_file.string(), delta.string(), decoded.string()}, "", {}, room.room().string());
  if (applied.status != 0) return testing::AssertionFailure() << "xdelta3: " << applied.err;
  if (BatchDisc::read(decoded) != patched) return testing::AssertionFailure() << "xdelta3 gives another image";
  Bytes another = BatchDisc::read(data_file);
  another[16 * 2352 + 40] ^= 0x40;  // among the volume's descriptors, which no edit changes
  fixture::write_file(other.string(), another);
  const RunResult wrong =
      run_program(XDELTA3_PATH, {"-d", "-s", other.string(), delta.string(), (room.room() / "wrong").string()}, "", {},
                  room.room().string());
  if (wrong.status != 1 || wrong.err.find("target window checksum mismatch") == std::string::npos)
    return testing::AssertionFailure() << "applied to another image: " << wrong.status << " " << wrong.err;
  return testing::AssertionSuccess();
}

// The edits of the issue: a rectangle in a palette colour (comes back
// exactly), a line of text in RGB and a picture converted to RGBA (come back
// as their nearest-palette mapping); on an 8-bit picture of 32-bit colours,
// a pair, a 4-bit picture and one of 16-bit colours. Every other picture
// stays as it was, and a raw dump's changed sectors get their codes anew.
TEST_P(Edit, EditedPicturesComeBackAndNothingElseChanges) {
  const EditCase c = GetParam();
  const Room room;
  const std::string source = room.make_source(c.source);
  const fs::path original = room.room() / "original", edited = room.room() / "edited",
                 patched = room.room() / "patched", after = room.room() / "after";
  room.extract(source, original, c.pictures);
  fs::copy(original, edited);
  const std::string e = ext(c.pictures);
  ASSERT_EQ(room.python({"rectangle", (edited / ("DEMO05" + e)).string(), "3"}).status, 0);
  ASSERT_EQ(room.python({"text", (original / ("OPT02_a" + e)).string(), (edited / "OPT02_a.png").string()}).status, 0);
  ASSERT_EQ(room.python({"rgba", (original / ("T00Y_01" + e)).string(), (edited / "T00Y_01.png").string()}).status, 0);
  ASSERT_EQ(room.python({"rgba", (original / ("DEMO10" + e)).string(), (edited / "DEMO10.png").string()}).status, 0);
  ASSERT_EQ(room.python({"rectangle", (edited / ("DEMO07" + e)).string(), "200"}).status, 0);
  if (c.pictures == Pictures::Bmp)
    for (const char* name : {"OPT02_a.bmp", "T00Y_01.bmp", "DEMO10.bmp"}) fs::remove(edited / name);
  fs::remove(edited / ("GOOD2102_05" + e));  // of an archive the extractor fails on

  const RunResult r = room.insert({source, edited.string(), "-o", patched.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("changed > DEMO05" + e + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("changed > OPT02_a.png ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("changed > T00Y_01.png ("), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("T00Y_01.png: colours mapped to the palette: "), std::string::npos) << r.err;
  // On one worker thread: the same lines and the same bytes.
  const fs::path one_worker = room.room() / "patched-j1";
  const RunResult r1 = room.insert({source, edited.string(), "-o", one_worker.string(), "-j", "1"});
  EXPECT_EQ(r1.out, r.out);
  if (c.source == Source::Folder)
    EXPECT_TRUE(files_of(one_worker) == files_of(patched));
  else
    EXPECT_TRUE(BatchDisc::read(one_worker) == BatchDisc::read(patched));

  room.extract(room.patched_source(c.source, patched), after, c.pictures);
  for (const char* name : {"DEMO05", "DEMO07"})
    EXPECT_EQ(room.python({"same", (edited / (name + e)).string(), (after / (name + e)).string()}).status, 0) << name;
  for (const char* name : {"OPT02_a", "T00Y_01", "DEMO10"})
    EXPECT_EQ(room.python({"nearest", (original / (name + e)).string(),
                           (edited / (std::string(name) + ".png")).string(), (after / (name + e)).string()})
                  .status,
              0)
        << name;
  std::map<std::string, Bytes> was = files_of(original), now = files_of(after);
  for (const char* name : {"DEMO05", "DEMO07", "OPT02_a", "T00Y_01", "DEMO10"})
    was.erase(name + e), now.erase(name + e);
  EXPECT_TRUE(was == now) << "a picture that was not edited changed";

  if (c.source == Source::Folder) {
    std::vector<std::string> archives;
    for (const auto& [name, bytes] : files_of(patched)) archives.push_back(name);
    EXPECT_EQ(archives, (std::vector<std::string>{"IMAGE/ILLUST/I05.BIN", "IMAGE/ILLUST/I07.BIN",
                                                  "IMAGE/ILLUST/I10.BIN", "IMAGE/OPT.BIN", "IMAGE/T00.BIN"}));
  } else {
    const Bytes before = BatchDisc::read(Room::data_file(c.source, source)), now = BatchDisc::read(patched);
    EXPECT_TRUE(only_edited_archives_differ(room, c.source, before, now));
    if (c.source == Source::CdMode1Cue || c.source == Source::CdMode2Bin) {
      EXPECT_TRUE(changed_sectors_sound(before, now, c.source == Source::CdMode2Bin));
    }
    EXPECT_TRUE(patch_gives(room, source, Room::data_file(c.source, source), edited, now));
  }
}

INSTANTIATE_TEST_SUITE_P(Discs, Edit,
                         testing::Values(EditCase{Source::Folder, Pictures::Bmp},
                                         EditCase{Source::Folder, Pictures::Png}, EditCase{Source::Iso, Pictures::Png},
                                         EditCase{Source::CdMode1Cue, Pictures::Bmp},
                                         EditCase{Source::CdMode2Bin, Pictures::Png}),
                         [](const testing::TestParamInfo<EditCase>& info) {
                           return std::string(label(info.param.source)) +
                                  (info.param.pictures == Pictures::Png ? "Png" : "Bmp");
                         });

// A picture of colours foreign to its palette, put in with --palette new,
// comes back close to the edit under a new palette.
TEST(InsertPaletteNew, APictureOfOtherColoursGetsANewPalette) {
  if (!SKYRUNE_IMAGEQUANT_BUILT) GTEST_SKIP() << "this build has no quantiser (configured with SKYRUNE_IMAGEQUANT=OFF)";
  const Room room;
  const std::string source = room.make_source(Source::Folder);
  const fs::path original = room.room() / "original", edited = room.room() / "edited",
                 patched = room.room() / "patched", after = room.room() / "after";
  room.extract(source, original, Pictures::Png);
  fs::create_directories(edited);
  ASSERT_EQ(room.python({"bright", (original / "DEMO05.png").string(), (edited / "DEMO05.png").string()}).status, 0);

  const RunResult kept = room.insert({source, edited.string(), "--check"});
  const RunResult r = room.insert({source, edited.string(), "--palette", "new", "-o", patched.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("palette entries)"), std::string::npos);
  EXPECT_EQ(r.out.find(", 0 palette entries)"), std::string::npos) << r.out;
  EXPECT_NE(kept.out.find(", 0 palette entries)"), std::string::npos) << kept.out;
  room.extract(room.patched_source(Source::Folder, patched), after, Pictures::Png);
  EXPECT_NE(room.python({"same", (original / "DEMO05.png").string(), (after / "DEMO05.png").string()}).status, 0);
  EXPECT_EQ(room.python({"close", (edited / "DEMO05.png").string(), (after / "DEMO05.png").string(), "10"}).status, 0);
}

// A build without the quantiser refuses --palette new before it writes
// anything, whatever the run would write, with one line and status 2.
TEST(InsertPaletteNew, WithoutTheQuantiserTheRunIsRefusedBeforeAnythingIsWritten) {
  if (SKYRUNE_IMAGEQUANT_BUILT) GTEST_SKIP() << "this build makes new palettes (configured with SKYRUNE_IMAGEQUANT=ON)";
  const Room room;
  const std::string source = room.make_source(Source::Iso);
  const fs::path original = room.room() / "original", edited = room.room() / "edited", written = room.room() / "out";
  room.extract(source, original, Pictures::Png);
  fs::create_directories(edited);
  ASSERT_EQ(room.python({"bright", (original / "DEMO05.png").string(), (edited / "DEMO05.png").string()}).status, 0);
  for (const std::vector<std::string>& target :
       {std::vector<std::string>{"-o", written.string()}, {"--patch", written.string()}, {"--check"}}) {
    std::vector<std::string> args = {source, edited.string(), "--palette", "new"};
    args.insert(args.end(), target.begin(), target.end());
    const RunResult r = room.insert(args);
    EXPECT_EQ(r.status, 2) << target[0];
    EXPECT_EQ(r.out, "") << target[0];
    EXPECT_EQ(r.err.rfind("skyrune-insert: --palette new cannot be used: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(written)) << target[0];
  }
  EXPECT_EQ(room.insert({source, edited.string(), "--palette", "keep", "-o", written.string()}).status, 0);
}

// Picture files and the pictures they stand for when names meet: a BMP and
// a PNG of one picture, both edited, are both refused and nothing of that
// picture is written, and of the two the one edited is taken; a name that two archives both give stands for the
// later archive's picture, whose file replaced the earlier one's when it was
// extracted, and the earlier archive stays as it was.
struct NamesCase {
  const char* what;
  // An archive of IMAGE/ILLUST copied under a later name: both give its
  // pictures, each in the layout of its own name.
  std::optional<std::pair<std::string, std::string>> copy;
  // edit_pictures.py commands; "o/" and "p/" lead into the extracted and the
  // edited folder.
  std::vector<std::vector<std::string>> edits;
  int status;
  std::vector<std::string> lines;     // each in the output
  std::vector<std::string> archives;  // in PATCHED
  // A picture file ("o/", "p/") and the file of the patched disc that shows
  // the same (extracted with --collisions number).
  std::vector<std::pair<std::string, std::string>> same;
};

std::ostream& operator<<(std::ostream& os, const NamesCase& c) { return os << c.what; }

class Names : public testing::TestWithParam<NamesCase> {};

TEST_P(Names, EachFileGoesToThePictureItStandsFor) {
  const NamesCase& c = GetParam();
  const Room room;
  if (c.copy)
    fs::copy_file(room.disc() / "IMAGE" / "ILLUST" / c.copy->first, room.disc() / "IMAGE" / "ILLUST" / c.copy->second);
  const std::string source = room.make_source(Source::Folder);
  const fs::path original = room.room() / "original", pictures = room.room() / "pictures",
                 patched = room.room() / "patched", after = room.room() / "after";
  room.extract(source, original, Pictures::Bmp);
  fs::copy(original, pictures);
  fs::remove(pictures / "GOOD2102_05.bmp");  // of an archive the extractor fails on
  const auto path = [&](const std::string& arg) {
    if (arg.starts_with("o/")) return (original / arg.substr(2)).string();
    if (arg.starts_with("p/")) return (pictures / arg.substr(2)).string();
    return arg;
  };
  for (const std::vector<std::string>& edit : c.edits) {
    std::vector<std::string> args;
    for (const std::string& arg : edit) args.push_back(path(arg));
    ASSERT_EQ(room.python(args).status, 0) << edit[0];
  }

  const RunResult r = room.insert({source, pictures.string(), "-o", patched.string()});
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  std::vector<std::string> archives;
  for (const auto& [name, bytes] : files_of(patched)) archives.push_back(name);
  EXPECT_EQ(archives, c.archives);

  run_program(EXTRACTOR_PATH,
              {room.patched_source(Source::Folder, patched), "-o", after.string(), "--collisions", "number"}, "",
              {{"LC_ALL", "C.UTF-8"}}, room.room().string());
  for (const auto& [file, gives] : c.same) {
    const RunResult compared = room.python({"same", path(file), (after / gives).string()});
    EXPECT_EQ(compared.status, 0) << file << " and " << gives << ": " << compared.err;
  }
  if (!c.copy) return;

  // From a CD dump the earlier archive's change is written before the later
  // archive takes its file: the patched copy and the delta are written over
  // again, and give the same.
  const std::string dump = room.make_source(Source::CdMode2Bin);
  const fs::path patched_dump = room.room() / "patched.bin", dump_after = room.room() / "dump-after";
  const RunResult from_dump = room.insert({dump, pictures.string(), "-o", patched_dump.string()});
  EXPECT_EQ(from_dump.status, c.status) << from_dump.err;
  EXPECT_EQ(from_dump.out, r.out);
  run_program(EXTRACTOR_PATH, {patched_dump.string(), "-o", dump_after.string(), "--collisions", "number"}, "",
              {{"LC_ALL", "C.UTF-8"}}, room.room().string());
  EXPECT_TRUE(files_of(dump_after) == files_of(after));
  EXPECT_TRUE(patch_gives(room, dump, dump, pictures, BatchDisc::read(patched_dump)));
}

INSTANTIATE_TEST_SUITE_P(Files, Names,
                         testing::Values(NamesCase{"BmpAndPngOfOnePicture",
                                                   std::nullopt,
                                                   {{"rectangle", "p/DEMO05.bmp", "9"},
                                                    {"rgba", "o/DEMO05.bmp", "p/DEMO05.png"},
                                                    {"rectangle", "p/DEMO10.bmp", "2"}},
                                                   1,
                                                   {"refused > DEMO05.bmp: DEMO05.bmp and DEMO05.png stand for one "
                                                    "picture and each differs from the disc\n",
                                                    "refused > DEMO05.png: DEMO05.bmp and DEMO05.png stand for one "
                                                    "picture and each differs from the disc\n",
                                                    "changed > DEMO10.bmp ("},
                                                   {"IMAGE/ILLUST/I10.BIN"},
                                                   {{"o/DEMO05.bmp", "DEMO05.bmp"}, {"p/DEMO10.bmp", "DEMO10.bmp"}}},
                                         NamesCase{"BmpAndPngOfOnePictureOneEdited",
                                                   std::nullopt,
                                                   {{"png", "o/DEMO05.bmp", "p/DEMO05.png"},
                                                    {"rectangle", "p/DEMO05.png", "9"}},
                                                   0,
                                                   {"unchanged > DEMO05.bmp\n", "changed > DEMO05.png ("},
                                                   {"IMAGE/ILLUST/I05.BIN"},
                                                   {{"p/DEMO05.png", "DEMO05.bmp"}}},
                                         NamesCase{"ANameTwoArchivesGiveInOneLayout",
                                                   std::pair{"I07.BIN", "I08.BIN"},
                                                   {{"rectangle", "p/DEMO07.bmp", "9"}},
                                                   0,
                                                   {"changed > DEMO07.bmp ("},
                                                   {"IMAGE/ILLUST/I08.BIN"},
                                                   {{"o/DEMO07.bmp", "DEMO07.bmp"}, {"p/DEMO07.bmp", "DEMO07~2.bmp"}}},
                                         NamesCase{"ANameTwoArchivesGiveInTwoLayouts",
                                                   std::pair{"I05.BIN", "I06.BIN"},
                                                   {{"rectangle", "p/DEMO05.bmp", "9"}},
                                                   0,
                                                   {"changed > DEMO05.bmp ("},
                                                   {"IMAGE/ILLUST/I06.BIN"},
                                                   {{"p/DEMO05.bmp", "DEMO05~2.bmp"}}}),
                         [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.what); });

// Wrong sides, an unknown name and a broken file: each is refused with its
// reason and the exit status 1; the good edits still go in, one of them of
// an archive the extractor fails on after the picture.
TEST(InsertRefusals, EachRefusalHasItsReasonAndTheRestGoesIn) {
  const Room room;
  const std::string source = room.make_source(Source::Iso);
  const fs::path original = room.room() / "original", edited = room.room() / "edited",
                 patched = room.room() / "patched.iso", after = room.room() / "after";
  room.extract(source, original, Pictures::Bmp);
  fs::copy(original, edited);
  ASSERT_EQ(room.python({"rectangle", (edited / "DEMO05.bmp").string(), "5"}).status, 0);
  ASSERT_EQ(room.python({"resize", (edited / "DEMO07.bmp").string()}).status, 0);
  ASSERT_EQ(room.python({"rectangle", (edited / "GOOD2102_05.bmp").string(), "7"}).status, 0);
  fs::copy_file(edited / "DEMO10.bmp", edited / "NOSUCH.bmp");
  Bytes cut = BatchDisc::read(edited / "PB01.bmp");
  cut.resize(cut.size() / 2);
  fixture::write_file((edited / "PB01.bmp").string(), cut);
  // Empty, or cut before a signature tells what it is: named by its name.
  fs::remove(edited / "T00Y_01.bmp");
  fixture::write_file((edited / "T00Y_01.png").string(), {});
  fs::remove(edited / "OPT02_a.bmp");
  fixture::write_file((edited / "OPT02_a.png").string(), {0x89, 'P'});

  const RunResult r = room.insert({source, edited.string(), "-o", patched.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("changed > DEMO05.bmp ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refused > DEMO07.bmp: its sides are 384 x 1024, the picture's 768 x 1024\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("refused > NOSUCH.bmp: no picture of the disc has this name\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refused > PB01.bmp: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refused > T00Y_01.png: an empty PNG file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refused > OPT02_a.png: not a PNG file"), std::string::npos) << r.out;
  // Written by the extractor before a later entry of its archive failed, it
  // goes back like any other.
  EXPECT_NE(r.out.find("changed > GOOD2102_05.bmp ("), std::string::npos) << r.out;
  room.extract(patched.string(), after, Pictures::Bmp);
  for (const char* name : {"DEMO05.bmp", "GOOD2102_05.bmp"})
    EXPECT_EQ(room.python({"same", (edited / name).string(), (after / name).string()}).status, 0) << name;
  for (const char* name : {"DEMO07.bmp", "PB01.bmp", "DEMO10.bmp"})
    EXPECT_TRUE(BatchDisc::read(original / name) == BatchDisc::read(after / name)) << name;
}

// --check writes nothing and tells the same outcome; --json gives it as
// JSON Lines; a drive letter is read as what it leads to; -o naming SOURCE
// (or what its letter leads to) and a wrong command line are usage errors.
TEST(InsertCommandLine, CheckJsonLettersAndUsageErrors) {
  const Room room;
  const std::string source = room.make_source(Source::Iso);
  const fs::path pictures = room.room() / "pictures";
  room.extract(source, pictures, Pictures::Png);
  fs::remove(pictures / "GOOD2102_05.png");
  ASSERT_EQ(room.python({"rectangle", (pictures / "DEMO10.png").string(), "2"}).status, 0);
  const Bytes image = BatchDisc::read(source);

  const RunResult check = room.insert({"--check", source, pictures.string()});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("changed > DEMO10.png ("), std::string::npos);
  EXPECT_NE(check.err.find("nothing written (--check)"), std::string::npos) << check.err;

  const fs::path doc = room.room() / "outcome.json";
  const RunResult json = room.insert({"--check", "--json", source, pictures.string()});
  fixture::write_file(doc.string(), Bytes(json.out.begin(), json.out.end()));
  const RunResult parsed =
      run_program(PYTHON3_PATH,
                  {"-c",
                   "import json,sys; d=[json.loads(l) for l in open(sys.argv[1])]; "
                   "c=[p for p in d if p['type']=='picture' and p['outcome']=='changed']; s=d[-1]; "
                   "sys.exit(0 if [p['file'] for p in c]==['DEMO10.png'] and c[0]['pixels']>0 and s['type']=='summary' "
                   "and s['written'] is None and s['changed']==1 else 1)",
                   doc.string()},
                  "", {}, room.room().string());
  EXPECT_EQ(parsed.status, 0) << json.out;

  EXPECT_EQ(room.insert({source, pictures.string(), "-o", source}).status, 2);
  // A drive letter that leads to the image: the image is what -o may not name.
  const fs::path prefix = room.room() / "prefix";
  fs::create_directories(prefix / "dosdevices");
  fs::create_symlink(source, prefix / "dosdevices" / "e:");
  const std::map<std::string, std::string> wine{{"WINEPREFIX", prefix.string()}};
  EXPECT_EQ(room.insert({"e:", pictures.string(), "-o", source}, wine).status, 2);
  const fs::path through_letter = room.room() / "through-letter.iso";
  fs::remove(pictures / "DEMO10.png");
  EXPECT_EQ(room.insert({"e:", pictures.string(), "-o", through_letter.string()}, wine).status, 0);
  EXPECT_TRUE(BatchDisc::read(through_letter) == image);
  EXPECT_EQ(room.insert({room.disc().string(), pictures.string(), "-o", (room.disc() / "IMAGE" / "P").string()}).status,
            2);
  EXPECT_EQ(room.insert({source, pictures.string()}).status, 2);
  const RunResult folder_patch = room.insert({room.disc().string(), pictures.string(), "--patch", "p.vcdiff"});
  EXPECT_EQ(folder_patch.status, 2);
  EXPECT_EQ(std::count(folder_patch.err.begin(), folder_patch.err.end(), '\n'), 1) << folder_patch.err;
  EXPECT_EQ(room.insert({source, pictures.string(), "--patch", "p.vcdiff", "-o", "x"}).status, 2);
  EXPECT_EQ(room.insert({source, pictures.string(), "--patch", source}).status, 2);
  EXPECT_FALSE(fs::exists(room.room() / "p.vcdiff"));
  EXPECT_EQ(room.insert({source, "-o", "x"}).status, 2);
  EXPECT_EQ(room.insert({"--palette", "odd", source, pictures.string(), "-o", "x"}).status, 2);
  EXPECT_TRUE(BatchDisc::read(source) == image);
  EXPECT_FALSE(fs::exists(room.disc() / "IMAGE" / "P"));
}

}  // namespace

namespace {

// Two archives give pictures of one name: the extractor numbers the second
// (--collisions number) and its manifest says which file is which picture.
// With the manifest each file goes to its own picture; without it the
// numbered name is no picture's.
TEST(InsertManifest, FilesGoToThePicturesTheyWereWrittenFrom) {
  const Room room;
  fs::copy_file(room.disc() / "IMAGE" / "ILLUST" / "I05.BIN", room.disc() / "IMAGE" / "ILLUST" / "I06.BIN");
  const std::string source = room.make_source(Source::Folder);
  const fs::path pictures = room.room() / "pictures", manifest = room.room() / "manifest.jsonl",
                 patched = room.room() / "patched", after = room.room() / "after";
  const RunResult extracted = run_program(
      EXTRACTOR_PATH, {source, "-o", pictures.string(), "--collisions", "number", "--manifest", manifest.string()}, "",
      {{"LC_ALL", "C.UTF-8"}}, room.room().string());
  ASSERT_TRUE(fs::exists(pictures / "DEMO05~2.bmp")) << extracted.err;
  fs::remove(pictures / "GOOD2102_05.bmp");

  const RunResult same = room.insert({source, pictures.string(), "--manifest", manifest.string(), "--check"});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(("\n" + same.out).find("\nchanged > "), std::string::npos) << same.out;

  ASSERT_EQ(room.python({"rectangle", (pictures / "DEMO05~2.bmp").string(), "9"}).status, 0);
  const RunResult without = room.insert({source, pictures.string(), "--check"});
  EXPECT_NE(without.out.find("refused > DEMO05~2.bmp: no picture of the disc has this name\n"), std::string::npos)
      << without.out;
  const RunResult r = room.insert({source, pictures.string(), "--manifest", manifest.string(), "-o", patched.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("unchanged > DEMO05.bmp\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("changed > DEMO05~2.bmp ("), std::string::npos) << r.out;
  std::vector<std::string> archives;
  for (const auto& [name, bytes] : files_of(patched)) archives.push_back(name);
  EXPECT_EQ(archives, std::vector<std::string>{"IMAGE/ILLUST/I06.BIN"});

  const RunResult again = run_program(
      EXTRACTOR_PATH, {room.patched_source(Source::Folder, patched), "-o", after.string(), "--collisions", "number"},
      "", {{"LC_ALL", "C.UTF-8"}}, room.room().string());
  EXPECT_EQ(room.python({"same", (pictures / "DEMO05~2.bmp").string(), (after / "DEMO05~2.bmp").string()}).status, 0);
  EXPECT_TRUE(BatchDisc::read(pictures / "DEMO05.bmp") == BatchDisc::read(after / "DEMO05.bmp"));

  fixture::write_file(manifest.string(), Bytes{'{', 'x'});
  EXPECT_EQ(room.insert({source, pictures.string(), "--manifest", manifest.string(), "--check"}).status, 2);
}

}  // namespace

namespace {

// An edited DEMO05 (a rectangle in palette colour 4) beside the untouched
// pictures of the source, without the picture of the archive the extractor
// fails on.
fs::path edited_pictures(const Room& room, const std::string& source) {
  const fs::path edited = room.room() / "edited";
  room.extract(source, edited, Pictures::Bmp);
  fs::remove(edited / "GOOD2102_05.bmp");
  if (room.python({"rectangle", (edited / "DEMO05.bmp").string(), "4"}).status != 0)
    throw std::runtime_error("cannot edit DEMO05.bmp");
  return edited;
}

// True when extracting the patched image gives the edited DEMO05.
bool edit_came_back(const Room& room, const fs::path& edited, const fs::path& patched) {
  const fs::path after = room.room() / ("after-" + patched.filename().string());
  room.extract(patched.string(), after, Pictures::Bmp);
  return room.python({"same", (edited / "DEMO05.bmp").string(), (after / "DEMO05.bmp").string()}).status == 0;
}

// A cue sheet named as rippers on Windows name it, also reached through a
// drive letter: the dump it names is what gets patched, and neither the
// sheet nor its dump (by its name or through a link) may be PATCHED.
TEST(InsertCueSheets, TheDumpASheetNamesIsPatchedAndNeverWrittenOver) {
  for (const char* suffix : {".Cue", ".CUE"}) {
    SCOPED_TRACE(suffix);
    const Room room;
    fs::rename(room.make_source(Source::CdMode1Cue), room.room() / (std::string("game") + suffix));
    const std::string sheet = (room.room() / (std::string("game") + suffix)).string();
    const fs::path dump = room.room() / "disc.bin";
    const Bytes dump_bytes = BatchDisc::read(dump), sheet_bytes = BatchDisc::read(sheet);
    const fs::path edited = edited_pictures(room, sheet);
    fs::create_symlink(dump, room.room() / "link.bin");
    const fs::path prefix = room.room() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink(sheet, prefix / "dosdevices" / "e:");
    const std::map<std::string, std::string> wine{{"WINEPREFIX", prefix.string()}};

    for (const fs::path& own : {dump, room.room() / "link.bin", fs::path(sheet)}) {
      const RunResult r = room.insert({sheet, edited.string(), "-o", own.string()});
      EXPECT_EQ(r.status, 2) << own << r.err;
      EXPECT_EQ(room.insert({"e:", edited.string(), "-o", own.string()}, wine).status, 2) << own;
    }
    const fs::path patched = room.room() / "patched.bin", through_letter = room.room() / "through-letter.bin";
    const RunResult r = room.insert({sheet, edited.string(), "-o", patched.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(room.insert({"e:", edited.string(), "-o", through_letter.string()}, wine).status, 0);
    EXPECT_EQ(fs::file_size(patched), dump_bytes.size());
    EXPECT_TRUE(edit_came_back(room, edited, patched));
    // Beside the patched dump, SOURCE's sheet naming it.
    EXPECT_TRUE(edit_came_back(room, edited, room.room() / "patched.cue"));
    EXPECT_TRUE(BatchDisc::read(through_letter) == BatchDisc::read(patched));
    EXPECT_TRUE(BatchDisc::read(dump) == dump_bytes);
    EXPECT_TRUE(BatchDisc::read(sheet) == sheet_bytes);
  }
}

// A Mode 2 dump without a sheet takes its mode from sector 16, whatever a
// pre-gap sector 0 says; a changed sector whose own header names another
// mode (or Form 2) is refused by its number, and nothing is written.
TEST(InsertBareDumps, TheModeComesFromTheVolumeDescriptorAndEachChangedSectorMustAgree) {
  for (const uint8_t sector0_mode : {0, 1}) {
    SCOPED_TRACE(sector0_mode);
    const Room room;
    const std::string source = room.make_source(Source::CdMode2Bin);
    Bytes dump = BatchDisc::read(source);
    dump[15] = sector0_mode;
    fixture::write_file(source, dump);
    const fs::path edited = edited_pictures(room, source), patched = room.room() / "patched.bin";
    const RunResult r = room.insert({source, edited.string(), "-o", patched.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(edit_came_back(room, edited, patched));
    // Beside it, a sheet of one track in the mode of sector 16.
    const Bytes sheet = BatchDisc::read(room.room() / "patched.cue");
    EXPECT_EQ(std::string(sheet.begin(), sheet.end()),
              "FILE \"patched.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_TRUE(edit_came_back(room, edited, room.room() / "patched.cue"));
  }
  struct Damage {
    size_t at;
    uint8_t value;
    const char* words;
  };
  for (const Damage& d : {Damage{15, 1, "says mode 1 where the image is of mode 2"},
                          Damage{18, 0x28, "is of Form 2, not a Form 1 data sector"}}) {
    SCOPED_TRACE(d.words);
    const Room room;
    const std::string source = room.make_source(Source::CdMode2Bin);
    const fs::path edited = edited_pictures(room, source), patched = room.room() / "patched.bin";
    iso_fixture::Image iso(room.iso());
    const size_t record = iso.record("I05.BIN;1");
    const uint64_t first = iso.extent(record), last = first + (iso.size(record) + 2047) / 2048;
    Bytes dump = BatchDisc::read(source);
    for (uint64_t s = first; s < last; ++s) dump[s * 2352 + d.at] = d.value;
    fixture::write_file(source, dump);
    const RunResult r = room.insert({source, edited.string(), "-o", patched.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" of " + fs::canonical(source).string() + " " + d.words), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sector "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(patched));
  }
}

}  // namespace

namespace {

// The command line of the extractor's table: -q, bundled short options and
// abbreviations of long options; --version names the libraries as the
// extractor's does.
TEST(InsertCommandLine, TheSharedOptionTable) {
  const Room room;
  const std::string source = room.make_source(Source::Iso);
  const fs::path edited = edited_pictures(room, source), patched = room.room() / "patched.iso";
  const RunResult quiet = room.insert({"--chec", "-q", source, edited.string()});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(quiet.err.find("1 changed"), std::string::npos) << quiet.err;
  const RunResult bundled = room.insert({"-qo" + patched.string(), source, edited.string()});
  EXPECT_EQ(bundled.status, 0) << bundled.err;
  EXPECT_TRUE(edit_came_back(room, edited, patched));
  const RunResult version = room.insert({"--version"});
  EXPECT_TRUE(version.out.starts_with("skyrune-insert ")) << version.out;
  EXPECT_NE(version.out.find("libcdio"), std::string::npos) << version.out;
}

}  // namespace

namespace {

// The two programs' JSON Lines agree: the insert program's record of a file
// names the archive path and the picture that the extractor's record of the
// same file names.
TEST(InsertJson, RecordsNameWhatTheExtractorsRecordsName) {
  const Room room;
  const std::string source = room.make_source(Source::Iso);
  const fs::path pictures = room.room() / "pictures", extracted = room.room() / "extracted.jsonl",
                 inserted = room.room() / "inserted.jsonl";
  const RunResult e = run_program(EXTRACTOR_PATH, {source, "-o", pictures.string(), "-f", "png", "--json"}, "",
                                  {{"LC_ALL", "C.UTF-8"}}, room.room().string());
  fixture::write_file(extracted.string(), Bytes(e.out.begin(), e.out.end()));
  const RunResult i = room.insert({"--check", "--json", source, pictures.string()});
  fixture::write_file(inserted.string(), Bytes(i.out.begin(), i.out.end()));
  const RunResult check =
      run_program(PYTHON3_PATH,
                  {"-c",
                   "import json,sys\n"
                   "ex={r['file']:r for r in map(json.loads,open(sys.argv[1])) if r['type']=='picture'}\n"
                   "ins=[r for r in map(json.loads,open(sys.argv[2])) if r['type']=='picture']\n"
                   "bad=[r['file'] for r in ins if r['file'] not in ex or r['archive']!=ex[r['file']]['archive'] "
                   "or r['picture']!=r['file']]\n"
                   "print(bad); sys.exit(1 if bad or len(ins)!=len(ex) else 0)",
                   extracted.string(), inserted.string()},
                  "", {}, room.room().string());
  EXPECT_EQ(check.status, 0) << check.out << check.err << i.out;
}

}  // namespace

namespace {

struct OutputCase {
  const char* what;
  Source source;
  const char* option;  // "-o" or "--patch"
  bool existing_folder;
};

bool any_partial(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".partial-") != std::string::npos) return true;
  return false;
}

// An existing PATCHED, file or folder, is refused without --force and left
// as it was; with --force it is replaced by what a fresh run writes.
TEST(InsertOutput, AnExistingPatchedIsReplacedOnlyWithForce) {
  const OutputCase cases[] = {
      {"a folder over a folder", Source::Folder, "-o", true},
      {"a folder over a file", Source::Folder, "-o", false},
      {"an image over a file", Source::Iso, "-o", false},
      {"a patch over a file", Source::Iso, "--patch", false},
  };
  const Room room;
  const std::string folder = room.make_source(Source::Folder), iso = room.make_source(Source::Iso);
  const fs::path pictures = room.room() / "pictures";
  room.extract(iso, pictures, Pictures::Png);
  ASSERT_EQ(room.python({"rectangle", (pictures / "DEMO05.png").string(), "3"}).status, 0);
  for (const OutputCase& c : cases) {
    const std::string source = c.source == Source::Folder ? folder : iso;
    const fs::path fresh = room.room() / "fresh", target = room.room() / "target";
    fs::remove_all(fresh), fs::remove_all(target);
    ASSERT_EQ(room.insert({source, pictures.string(), c.option, fresh.string()}).status, 0) << c.what;
    if (c.existing_folder) {
      fs::create_directories(target / "IMAGE");
      fixture::write_file((target / "IMAGE" / "OLD.BIN").string(), {1, 2, 3});
    } else {
      fixture::write_file(target.string(), {1, 2, 3});
    }
    const auto contents = [](const fs::path& p) {
      return fs::is_directory(p) ? files_of(p) : std::map<std::string, Bytes>{{"", BatchDisc::read(p)}};
    };
    const auto old = contents(target);

    const RunResult refused = room.insert({source, pictures.string(), c.option, target.string()});
    EXPECT_EQ(refused.status, 2) << c.what;
    EXPECT_NE(refused.err.find(target.string() + " already exists (--force replaces it)"), std::string::npos)
        << c.what << ": " << refused.err;
    EXPECT_TRUE(contents(target) == old) << c.what;

    const RunResult forced = room.insert({"--force", source, pictures.string(), c.option, target.string()});
    EXPECT_EQ(forced.status, 0) << c.what << ": " << forced.err;
    EXPECT_TRUE(contents(target) == contents(fresh)) << c.what;
    EXPECT_FALSE(any_partial(room.room())) << c.what;
  }
}

// A folder source's PATCHED: a signal as its first archive gets its name
// removes the temporary folder with what it holds; a write that fails names
// the file of PATCHED, not the archive of SOURCE.
TEST(InsertOutput, AFolderBeingWrittenIsRemovedOnASignalAndItsFailuresNameIt) {
  const Room room;
  const std::string source = room.make_source(Source::Folder);
  const fs::path pictures = room.room() / "pictures", patched = room.room() / "patched";
  room.extract(source, pictures, Pictures::Png);
  ASSERT_EQ(room.python({"rectangle", (pictures / "DEMO05.png").string(), "3"}).status, 0);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const RunResult r = room.insert({source, pictures.string(), "-o", patched.string()},
                                    {{"LD_PRELOAD", SIGNAL_AT_CREATE_PATH},
                                     {"SKYRUNE_SIGNAL_AT_CREATE", std::to_string(sig)},
                                     {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    EXPECT_EQ(r.signal, sig) << r.err;
    EXPECT_FALSE(fs::exists(patched)) << sig;
    EXPECT_FALSE(any_partial(room.room())) << sig;
  }
  RunResult r;
  {
    const FileSizeLimit limit(4096);
    r = room.insert({source, pictures.string(), "-o", patched.string()});
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + patched.string() + "/IMAGE/ILLUST/I05.BIN: File too large"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(patched));
  EXPECT_FALSE(any_partial(room.room()));
}

}  // namespace

namespace {

// Pictures in subfolders of PICTURES go in with -r, named by their paths;
// without it each subfolder is named in one warning and nothing of it read.
TEST(InsertSubfolders, TakenWithRecursiveElseNamedInOneWarning) {
  const Room room;
  const std::string source = room.make_source(Source::Iso);
  const fs::path pictures = room.room() / "pictures";
  room.extract(source, pictures, Pictures::Png);
  fs::create_directories(pictures / "edits" / "menu");
  fs::create_directories(pictures / "notes");
  fs::rename(pictures / "DEMO05.png", pictures / "edits" / "DEMO05.png");
  fs::rename(pictures / "OPT02_a.png", pictures / "edits" / "menu" / "OPT02_a.png");
  ASSERT_EQ(room.python({"rectangle", (pictures / "edits" / "DEMO05.png").string(), "3"}).status, 0);
  ASSERT_EQ(room.python({"rectangle", (pictures / "edits" / "menu" / "OPT02_a.png").string(), "3"}).status, 0);

  const RunResult flat = room.insert({"--check", source, pictures.string()});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out.find("DEMO05"), std::string::npos) << flat.out;
  EXPECT_NE(flat.err.find("the subfolders of " + pictures.string() + " are not read (-r takes them): edits, notes\n"),
            std::string::npos)
      << flat.err;

  const RunResult deep = room.insert({"-r", "--check", source, pictures.string()});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_NE(deep.out.find("changed > edits/DEMO05.png ("), std::string::npos) << deep.out;
  EXPECT_NE(deep.out.find("changed > edits/menu/OPT02_a.png ("), std::string::npos) << deep.out;
  EXPECT_EQ(deep.err.find("not read"), std::string::npos) << deep.err;
}

}  // namespace

namespace {

// A sheet of two files (the data track and an audio track) patched into
// another folder: the patched sheet names the new dump, and the audio file
// is copied beside it, so that the sheet reads there.
TEST(InsertCueSheets, ASheetOfTwoFilesComesWithItsOtherFile) {
  const Room room;
  const std::string source = room.make_source(Source::CdMode1Cue);
  fixture::write_file((room.room() / "audio.bin").string(), Bytes(2352 * 10, 7));
  std::ofstream(source, std::ios::app) << "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  const fs::path edited = edited_pictures(room, source), out = room.room() / "out";
  fs::create_directories(out);
  const RunResult r = room.insert({source, edited.string(), "-o", (out / "patched.bin").string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(BatchDisc::read(out / "audio.bin") == BatchDisc::read(room.room() / "audio.bin"));
  const Bytes sheet = BatchDisc::read(out / "patched.cue");
  EXPECT_NE(std::string(sheet.begin(), sheet.end()).find("FILE \"patched.bin\" BINARY\n"), std::string::npos);
  EXPECT_TRUE(edit_came_back(room, edited, out / "patched.cue"));
}

// Sheets as rippers write them: commands in lower case and the dump named in
// another case than its file has, or a sheet for the blocks of an ISO image.
// Each is read, patched, and its patched copy reads through the sheet beside.
TEST(InsertCueSheets, SheetsAsRippersWriteThemArePatchedWithTheirSheetBeside) {
  struct Case {
    Source source;
    std::string sheet;
    const char* output;
  };
  for (const Case& c :
       {Case{Source::CdMode1Cue, "file \"DISC.BIN\" binary\n  track 01 mode1/2352\n    index 01 00:00:00\n",
             "patched.bin"},
        Case{Source::Iso, "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", "patched.iso"}}) {
    SCOPED_TRACE(c.sheet);
    const Room room;
    ASSERT_EQ(fs::path(room.make_source(c.source)).parent_path(), room.room());
    const fs::path sheet = room.room() / "rip.cue";
    fixture::write_file(sheet.string(), Bytes(c.sheet.begin(), c.sheet.end()));
    const fs::path edited = edited_pictures(room, sheet.string()), patched = room.room() / c.output;
    const RunResult r = room.insert({sheet.string(), edited.string(), "-o", patched.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(edit_came_back(room, edited, patched));
    const Bytes beside = BatchDisc::read(room.room() / "patched.cue");
    EXPECT_NE(std::string(beside.begin(), beside.end()).find("FILE \"" + std::string(c.output) + "\" BINARY\n"),
              std::string::npos);
    EXPECT_TRUE(edit_came_back(room, edited, room.room() / "patched.cue"));
  }
}

}  // namespace
