// Cue sheets are outside input: only plain sheets whose files lie in the
// sheet's own folder lead to a drive. Linux only, like raw CD images.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disc/cue_sheet.h"
#include "disc/disc.h"
#include "fixture/cd_image.h"
#include "tests/support/iso_image.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A sheet that is accepted as it stands. Cases that append to it are therefore refused for the
// added text alone.
const std::string kMode2 = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

struct SheetCase {
  const char* what;
  std::string text;
  bool accepted;
};

// GoogleTest finds this by its name and prints the label, not the sheet's text with its control
// characters.
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.what; }

class CueSheetText : public ::testing::TestWithParam<SheetCase> {};

TEST_P(CueSheetText, OnlyPlainSheetsAreAccepted) {
  const auto sheet = parse_cue_sheet(GetParam().text);
  EXPECT_EQ(sheet.has_value(), GetParam().accepted);
  // The accepted sheets all start with the same file, quoted or bare, so the quotes must be gone
  // and further files must come after it.
  if (sheet) {
    EXPECT_EQ(sheet->files.front(), "game.bin");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, CueSheetText,
    ::testing::Values(
        SheetCase{"Mode 2", kMode2, true},
        SheetCase{"Mode 1, bare name, CRLF and a byte order mark",
                  "\xEF\xBB\xBFREM a dump\r\nFILE game.bin BINARY\r\n TRACK 01 MODE1/2352\r\n INDEX 01 00:00:00\r\n",
                  true},
        SheetCase{
            "audio tracks in further files",
            kMode2 + "FILE \"game (Track 2).bin\" BINARY\n TRACK 02 AUDIO\n PREGAP 00:02:00\n INDEX 01 00:00:00\n",
            true},
        SheetCase{"commands and types in lower case",
                  "file \"game.bin\" binary\n  track 01 mode2/2352\n    index 01 00:00:00\n", true},
        SheetCase{"a pregap before the data track",
                  "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n PREGAP 00:02:00\n INDEX 01 00:00:00\n", true},
        SheetCase{"the blocks of an ISO image", "FILE \"game.bin\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n",
                  true},
        SheetCase{"first track of another size", "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2336\n INDEX 01 00:00:00\n",
                  false},
        SheetCase{"absolute path", "FILE \"/etc/passwd\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"parent folder", "FILE \"../game.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"sub-folder", "FILE \"cd/game.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"backslash path", "FILE \"..\\game.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"dot-dot alone", "FILE \"..\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"no track", "FILE \"game.bin\" BINARY\n", false},
        SheetCase{"first track audio", "FILE \"game.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", false},
        SheetCase{"data track starting late", "FILE \"game.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:02:00\n",
                  false},
        SheetCase{"huge track number",
                  "FILE \"game.bin\" BINARY\n TRACK 99999999999999999999 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"huge time", kMode2 + "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n INDEX 01 4294967296:00:00\n", false},
        SheetCase{"seconds out of range", kMode2 + "FILE \"b.bin\" BINARY\n TRACK 02 AUDIO\n INDEX 01 00:60:00\n",
                  false},
        SheetCase{"very long line", kMode2 + "REM " + std::string(5000, 'x') + "\n", false},
        SheetCase{"unknown command naming a file", kMode2 + "CDTEXTFILE \"/etc/shadow\"\n", false},
        SheetCase{"unterminated quote", "FILE \"game.bin BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n", false},
        SheetCase{"NUL byte", std::string("FILE \"game.bin\0\" BINARY\n", 25) + " TRACK 01 MODE2/2352\n", false},
        SheetCase{"too long a sheet", kMode2 + std::string(kMaxCueBytes, '\n'), false},
        SheetCase{"track before its file", "TRACK 01 MODE2/2352\nFILE \"game.bin\" BINARY\n INDEX 01 00:00:00\n",
                  false},
        SheetCase{"tracks out of order", kMode2 + "FILE \"b.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n",
                  false}),
    [](const auto& info) { return iso_fixture::test_name(info.param.what); });

// The files a sheet names must be regular files in its folder: a missing or
// linked image is no drive, and nothing outside is read. A dump cut short
// (in its last sector, or anywhere) reads as far as it goes, as an ISO image
// cut short does.
TEST(CueSheetDrive, SheetLeadsToADriveOnlyThroughItsOwnFolder) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "tree" / "IMAGE");
  std::ofstream(tmp.path() / "tree" / "IMAGE" / "OPT.BIN") << "opt";
  const fs::path iso = tmp.path() / "disc.iso";
  iso_fixture::write_image(tmp.path() / "tree", iso, iso_fixture::Names::Iso9660);
  const fs::path dump = tmp.path() / "dump";
  fs::create_directories(dump);
  fixture::write_cd_image(iso.string(), (dump / "game.bin").string(), (dump / "game.cue").string(),
                          fixture::CdMode::Mode2Form1);
  auto sheet = [&](const std::string& name, const std::string& text) {
    std::ofstream(dump / name, std::ios::binary) << text;
    return open_source((dump / name).string()) != nullptr;
  };
  EXPECT_TRUE(open_source((dump / "game.cue").string()));
  // Named otherwise than its image, as dumps often are.
  EXPECT_TRUE(sheet("Game (Disc 1).cue", kMode2));
  EXPECT_FALSE(sheet("missing.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"));
  EXPECT_FALSE(sheet("outside.cue", "FILE \"../disc.iso\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"));
  fs::create_symlink(dump / "game.bin", dump / "linked.bin");
  EXPECT_FALSE(sheet("linked.cue", "FILE \"linked.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"));
  fs::copy_file(dump / "game.bin", dump / "cut.bin");
  fs::resize_file(dump / "cut.bin", fs::file_size(dump / "cut.bin") - 100);
  EXPECT_TRUE(sheet("cut.cue", "FILE \"cut.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"));
  EXPECT_TRUE(open_source((dump / "cut.bin").string()));
  // Written where names ignore case: the one file whose name differs only in
  // case stands for it.
  EXPECT_TRUE(sheet("upper.cue", "FILE \"GAME.BIN\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"));
  // A sheet for an ISO image's blocks, and one that takes raw sectors for them.
  fs::copy_file(iso, dump / "game.iso");
  EXPECT_TRUE(sheet("iso.cue", "FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"));
  EXPECT_FALSE(sheet("cooked.cue", "FILE \"game.bin\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"));
  // The image as Mode 1: its sectors do not read as such.
  EXPECT_FALSE(sheet("wrong-mode.cue", "FILE \"game.bin\" BINARY\n TRACK 01 MODE1/2352\n INDEX 01 00:00:00\n"));
}

}  // namespace
#endif
