// Argument mode end to end: SOURCE, the output folder, listing, usage
// errors, exit statuses and the English lines on standard error. The
// classic dialogue's own runs are in e2e_program_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/console_texts.h"
#include "tests/support/iso_image.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

// A disc with a picture in each folder pass and one fixed archive; what the
// dialogue prints for it after the banner, with the drive path of its root.
class ArgumentMode : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may add, rename or cut archives
  // without touching the next one. OPT.BIN, PB.BIN and T00.BIN are left out here, so a plain run
  // ends with status 1 and three failed archives. A test that needs status 0, or wants to show
  // another cause of status 1, must put them first.
  ArgumentMode() {
    disc_.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive({tile("TEN.X", Format::Pal32, 512)}));
    disc_.put("IMAGE/ILLUST/I19/I1901.BIN", fixture::build_archive({tile("NINE.X", Format::Pal32, 512)}));
    disc_.put("IMAGE/ILLUST/I20/I2001.BIN", fixture::build_archive({tile("TWENTY.X", Format::Pal32, 512)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", fixture::build_archive({tile("ONE.X", Format::Pal32, 512)}));
    disc_.put("IMAGE/STF.BIN", fixture::build_archive({tile("STAFF.X", Format::Pal32, 512)}));
  }
  // The root must already end with its separator, since the name is appended directly. The names
  // stand in the order the program reports them, because the tests compare the whole output.
  static std::string missing_fixed(const std::string& root) {
    std::string lines;
    for (const char* name : {"OPT.BIN", "PB.BIN", "T00.BIN"}) lines += kNotFound + root + name + "\n";
    return lines;
  }
  // Standard output of a run over the fixture's disc, in reading order. An archive found in a
  // folder closes with a Success line and a blank line, while STF.BIN, a fixed archive, shows just
  // its picture. The three missing archives come before it because STF.BIN is the last fixed name
  // tried. The verb is "done" for a run that writes and "list" for one that lists.
  static std::string batch_lines(const std::string& root, const char* verb = "done") {
    const std::string v = std::string(verb) + " > ";
    return v + "TEN.bmp\nSuccess > I10.BIN\n\n" + v + "NINE.bmp\nSuccess > I1901.BIN\n\n" + v +
           "TWENTY.bmp\nSuccess > I2001.BIN\n\n" + v + "ONE.bmp\nSuccess > I2101.BIN\n\n" + missing_fixed(root) + v +
           "STAFF.bmp\n";
  }
  // Takes the summary off the end of standard error, where lines about failed archives come before
  // it. Line ends at the end of the text are skipped, and a text that is empty or holds nothing
  // else gives an empty string.
  static std::string last_line(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = text.rfind('\n', end);
    // For "a\nbc\n" the last character that is no line end is at 3 and the line end before it at
    // 1, so the result starts at 2 and takes 3 - 2 + 1 = 2 characters, "bc". Without an earlier
    // line end it starts at 0.
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
  BatchDisc disc_;
};

TEST_F(ArgumentMode, ALetterSourceGivesTheDialoguesLinesWithoutItsBanner) {
  for (const char* letter : {"e", "e:", "E:", "E"}) {
    // The letter keeps the case it was typed in: "E" and "E:" are both shown as "E:\", and "e" as
    // "e:\".
    const std::string root = std::string(1, letter[0]) + ":\\";
    const RunResult r = disc_.run_args({letter});
    EXPECT_EQ(r.out, batch_lines(root + "IMAGE\\")) << letter;
    EXPECT_EQ(r.status, 1) << letter;  // three fixed archives are missing
    EXPECT_EQ(last_line(r.err), "skyrune-extract: 5 pictures written to the current folder; 3 archives failed")
        << letter;
    EXPECT_TRUE(disc_.only_complete_pictures(r.out)) << letter;
  }
}

// A path is read as a drive mapped onto it; messages name the archives by
// that path and their place on the disc, with the host's separator.
TEST_F(ArgumentMode, AFolderOrImageSourceIsReadAsThatDriveAndNamedByItsPath) {
  const fs::path image = disc_.room() / "disc.iso";
  iso_fixture::write_image(disc_.disc(), image, iso_fixture::Names::RockRidge);
  Bytes cut = fixture::build_archive({tile("CUT.X", Format::Pal32, 512)});
  // One byte short, the archive's single picture is incomplete, so the run must report the archive
  // as failed and show no picture line for it.
  cut.resize(cut.size() - 1);
  disc_.put("IMAGE/ILLUST/I19/I1902.BIN", cut);
  // The image holds what the folder holds at this moment. It has to be written after I1902.BIN is
  // put, or the two sources would differ and could not share one expected output.
  iso_fixture::write_image(disc_.disc(), image, iso_fixture::Names::RockRidge);
  for (const fs::path& source : {disc_.disc(), image}) {
    const std::string shown = source.string() + "/IMAGE/";
    const RunResult r = disc_.run_args({source.string()});
    std::string expected = batch_lines(shown);
    const std::string after_nine = "Success > I1901.BIN\n\n";
    // I1902.BIN follows I1901.BIN in the same folder, so its two lines and blank line go directly
    // behind that archive's Success block. Adding the length of the searched text moves the
    // insertion point from the block's start to its end.
    expected.insert(expected.find(after_nine) + after_nine.size(),
                    kNotSupported + shown + "ILLUST/I19/I1902.BIN\nFailure > I1902.BIN\n\n");
    EXPECT_EQ(r.out, expected) << source;
    EXPECT_EQ(r.status, 1) << source;
    EXPECT_TRUE(disc_.only_complete_pictures(r.out)) << source;
  }
}

// No disc at SOURCE: one line on standard error that says why, nothing on
// standard output, status 1, and no folder made. A folder without the
// disc's archives is read, and said to hold none of them.
TEST_F(ArgumentMode, ASourceWithoutADiscSaysWhatWasLookedAt) {
  const fs::path empty = disc_.room() / "empty";
  fs::create_directories(empty);
  const fs::path text = disc_.room() / "notes.txt";
  fixture::write_file(text.string(), Bytes(5000, 'x'));
  struct Case {
    std::string source, reason;
  };
  const std::string prefix = (disc_.room() / "prefix").string();
  const fs::path self = disc_.room() / "self", dangling = disc_.room() / "dangling", pipe = disc_.room() / "pipe";
  // A link that names itself can never be resolved, and the one below names a target that is not
  // created. The two have to be told apart from each other and from a path that does not exist.
  fs::create_symlink(self, self);
  fs::create_symlink(disc_.room() / "nowhere", dangling);
  // Opening a pipe to read normally waits for a writer, and there is none here, so a program that
  // simply opened its source could hang. The expected reason names the kind of file instead.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path bad_sheet = disc_.room() / "bad.cue", lone_sheet = disc_.room() / "lone.cue";
  // This sheet has a FILE line without quotes, a file type or a track, so the sheet itself is
  // refused. The other one is well formed but names gone.bin, which is never created, so the
  // reason is about that file.
  fixture::write_file(bad_sheet.string(), {'F', 'I', 'L', 'E', ' ', 'x', '\n'});
  const std::string lone = "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  fixture::write_file(lone_sheet.string(), Bytes(lone.begin(), lone.end()));
  // Each reason is the whole text after the program's name. A letter lists both places looked at,
  // the prefix's dosdevices entry first and then /mnt. An empty source is shown as '' so that the
  // line still names something, and a path below a missing folder is named in full.
  const Case cases[] = {
      {"q", "q: is not mapped: looked at " + prefix + "/dosdevices/q:, /mnt/q"},
      {self.string(), self.string() + ": a link that leads back to itself"},
      {dangling.string(), dangling.string() + ": a link to nothing"},
      {pipe.string(), pipe.string() + ": a pipe, not a folder, an image or a disc device"},
      {"/dev/null", "/dev/null: a character device, not a disc drive's block device"},
      {bad_sheet.string(), bad_sheet.string() +
                               ": not a cue sheet that can be used: only plain sheets are read, each FILE a name in "
                               "the sheet's own folder and the first track data (MODE1/2352, MODE2/2352 or MODE1/2048) from the "
                               "start of its file"},
      {lone_sheet.string(), lone_sheet.string() + ": a cue sheet whose file gone.bin is not a file in its folder"},
      {"/nonexistent", "/nonexistent: no such file or folder"},
      {"", "'': no such file or folder"},
      {(disc_.room() / "missing").string(), (disc_.room() / "missing").string() + ": no such file or folder"},
      {(disc_.room() / "missing" / "deeper").string(),
       (disc_.room() / "missing" / "deeper").string() + ": no such file or folder"},
      {text.string(),
       text.string() + ": not a folder, an ISO 9660 image, a CD image or a disc device that can be read"},
  };
  // One output folder name serves all the runs below and must never come into being: a refused
  // source has to be noticed before the output folder is made.
  const fs::path folder = disc_.room() / "made";
  for (const Case& c : cases) {
    const RunResult r = disc_.run_args({c.source, "-o", folder.string()});
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(r.out, "") << c.source;
    // The comparison covers all of standard error, so neither a summary nor a usage hint may
    // follow the reason.
    EXPECT_EQ(r.err, "skyrune-extract: " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(folder)) << c.source;
  }
  // A folder that is not the disc, and the disc's own IMAGE folder: one
  // line, nothing on standard output, no output folder made.
  disc_.put("IMAGE/OPT.BIN", Bytes(100, 0));
  const std::string looked_for =
      " holds none of the game disc's image archives (looked for IMAGE/ILLUST/I??.BIN, "
      "IMAGE/ILLUST/I19-I21/I????.BIN and IMAGE/OPT.BIN, PB.BIN, T00.BIN, STF.BIN)";
  // Given as the source, this folder would need an IMAGE folder of its own inside it. It therefore
  // counts as holding none of the archives, and the line adds a hint to go one folder up.
  const std::string image = (disc_.disc() / "IMAGE").string();
  const std::pair<std::string, std::string> not_discs[] = {
      {empty.string(), empty.string() + looked_for},
      {image, image + looked_for + "; it looks like the disc's own IMAGE folder: give the folder above it"},
  };
  for (const auto& [source, line] : not_discs) {
    const RunResult r = disc_.run_args({source, "-o", folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "skyrune-extract: " + line + "\n");
    EXPECT_FALSE(fs::exists(folder));
    // With --json standard output is not empty even for a refused source: it carries one summary
    // object. The checks pin its start, its last field and the single line end, so no other record
    // can come before or after it.
    const RunResult json = disc_.run_args({source, "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(json.out.starts_with(R"({"type":"summary","pictures":0,)")) << json.out;
    EXPECT_NE(json.out.find(R"("exit_status":1})"), std::string::npos) << json.out;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
  }
  // The JSON runs name no output folder, so anything they wrote would land here.
  EXPECT_TRUE(fs::is_empty(disc_.out()));
}

TEST_F(ArgumentMode, ACompleteDiscExitsWithZero) {
  // A hundred zero bytes pass as an archive without pictures: the file is found and read, adds
  // nothing to the count of five and does not fail.
  for (const char* name : {"IMAGE/OPT.BIN", "IMAGE/PB.BIN", "IMAGE/T00.BIN"}) disc_.put(name, Bytes(100, 0));
  const RunResult r = disc_.run_args({"e"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "skyrune-extract: 5 pictures written to the current folder\n");
}

// Every archive read, but one folder pattern finds none: status 1, and 255
// from the dialogue.
TEST_F(ArgumentMode, AFolderPatternThatFindsNoArchiveMakesTheStatusOne) {
  // With the fixed archives in place, the empty folder pattern is the one remaining cause of
  // status 1.
  for (const char* name : {"IMAGE/OPT.BIN", "IMAGE/PB.BIN", "IMAGE/T00.BIN"}) disc_.put(name, Bytes(100, 0));
  // The first entry moves a single file away, the others a whole folder. A folder that is missing
  // is reported just like one in which nothing matches.
  const std::pair<const char*, const char*> patterns[] = {{"I10.BIN", "ILLUST: no archive matches I??.BIN"},
                                                          {"I19", "ILLUST\\I19: no archive matches I????.BIN"},
                                                          {"I20", "ILLUST\\I20: no archive matches I????.BIN"},
                                                          {"I21", "ILLUST\\I21: no archive matches I????.BIN"}};
  for (const auto& [missing, line] : patterns) {
    const fs::path there = disc_.disc() / "IMAGE/ILLUST" / missing, aside = disc_.room() / missing;
    fs::rename(there, aside);
    const RunResult r = disc_.run_args({"e"});
    EXPECT_EQ(r.status, 1) << missing;
    // Each of the four places holds one picture, so moving one away leaves 5 - 1 = 4. The pattern
    // is counted apart from failed archives, which the summary does not mention here.
    EXPECT_EQ(r.err,
              "skyrune-extract: e:\\IMAGE\\" + std::string(line) +
                  "\nskyrune-extract: 4 pictures written to the current folder; 1 folder pattern found no archive\n")
        << missing;
    EXPECT_EQ(disc_.run("e\n").status, 255) << missing;
    // Put back before the next round, so that each run misses one pattern and no more.
    fs::rename(aside, there);
  }
}

TEST_F(ArgumentMode, OutputGoesIntoANestedFolderMadeForIt) {
  const fs::path nested = disc_.room() / "pictures" / "of" / "disc";
  // The short option, the long one with '=' and the long one with a separate value, given before
  // or after the source, must all lead to the same result.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", nested.string(), "e"},
                                               std::vector<std::string>{"e", "--output=" + nested.string()},
                                               std::vector<std::string>{"--output", nested.string(), "e:"}}) {
    // Removes the top of the nested path, so that each run has to make all three levels itself.
    fs::remove_all(disc_.room() / "pictures");
    const RunResult r = disc_.run_args(args);
    EXPECT_EQ(r.out, batch_lines("e:\\IMAGE\\"));
    for (const char* name : {"TEN.bmp", "NINE.bmp", "TWENTY.bmp", "ONE.bmp", "STAFF.bmp"})
      EXPECT_TRUE(fs::is_regular_file(nested / name)) << name;
    // The current folder of the run stays empty, which shows that the pictures went to the named
    // folder instead of being written to both.
    EXPECT_TRUE(fs::is_empty(disc_.out()));
    EXPECT_EQ(last_line(r.err), "skyrune-extract: 5 pictures written to " + nested.string() + "; 3 archives failed");
  }
}

TEST_F(ArgumentMode, ListingWritesNothingAndNamesTheSamePictures) {
  const RunResult r = disc_.run_args({"--list", "e"});
  // The same lines as a writing run apart from the verb, with the missing archives still reported
  // and counted as failed.
  EXPECT_EQ(r.out, batch_lines("e:\\IMAGE\\", "list"));
  EXPECT_TRUE(fs::is_empty(disc_.out()));
  EXPECT_EQ(last_line(r.err), "skyrune-extract: 5 pictures listed; 3 archives failed");
  EXPECT_EQ(disc_.run_args({"-l", "e"}).out, r.out);
}

TEST_F(ArgumentMode, UsageErrorsGiveOneLineAHintAndStatusTwo) {
  // An unknown long option, an unknown short one, a second source, both spellings of the output
  // option without a value, and an empty value. The first element spells out its type because the
  // list's element type is deduced from it; the others are converted to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"-Z", "e"}, {"e", "f"}, {"-o"}, {"e", "--output"}, {"--output="}}) {
    const RunResult r = disc_.run_args(args);
    EXPECT_EQ(r.status, 2) << args.front();
    EXPECT_EQ(r.out, "") << args.front();
    EXPECT_TRUE(r.err.starts_with("skyrune-extract: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nskyrune-extract: Try 'skyrune-extract --help' for more information.\n")) << r.err;
    // Two line ends mean one line for the reason and one for the hint, with nothing between them.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
}

TEST_F(ArgumentMode, HelpAndVersionPrintOnStandardOutput) {
  const RunResult help = disc_.run_args({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: skyrune-extract [OPTIONS] [SOURCE]\n")) << help.out;
  EXPECT_NE(help.out.find("--output DIR"), std::string::npos);
  // The help option wins over a source given with it; the check of the empty output folder at the
  // end of the test covers this run too.
  EXPECT_EQ(disc_.run_args({"-h", "e"}).out, help.out);  // nothing is extracted
  const RunResult version = disc_.run_args({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("skyrune-extract ")) << version.out;
  EXPECT_NE(version.out.find("libiso9660"), std::string::npos) << version.out;
  EXPECT_TRUE(fs::is_empty(disc_.out()));
}

// The version line, then the copyright and the licence; the manual page the
// build installs names the same version as the program.
TEST_F(ArgumentMode, VersionSaysCopyrightLicenceAndTheManualPagesVersion) {
  std::istringstream version(disc_.run_args({"--version"}).out);
  std::string name, copyright, licence;
  std::getline(version, name);
  std::getline(version, copyright);
  std::getline(version, licence);
  EXPECT_TRUE(name.starts_with("skyrune-extract ")) << name;
  EXPECT_TRUE(copyright.starts_with("Copyright (C) 2")) << copyright;
  EXPECT_TRUE(licence.starts_with("License GPL-3.0-or-later: ")) << licence;
  // If the page cannot be opened, the title stays empty and the check of its start fails, so a
  // page that was not built does not pass unnoticed.
  std::ifstream manual(MAN_PAGE_PATH);
  std::string title;
  std::getline(manual, title);
  EXPECT_TRUE(title.starts_with(".TH SKYRUNE-EXTRACT 1 ")) << title;
  // The page's title line must carry the program's whole first version line as one quoted field,
  // so changing the version in one place alone fails here.
  EXPECT_NE(title.find('"' + name + '"'), std::string::npos) << title << " against " << name;
}

TEST_F(ArgumentMode, ABrokenArchiveMakesTheStatusOne) {
  for (const char* name : {"IMAGE/OPT.BIN", "IMAGE/PB.BIN", "IMAGE/T00.BIN"}) disc_.put(name, Bytes(100, 0));
  // The cut removes the last byte of the second picture, and the first one stays whole. The whole
  // picture is still written before the archive is given up.
  Bytes cut = fixture::build_archive({tile("GOOD.X", Format::Pal32, 512), tile("CUT.X", Format::Pal32, 512)});
  cut.resize(cut.size() - 1);
  disc_.put("IMAGE/ILLUST/I19/I1902.BIN", cut);
  const RunResult r = disc_.run_args({"e"});
  // Searched as one unbroken text, so that no line for CUT.X can stand between the good picture
  // and the message.
  EXPECT_NE(
      r.out.find("done > GOOD.bmp\n" + kNotSupported + "e:\\IMAGE\\ILLUST\\I19\\I1902.BIN\nFailure > I1902.BIN\n"),
      std::string::npos);
  EXPECT_EQ(r.status, 1);
  // The five pictures of the fixture and GOOD.bmp make six; the fixed archives are present, so the
  // cut one is the only failure.
  EXPECT_EQ(last_line(r.err), "skyrune-extract: 6 pictures written to the current folder; 1 archive failed");
}

// Root writes into any folder: the program then runs as nobody.
TEST_F(ArgumentMode, AReadOnlyOutputFolderGivesTheReasonAndStatusOne) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without /usr/bin/setpriv";
  const fs::path out = disc_.room() / "readonly";
  fs::create_directories(out);
  // The user the program is switched to does not own the room, so it needs these rights to reach
  // the disc and the output folder inside it.
  fs::permissions(disc_.room(), fs::perms::all);
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // The extractor's path comes first because setpriv takes the command to run after its own
  // options and "--". Without setpriv the extractor is started directly, and the path is taken out
  // again so that it is not read as a source.
  std::vector<std::string> args = {EXTRACTOR_PATH, "-o", out.string(), "e"};
  std::string program = EXTRACTOR_PATH;
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  } else {
    args.erase(args.begin());
  }
  // Started directly because the program may be setpriv here. The prefix has to be passed along by
  // hand, as the letter e is looked up in its dosdevices folder.
  const RunResult r =
      run_program(program, args, "", {{"WINEPREFIX", (disc_.room() / "prefix").string()}}, disc_.out().string());
  // A picture reported as done means the permissions did not hold, so there is no failure to
  // check. Both skips must come before the expectations, which would otherwise fail because of the
  // machine the test runs on.
  if (r.out.find("done > ") != std::string::npos) GTEST_SKIP() << "the folder stays writable for the program's user";
  // No mention of the first picture, status 1 and no write error together mean that the run ended
  // before it tried to write anything.
  if (r.out.find("TEN") == std::string::npos && r.status == 1 && r.err.find("cannot write") == std::string::npos)
    GTEST_SKIP() << "the program's user cannot read the test's disc here";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + (out / "TEN.bmp").string() + ": Permission denied\n"), std::string::npos)
      << r.err;
  // Five archives fail because their picture cannot be written and three because they are missing,
  // 5 + 3 = 8.
  EXPECT_EQ(last_line(r.err), "skyrune-extract: 0 pictures written to " + out.string() + "; 8 archives failed");
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ArgumentMode, StandardOutputThatCannotBeWrittenGivesStatusOne) {
  // A complete disc would give status 0, so the status below can come from the failed output
  // alone.
  for (const char* name : {"IMAGE/OPT.BIN", "IMAGE/PB.BIN", "IMAGE/T00.BIN"}) disc_.put(name, Bytes(100, 0));
  const std::string prefix = "WINEPREFIX=" + (disc_.room() / "prefix").string();
  // Writes to /dev/full fail as on a full disk. The argument after the script becomes $0, which
  // hands over the extractor's path without quoting it into the script, and exec makes the shell's
  // status the program's own.
  const RunResult r =
      run_program("/bin/sh", {"-c", std::string("exec env ") + prefix + " \"$0\" e >/dev/full", EXTRACTOR_PATH}, "", {},
                  disc_.out().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
  // The dialogue keeps its status: 0 for a complete disc.
  const RunResult classic =
      run_program("/bin/sh", {"-c", std::string("echo e | exec env ") + prefix + " \"$0\" >/dev/full", EXTRACTOR_PATH},
                  "", {}, disc_.out().string());
  // The status of a pipeline is that of its last command, here the program and not the echo that
  // feeds it the letter.
  EXPECT_EQ(classic.status, 0);
}

}  // namespace

// The way back and the way to report a fault close the help; the programs
// that write discs answer --help and take no other option for a folder.
TEST(Help, NamesTheInsertProgramAndTheDiscWritersRefuseOptions) {
  const RunResult help = run_program(EXTRACTOR_PATH, {"--help"}, "", {}, ".");
  EXPECT_EQ(help.status, 0);
  const std::string end = "\nEdited pictures go back with skyrune-insert(1).\nReport faults to ";
  EXPECT_NE(help.out.rfind(end), std::string::npos);
  // After the marker just one more line end may follow, and it must be the last character. If the
  // marker starts at 100 in a help of 200 characters, the rest is 100 long and its line end must
  // be at 200 - 100 - 1 = 99.
  EXPECT_EQ(help.out.substr(help.out.rfind(end)).find('\n', end.size()), help.out.size() - help.out.rfind(end) - 1);
  const TempDir room;
  const RunResult usage = run_program(DEMO_DISC_PATH, {"--help"}, "", {}, room.path().string());
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, "usage: skyrune-demo-disc <folder>\n");
  // The option stands where the folder's name belongs. Running in an empty temporary folder lets
  // the check below show that no folder called "-x" was made.
  const RunResult refused = run_program(DEMO_DISC_PATH, {"-x"}, "", {}, room.path().string());
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(fs::is_empty(room.path()));
}

// The dialogue's classic lines stay on standard output; standard error names
// where it looked and the other way in.
TEST_F(ArgumentMode, TheDialogueNamesALetterThatLeadsNowhere) {
  const RunResult r = disc_.run("q\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.err.starts_with("skyrune-extract: q: is not mapped: looked at ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("can also be given as SOURCE: skyrune-extract SOURCE\n")) << r.err;
  // The place looked at and the hint about SOURCE share a single line, as there is one line end in
  // all.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  // Three fixed archives are missing on this disc too, yet standard error stays empty: the
  // dialogue does not add the English lines that argument mode gives.
  EXPECT_EQ(disc_.run("e\n").err, "");
}
