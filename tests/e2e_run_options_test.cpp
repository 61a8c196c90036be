// Argument mode's options on the log and the run, end to end: -q, the
// progress line, --json and --manifest, --collisions, --include and
// --exclude, and the GNU forms of the command line.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/console_texts.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

// Splits at each newline and drops the newline itself: "a\n\nb\n" gives "a", "" and "b". Blank
// lines are kept, while text after the last newline is left out. An empty text gives no lines, so
// front() and back() on the result need at least one whole line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // The condition sets end before the body reads it, and the next search starts one past the
  // newline just found.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Directory order is unspecified, so the names go into a set that compares the same from run to
// run. It looks at one level only, and the iterator throws if the folder does not exist, which is
// why some callers ask fs::exists first.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Reads in binary so that pictures and terminal output compare byte for byte. A file that cannot
// be opened gives an empty string, not an error.
std::string text_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A disc with a picture in each folder pass, a pair and a picture in the
// fixed pass, two fixed archives missing and one archive cut short.
class RunOptions : public testing::Test {
 protected:
  // The counts in the tests below come from this disc. Seven archives are put here and the fixed
  // PB.BIN and T00.BIN are absent, which makes 9 to go through. The pictures are TEN, N, GOOD,
  // TWENTY, ONE, PAIR and STAFF, which makes 7. The failures are I1902.BIN and the two absent
  // ones, which makes 3. An archive added or renamed here changes all of these.
  RunOptions() {
    disc_.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive({tile("TEN.X", Format::Pal32, 512)}));
    // The three tiles N_00 to N_02 come out as the single picture N.bmp.
    disc_.put("IMAGE/ILLUST/I19/I1901.BIN",
              fixture::build_archive({tile("N_00.T", Format::Nibble, 256), tile("N_01.T", Format::Nibble, 256),
                                      tile("N_02.T", Format::Nibble, 256)},
                                     3));
    // One byte less makes the last entry's pixels run past the end, so CUT fails while GOOD, which
    // comes before it, is still written. The archive therefore counts as failed and yet has one
    // picture.
    Bytes cut = fixture::build_archive({tile("GOOD.X", Format::Pal16, 512), tile("CUT.X", Format::Pal16, 512)});
    cut.resize(cut.size() - 1);
    disc_.put("IMAGE/ILLUST/I19/I1902.BIN", cut);
    disc_.put("IMAGE/ILLUST/I20/I2001.BIN", fixture::build_archive({tile("TWENTY.X", Format::Pal32, 512)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", fixture::build_archive({tile("ONE.X", Format::Pal32, 512)}));
    // The two halves are joined into one picture, PAIR.bmp.
    disc_.put("IMAGE/OPT.BIN",
              fixture::build_archive({tile("PAIR_00", Format::Pal16, 512), tile("PAIR_01", Format::Pal16, 512, 3)}));
    disc_.put("IMAGE/STF.BIN", fixture::build_archive({tile("STAFF.X", Format::Pal32, 512)}));
  }
  // The argument list is taken by value, so putting the drive "e" in front leaves the caller's
  // list as it was. The output folder is not emptied: a test that counts files has to clear it
  // first or use run_afresh.
  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), "e");
    return disc_.run_args(args);
  }
  // The same into an empty output folder, on `jobs` threads.
  RunResult run_afresh(std::vector<std::string> args, const char* jobs) const {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    args.insert(args.end(), {"-j", jobs});
    return run(args);
  }
  // Runs check_json.py on the lines of a run.
  testing::AssertionResult lines_match(const std::string& lines, const fs::path& disc, const fs::path& out,
                                       const char* mode) const {
    // The file lies in the room and not in the output folder, because the check takes everything
    // in that folder for a picture. Each call overwrites it.
    const fs::path file = disc_.room() / "lines.jsonl";
    fixture::write_file(file.string(), Bytes(lines.begin(), lines.end()));
    const RunResult check =
        run_program(PYTHON3_PATH, {JSON_CHECK_PATH, file.string(), disc.string(), out.string(), mode}, "", {}, ".");
    // The script's exit status is the verdict. Its output and the lines themselves go into the
    // failure message, so a failed expectation shows what was wrong with which record.
    if (check.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << check.out << check.err << lines;
  }
  BatchDisc disc_;
};

// Tests loop over one worker and eight because the output must not depend on their number. The 1
// comes first, and the JSON test relies on that to take its reference from one thread.
const char* const kJobs[] = {"1", "8"};

// The expected text is made from a full run by taking out the blank, "done > " and "Success > "
// lines. It is then compared with a literal as well, so that a full run that had lost its error
// lines could not make the test pass.
TEST_F(RunOptions, QuietLeavesOnlyTheErrorLinesOnStandardOutput) {
  for (const char* jobs : kJobs) {
    fs::remove_all(disc_.room() / "all");
    const RunResult all = run({"-j", jobs, "-o", (disc_.room() / "all").string()});
    // The last form is an abbreviation of --quiet and has to act like it.
    for (const char* quiet : {"-q", "--quiet", "--qu"}) {
      fs::remove_all(disc_.out());
      fs::create_directories(disc_.out());
      const RunResult r = run({quiet, "-j", jobs});
      std::string expected;
      for (const std::string& line : lines_of(all.out))
        if (!line.empty() && !line.starts_with("done > ") && !line.starts_with("Success > ")) expected += line + "\n";
      EXPECT_EQ(r.out, expected) << quiet;
      EXPECT_EQ(r.out, kNotSupported + "e:\\IMAGE\\ILLUST\\I19\\I1902.BIN\nFailure > I1902.BIN\n" + kNotFound +
                           "e:\\IMAGE\\PB.BIN\n" + kNotFound + "e:\\IMAGE\\T00.BIN\n");
      // Standard error is compared only up to the summary, because the summary names the output
      // folder and the full run wrote to another one through -o.
      EXPECT_EQ(r.err.substr(0, r.err.rfind("skyrune-extract: 7 pictures")),
                all.err.substr(0, all.err.rfind("skyrune-extract: 7 pictures")))
          << quiet;
      EXPECT_TRUE(r.err.ends_with("skyrune-extract: 7 pictures written to the current folder; 3 archives failed\n"));
      EXPECT_EQ(r.status, all.status);
      EXPECT_EQ(files_in(disc_.out()), files_in(disc_.room() / "all"));
    }
  }
}

// The screen of a run whose standard error (and, when shared, standard
// output) is a pseudo-terminal, as a terminal would render it, and the
// bytes the terminal got.
struct Screen {
  // The rows left on the screen when the run is over, as the script prints them.
  std::vector<std::string> lines;
  // Everything sent to the terminal, including progress lines that were erased later. Only here
  // can a test see that progress was drawn at all.
  std::string raw;
  int status;
};

// Both pieces are needed: "archives " alone also occurs in the summary, as in "3 archives failed",
// but the summary has no " MB, ".
bool is_progress(const std::string& line) {
  return line.find("archives ") != std::string::npos && line.find(" MB, ") != std::string::npos;
}

// A line of the log under the progress line would share a row with it:
// every progress line is erased before a line of either stream and at the
// end, so none is left on the screen, and every line of the log is whole.
TEST_F(RunOptions, ProgressIsDrawnOnATerminalAndErasedBeforeEachLine) {
  // Runs the program under the pseudo-terminal script, which prints the final screen and leaves
  // the raw bytes in a file. In "shared" mode both output streams go to the terminal, in "apart"
  // mode only standard error does. The raw file is read before returning because the next call
  // names the same path.
  const auto screen_of = [&](const char* mode, const std::vector<std::string>& options) {
    std::vector<std::string> args{PTY_SCREEN_PATH, mode, (disc_.room() / "raw").string(), EXTRACTOR_PATH, "e"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r =
        run_program(PYTHON3_PATH, args, "", {{"WINEPREFIX", (disc_.room() / "prefix").string()}, {"LC_ALL", "C.UTF-8"}},
                    disc_.out().string());
    return Screen{lines_of(r.out), text_of(disc_.room() / "raw"), r.status};
  };
  // On a shared terminal the lines of the two streams interleave, while the piped run gives them
  // one stream after the other. Sorting both sides compares which lines there are, and how often,
  // without their order.
  const auto sorted = [](std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const char* jobs : kJobs) {
    for (const char* quiet : {"", "-q"}) {
      std::vector<std::string> options{"-j", jobs};
      // The empty string stands for "no option" and must not be passed on, as the program would
      // receive it as an empty argument.
      if (*quiet) options.push_back(quiet);
      // The reference: without a terminal no progress is drawn, so these are the bare lines of the
      // log.
      const RunResult piped = run(options);
      const std::vector<std::string> out = lines_of(piped.out), err = lines_of(piped.err);
      std::vector<std::string> both = out;
      both.insert(both.end(), err.begin(), err.end());

      const Screen shared = screen_of("shared", options);
      EXPECT_EQ(shared.status, 1);  // the cut archive and the missing ones
      // The text stops within the time, after "0:0", so the last digit is left open. The total of
      // 9 includes the two archives that are not on the disc.
      EXPECT_NE(shared.raw.find("archives 0/9, 0 pictures, 0.0 MB, 0:0"), std::string::npos) << quiet;
      EXPECT_NE(shared.raw.find("archives 9/9, 7 pictures, "), std::string::npos) << quiet;
      for (const std::string& line : shared.lines) EXPECT_FALSE(is_progress(line)) << jobs << quiet << ": " << line;
      EXPECT_EQ(sorted(shared.lines), sorted(both)) << jobs << quiet;

      const Screen apart = screen_of("apart", options);
      EXPECT_NE(apart.raw.find("archives 9/9, 7 pictures, "), std::string::npos) << quiet;
      // With a single stream on the terminal the order is fixed too, so the rows are compared
      // unsorted.
      EXPECT_EQ(apart.lines, err) << jobs << quiet;
    }
  }
  // Where standard error is not a terminal, even -p draws nothing. The first list has to name its
  // type, since the loop cannot deduce one from bare braces.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-q"}, {"-p"}, {"--no-progress"}}) {
    const RunResult piped = run(args);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("archives 0/"), std::string::npos) << piped.err;
  }
  struct Case {
    std::vector<std::string> options;
    bool drawn;
  };
  // --json and -s each turn progress off unless -p asks for it, and a --no-progress that follows
  // -p wins.
  const Case cases[] = {
      {{"--no-progress"}, false}, {{"--json"}, false},
      {{"--json", "-p"}, true},   {{"-s"}, false},
      {{"-s", "-p"}, true},       {{"-p", "--no-progress"}, false},
  };
  for (const Case& c : cases) {
    const Screen apart = screen_of("apart", c.options);
    EXPECT_EQ(apart.raw.find("archives 0/") != std::string::npos, c.drawn) << c.options.front() << apart.raw;
  }
}

// -s leaves the reasons of failures alone on standard error; --json still
// prints its lines.
TEST_F(RunOptions, SilentPrintsOnlyTheReasonsOfFailures) {
  // The expected reasons are the lines of a normal run's standard error without the summary, which
  // is recognised by " pictures written to ".
  for (const char* jobs : kJobs) {
    const RunResult all = run({"-j", jobs, "-o", (disc_.room() / "all").string()});
    const RunResult r = run({"-s", "-j", jobs});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, all.status);
    std::string reasons;
    for (const std::string& line : lines_of(all.err))
      if (line.find(" pictures written to ") == std::string::npos) reasons += line + "\n";
    EXPECT_EQ(r.err, reasons);
    // Without this, two runs that both printed nothing would count as a match.
    EXPECT_NE(reasons, "");
    EXPECT_EQ(files_in(disc_.out()), files_in(disc_.room() / "all"));
    // With -l nothing is written, so the records are checked in the "listed" mode of the script.
    const RunResult json = run({"-s", "--json", "-j", jobs, "-l"});
    EXPECT_TRUE(lines_match(json.out, disc_.disc(), disc_.out(), "listed")) << json.err;
  }
}

TEST_F(RunOptions, JsonDescribesEveryPictureAsWrittenAndEveryArchive) {
  // Keyed by the number of format arguments: 0 for the default format and 2 for "-f png". The
  // first run of each format, on one thread, fills the entry, and the run on eight workers is then
  // compared with it byte for byte.
  std::map<size_t, std::string> on_one_thread;  // by format
  for (const char* jobs : kJobs) {
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"-f", "png"}}) {
      // The script checks the records against the folder, so files of the previous format must be
      // gone.
      fs::remove_all(disc_.out());
      fs::create_directories(disc_.out());
      std::vector<std::string> args = {"--json", "-j", jobs};
      args.insert(args.end(), format.begin(), format.end());
      const RunResult r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(lines_match(r.out, disc_.disc(), disc_.out(), "written")) << jobs;
      EXPECT_EQ(files_in(disc_.out()).size(), 7u);
      // The objects of the failures, with the English reason of standard error.
      EXPECT_NE(r.out.find("{\"type\":\"archive\",\"archive\":\"IMAGE/ILLUST/I19/I1902.BIN\",\"status\":\"failed\","
                           "\"pictures\":1,\"reason\":\"e:\\\\IMAGE\\\\ILLUST\\\\I19\\\\I1902.BIN: entry 1 (CUT.X): "
                           "its 512 x 512 8-bit pixels run past the archive's end at byte "),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("{\"type\":\"archive\",\"archive\":\"IMAGE/PB.BIN\",\"status\":\"failed\",\"pictures\":0,"),
                std::string::npos);
      EXPECT_NE(r.out.find("\"crop\":{\"x\":0,\"y\":0,\"width\":640,\"height\":480}"), std::string::npos);
      EXPECT_TRUE(r.out.ends_with("\"exit_status\":1}\n")) << r.out;
      // The lines of every number of workers are those of one.
      if (!on_one_thread.contains(format.size())) on_one_thread[format.size()] = r.out;
      EXPECT_EQ(r.out, on_one_thread[format.size()]) << jobs;
    }
  }
  // A listing must not create the folder given with -o, which is why the path is one that does not
  // exist.
  const RunResult listed = run({"--json", "--list", "-o", (disc_.room() / "never").string()});
  EXPECT_TRUE(lines_match(listed.out, disc_.disc(), disc_.room() / "never", "listed"));
  EXPECT_FALSE(fs::exists(disc_.room() / "never"));
}

TEST_F(RunOptions, JsonOfTheDemoDiscMatchesItsFiles) {
  const fs::path demo = disc_.room() / "demo";
  ASSERT_EQ(run_program(DEMO_DISC_PATH, {demo.string()}, "", {}, ".").status, 0);
  for (const char* format : {"bmp", "png"}) {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    // Calls run_args directly, because run would put the drive "e" in front and this disc is given
    // by its path.
    const RunResult r = disc_.run_args({demo.string(), "--json", "-f", format});
    EXPECT_EQ(r.status, 1);  // one archive of the demo disc is cut on purpose
    EXPECT_TRUE(lines_match(r.out, demo, disc_.out(), "written")) << format;
    // One line for each picture, one for each archive and one for the summary, 27 in all.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 15 + 11 + 1) << r.out;
  }
}

// Equality with the output of a separate --json run also means that a record may hold nothing that
// changes between runs, such as an elapsed time.
TEST_F(RunOptions, ManifestHoldsTheLinesOfJsonBesideTheLog) {
  for (const char* jobs : kJobs) {
    const fs::path manifest = disc_.room() / "manifest.jsonl";
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const RunResult json = run({"--json", "-j", jobs});
    const RunResult plain = run({"-j", jobs});
    // Neither stream may change because a manifest is written: both are compared with a plain run
    // on the same number of workers.
    const RunResult r = run({"--manifest", manifest.string(), "-j", jobs});
    EXPECT_EQ(text_of(manifest), json.out);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
    // The same path is used again, so the shorter listing must replace the earlier content and not
    // be added to it.
    const RunResult listed = run({"-l", "--manifest=" + manifest.string()});
    EXPECT_EQ(text_of(manifest), run({"-l", "--json"}).out);
  }
  // The folder of the manifest does not exist and is not the output folder, so the run stops
  // before it prints any line of the log.
  const RunResult r = run({"--manifest", (disc_.room() / "no" / "such" / "folder.jsonl").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot write the manifest "), std::string::npos) << r.err;
}

// Three archives give a picture of the same name, each from other pixels.
class Collisions : public RunOptions {
 protected:
  // The base constructor has already filled the disc, so this I2101.BIN takes the place of the one
  // that held ONE.X. That leaves 7 - 1 + 2 = 8 pictures, three of them called TEN.
  Collisions() {
    disc_.put("IMAGE/ILLUST/I11.BIN", fixture::build_archive({tile("TEN.X", Format::Pal32, 512, 7)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", fixture::build_archive({tile("TEN.Y", Format::Pal16, 512, 9)}));
  }
};

TEST_F(Collisions, ReplaceWarnsNumberKeepsAllSkipKeepsTheFirst) {
  const fs::path numbered = disc_.room() / "numbered";
  for (const char* jobs : kJobs) {
    fs::remove_all(numbered);
    // This run keeps all three pictures under names of their own, and its files serve as the
    // reference that tells which one the other modes left in TEN.bmp.
    const RunResult n = run({"--collisions", "number", "-o", numbered.string(), "-j", jobs});
    EXPECT_NE(n.out.find("done > TEN.bmp\nSuccess > I10.BIN\n\ndone > TEN~2.bmp\nSuccess > I11.BIN\n\n"),
              std::string::npos)
        << n.out;
    EXPECT_NE(n.out.find("done > TEN~3.bmp\nSuccess > I2101.BIN\n"), std::string::npos) << n.out;
    EXPECT_EQ(n.err.find("replaces"), std::string::npos) << n.err;
    const std::set<std::string> all = files_in(numbered);
    EXPECT_TRUE(all.contains("TEN.bmp") && all.contains("TEN~2.bmp") && all.contains("TEN~3.bmp"));
    // If the pictures were equal, comparing TEN.bmp with a numbered file would prove nothing.
    EXPECT_NE(text_of(numbered / "TEN.bmp"), text_of(numbered / "TEN~2.bmp"));

    struct Mode {
      std::vector<std::string> args;
      const char* kept_from;  // which numbered file TEN.bmp equals
      // How many replacements are reported: three pictures of one name make two.
      size_t warnings;
      // The figure in the summary. With replace it counts the pictures that were overwritten
      // later, so it is 8 although 6 files remain.
      uint32_t written;
    };
    const Mode modes[] = {{{}, "TEN~3.bmp", 2, 8},
                          {{"--collisions", "replace"}, "TEN~3.bmp", 2, 8},
                          {{"--collisions=skip"}, "TEN.bmp", 0, 6}};
    for (const Mode& mode : modes) {
      fs::remove_all(disc_.out());
      fs::create_directories(disc_.out());
      std::vector<std::string> args = mode.args;
      args.insert(args.end(), {"-j", jobs});
      const RunResult r = run(args);
      EXPECT_EQ(text_of(disc_.out() / "TEN.bmp"), text_of(numbered / mode.kept_from));
      // The numbered folder has 8 files, and the three TEN pictures share one name here, which
      // leaves 6.
      EXPECT_EQ(files_in(disc_.out()).size(), all.size() - 2);
      const std::vector<std::string> out = lines_of(r.out);
      const size_t done = std::count(out.begin(), out.end(), "done > TEN.bmp");
      // Replace logs a "done" line for each of the three pictures, skip only for the first one.
      EXPECT_EQ(done, mode.warnings + 1) << r.out;
      std::vector<std::string> warnings;
      for (const std::string& line : lines_of(r.err))
        if (line.find("replaces") != std::string::npos) warnings.push_back(line);
      // An assertion that ends the test, because the entries are indexed below.
      ASSERT_EQ(warnings.size(), mode.warnings) << r.err;
      if (mode.warnings == 2) {
        EXPECT_EQ(warnings[0],
                  "skyrune-extract: TEN.bmp: the picture from e:\\IMAGE\\ILLUST\\I11.BIN entry 0 (TEN.X) replaces the "
                  "one from e:\\IMAGE\\ILLUST\\I10.BIN entry 0 (TEN.X)");
        // The second warning names I11.BIN as the one replaced, not I10.BIN: the record of who
        // owns a name has to move on with each replacement.
        EXPECT_EQ(warnings[1],
                  "skyrune-extract: TEN.bmp: the picture from e:\\IMAGE\\ILLUST\\I21\\I2101.BIN entry 0 (TEN.Y) "
                  "replaces the one from e:\\IMAGE\\ILLUST\\I11.BIN entry 0 (TEN.X)");
      }
      EXPECT_TRUE(lines_of(r.err).back().starts_with("skyrune-extract: " + std::to_string(mode.written) + " pictures "))
          << r.err;
    }
    // -s replaces as the default does, without the warning.
    const RunResult silent = run({"-s", "-j", jobs});
    // The folder still holds the result of skip, the last mode above, where TEN.bmp is the first
    // picture. Finding the third one there shows that this run replaced it.
    EXPECT_EQ(silent.err.find("replaces"), std::string::npos) << silent.err;
    EXPECT_EQ(text_of(disc_.out() / "TEN.bmp"), text_of(numbered / "TEN~3.bmp"));
  }
  // A bad value is a fault of the command line and gives 2, unlike the 1 of a run in which
  // archives failed.
  const RunResult bad = run({"--collisions", "keep"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown collisions mode 'keep' (replace, number or skip)"), std::string::npos);
}

// Beside the three TEN.bmp, two pictures named TEN.A.bmp, whose name holds a
// dot before its extension: under each mode the folder holds the files the
// mode gives, and the lines of --json count only the files written, in each
// archive's object and in the summary's pictures and bytes.
TEST_F(Collisions, JsonCountsOnlyTheFilesEachModeWrites) {
  disc_.put("IMAGE/ILLUST/I12.BIN", fixture::build_archive({tile("TEN.A.X", Format::Pal32, 512, 11)}));
  // Takes the place of the archive that held TWENTY.X.
  disc_.put("IMAGE/ILLUST/I20/I2001.BIN", fixture::build_archive({tile("TEN.A.Y", Format::Pal16, 512, 13)}));
  struct Mode {
    std::vector<std::string> args;
    std::set<std::string> files;  // of the five pictures named TEN
  };
  // The number goes before the last dot only, so TEN.A.bmp becomes TEN.A~2.bmp, and TEN and TEN.A
  // are counted apart. Skip and replace leave the same names, so their difference shows only in
  // the records that the script checks.
  const Mode modes[] = {
      {{"--collisions", "number"}, {"TEN.bmp", "TEN~2.bmp", "TEN~3.bmp", "TEN.A.bmp", "TEN.A~2.bmp"}},
      {{"--collisions", "skip"}, {"TEN.bmp", "TEN.A.bmp"}},
      {{"--collisions", "replace"}, {"TEN.bmp", "TEN.A.bmp"}},
  };
  for (const Mode& mode : modes) {
    for (const char* jobs : kJobs) {
      const std::string shown = mode.args.back() + " -j " + jobs;
      fs::remove_all(disc_.out());
      fs::create_directories(disc_.out());
      std::vector<std::string> args = mode.args;
      args.insert(args.end(), {"--json", "-j", jobs});
      const RunResult r = run(args);
      std::set<std::string> ten;
      // The other pictures of the disc are left aside, as the modes do not affect them.
      for (const std::string& name : files_in(disc_.out()))
        if (name.starts_with("TEN")) ten.insert(name);
      EXPECT_EQ(ten, mode.files) << shown;
      EXPECT_TRUE(lines_match(r.out, disc_.disc(), disc_.out(), "written")) << shown;
    }
  }
}

struct FilterCase {
  std::vector<std::string> args;
  std::vector<std::string> pictures;  // the "done > " lines, in order
  uint32_t left_out;                  // archives
  std::vector<std::string> errors;    // the error lines' archives
};

TEST_F(RunOptions, IncludeAndExcludeLeaveOutArchivesAndPictures) {
  const std::vector<std::string> fixed_missing = {"PB.BIN", "T00.BIN"};
  const FilterCase cases[] = {
      {{"-I", "IMAGE/ILLUST/I19/*"}, {"N.bmp", "GOOD.bmp"}, 7, {"ILLUST\\I19\\I1902.BIN"}},
      {{"--include=image/illust/i19/i1901.bin"}, {"N.bmp"}, 8, {}},
      {{"-I", "IMAGE/ILLUST/*"}, {"TEN.bmp"}, 8, {}},  // '*' stops at '/'
      {{"-x", "IMAGE/*.BIN"}, {"TEN.bmp", "N.bmp", "GOOD.bmp", "TWENTY.bmp", "ONE.bmp"}, 4, {"ILLUST\\I19\\I1902.BIN"}},
      {{"-x", "IMAGE/ILLUST/I19/*", "-xIMAGE/P?.BIN", "--exclude", "IMAGE/T00.BIN"},
       {"TEN.bmp", "TWENTY.bmp", "ONE.bmp", "PAIR.bmp", "STAFF.bmp"},
       4,
       {}},
      {{"-I", "IMAGE/ILLUST/I2?/*", "-x", "IMAGE/ILLUST/I21/*"}, {"TWENTY.bmp"}, 8, {}},
      // Globs without a '/' choose pictures: their archives are still read.
      {{"-x", "T*"},
       {"N.bmp", "GOOD.bmp", "ONE.bmp", "PAIR.bmp", "STAFF.bmp"},
       0,
       {"ILLUST\\I19\\I1902.BIN", "PB.BIN", "T00.BIN"}},
      {{"-I", "?.bmp", "-I", "STAFF*"}, {"N.bmp", "STAFF.bmp"}, 0, {"ILLUST\\I19\\I1902.BIN", "PB.BIN", "T00.BIN"}},
      {{"-I", "IMAGE/*", "-I", "P*"}, {"PAIR.bmp"}, 5, {"PB.BIN", "T00.BIN"}},
  };
  for (const FilterCase& c : cases) {
    for (const char* jobs : kJobs) {
      const RunResult r = run_afresh(c.args, jobs);
      const std::string shown = c.args.front() + " " + c.args.back();
      std::vector<std::string> done, errors;
      for (const std::string& line : lines_of(r.out)) {
        // "done > " has 7 characters, and the "e:\IMAGE\" in the next line has 9, so both cuts
        // leave the bare name.
        if (line.starts_with("done > ")) done.push_back(line.substr(7));
        if (line.starts_with("Error!  ")) errors.push_back(line.substr(line.rfind("e:\\IMAGE\\") + 9));
      }
      // Compared as a list: the log keeps the order of the disc on eight workers too.
      EXPECT_EQ(done, c.pictures) << shown;
      EXPECT_EQ(errors, c.errors) << shown << r.out;
      EXPECT_EQ(files_in(disc_.out()), std::set<std::string>(c.pictures.begin(), c.pictures.end())) << shown;
      const std::string summary = lines_of(r.err).back();
      // The summary speaks of archives left out only when there are some.
      if (c.left_out > 0)
        EXPECT_TRUE(summary.ends_with("; " + std::to_string(c.left_out) + " archives left out")) << shown << summary;
      else
        EXPECT_EQ(summary.find("left out"), std::string::npos) << shown << summary;
      // Leaving an archive out is not a failure. Only an archive that was read, or looked for, and
      // failed makes the status 1.
      EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1) << shown;
    }
  }
}

// The usual GNU forms give the same run as the plain ones.
// Each -I that chooses nothing is named once and fails the run; a '\' in a
// pattern is a '/'; an -x that leaves nothing out is no fault.
TEST_F(RunOptions, IncludesThatMatchNothingAreWarnedOf) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> pictures;
    std::vector<std::string> warned;
  };
  const std::string one = "IMAGE/ILLUST/I19/I1901.BIN";
  const Case cases[] = {
      {{"-I", one}, {"N.bmp"}, {}},
      {{"-I", "IMAGE\\ILLUST\\I19\\I1901.BIN"}, {"N.bmp"}, {}},
      {{"-I", one, "-x", "NOPE*", "-x", "IMAGE/NOPE/*"}, {"N.bmp"}, {}},
      {{"-I", one, "-I", "NOPE*"}, {}, {"NOPE*"}},
      {{"-I", one, "-I", "IMAGE/NOPE/*"}, {"N.bmp"}, {"IMAGE/NOPE/*"}},
      {{"-I", one, "-I", "N.bmp", "-I", "X*", "-I", "IMAGE\\NOPE"}, {"N.bmp"}, {"IMAGE\\NOPE", "X*"}},
  };
  for (const Case& c : cases) {
    for (const char* jobs : kJobs) {
      const RunResult r = run_afresh(c.args, jobs);
      const std::string shown = c.args.back();
      EXPECT_EQ(files_in(disc_.out()), std::set<std::string>(c.pictures.begin(), c.pictures.end())) << shown;
      std::vector<std::string> warned;
      // Takes the text between "-I '" and the last quote of the line. The 4 is the length of that
      // opening, subtracted again to get the length of the pattern.
      for (const std::string& line : lines_of(r.err))
        if (line.ends_with("' matched no archive or picture"))
          warned.push_back(line.substr(line.find("-I '") + 4, line.rfind('\'') - line.find("-I '") - 4));
      EXPECT_EQ(warned, c.warned) << shown << r.err;
      // A warned pattern gives 1 even where pictures were written, as in the last two cases.
      EXPECT_EQ(r.status, c.warned.empty() ? 0 : 1) << shown << r.err;
    }
  }
}

// -n keeps the files that were there before the run: an edited picture
// stays, a missing one is written, and the log, the JSON and the summary
// say which.
TEST_F(RunOptions, NoClobberKeepsTheFilesThatWereThere) {
  for (const char* jobs : kJobs) {
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const RunResult first = run({"-j", jobs});
    // Four bytes that are no picture, so any rewriting of the file would show.
    fixture::write_file((disc_.out() / "TEN.bmp").string(), Bytes{'e', 'd', 'i', 't'});
    fs::remove(disc_.out() / "ONE.bmp");
    const RunResult again = run({"-n", "-j", jobs});
    EXPECT_EQ(text_of(disc_.out() / "TEN.bmp"), "edit");
    EXPECT_TRUE(fs::exists(disc_.out() / "ONE.bmp"));
    std::string expected;
    // The expected log is that of the first run with "done" turned into "kept", except for
    // ONE.bmp, which was removed and has to be written again. That gives 1 written and 6 kept.
    for (const std::string& line : lines_of(first.out))
      expected += (line.starts_with("done > ") && line != "done > ONE.bmp" ? "kept > " + line.substr(7) : line) + "\n";
    EXPECT_EQ(again.out, expected);
    EXPECT_TRUE(
        again.err.ends_with("1 picture written to the current folder; 6 files kept as they were; 3 archives failed\n"))
        << again.err;
    EXPECT_EQ(again.status, first.status);
    // ONE.bmp is back after the run before, so now all 7 pictures are kept, both in their records
    // and in the summary.
    const RunResult json = run({"--no-clobber", "--json", "-j", jobs});
    EXPECT_NE(json.out.find(R"("file":"TEN.bmp")"), std::string::npos);
    const std::vector<std::string> records = lines_of(json.out);
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& l) { return l.find(R"("status":"kept")") != std::string::npos; }),
              7);
    EXPECT_NE(json.out.find(R"("kept":7)"), std::string::npos) << json.out;
    EXPECT_EQ(text_of(disc_.out() / "TEN.bmp"), "edit");
    run({"-j", jobs});  // without -n the default replaces
    EXPECT_NE(text_of(disc_.out() / "TEN.bmp"), "edit");
  }
}

// Neither level of the output folder exists yet, so it has to be made before the manifest inside
// it is opened.
TEST_F(RunOptions, ManifestMayGoIntoTheOutputFolder) {
  const fs::path folder = disc_.room() / "made" / "deeper";
  const RunResult r = run({"-o", folder.string(), "--manifest", (folder / "manifest.jsonl").string()});
  EXPECT_EQ(r.status, 1) << r.err;  // the cut archive and the missing ones
  EXPECT_EQ(r.err.find("cannot write the manifest"), std::string::npos) << r.err;
  // Read before the file is removed in the next line.
  const std::string lines = text_of(folder / "manifest.jsonl");
  fs::remove(folder / "manifest.jsonl");  // the check takes every file in the folder for a picture
  EXPECT_TRUE(lines_match(lines, disc_.disc(), folder, "written"));
}

// --list --long: a line of columns per picture, the bytes its file has in
// the chosen format, and a total; tab-separated into a pipe.
TEST_F(RunOptions, LongListingDescribesEachPictureAndItsFile) {
  for (const char* format : {"bmp", "png"}) {
    for (const char* jobs : kJobs) {
      fs::remove_all(disc_.out());
      fs::create_directories(disc_.out());
      // The real run comes first: its files give the sizes that the BYTES column has to state, and
      // the listing itself writes none.
      run({"-f", format, "-j", jobs});
      const RunResult r = run({"-l", "-v", "-f", format, "-j", jobs});
      const RunResult plain = run({"-l", "-f", format});
      const std::vector<std::string> lines = lines_of(r.out);
      // front() and back() are used below, so a shorter output must end the test here.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines.front(), "NAME\tSIDES\tBPP\tPALETTE\tALPHA\tTRANSPARENT\tTILES\tBYTES\tARCHIVE\tENTRIES");
      std::vector<std::string> listed, named;
      for (const std::string& line : lines_of(plain.out))
        if (line.starts_with("list > ")) listed.push_back(line.substr(7));
      uint64_t total = 0;
      for (const std::string& line : lines) {
        // Lines about failed archives share standard output with the table and have no columns.
        if (line.starts_with("Error!") || line.starts_with("Failure")) continue;  // the failed archives
        // Ten columns are parted by nine tabs, in the heading and the total line as well.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9) << line;
        // Only tabs and printable ASCII may appear, so an escape sequence for colour would fail
        // here.
        for (const char c : line) EXPECT_TRUE(c == '\t' || (c >= 0x20 && c < 0x7f)) << line;
        if (line == lines.front() || line.starts_with("total\t")) continue;
        std::vector<std::string> cells;
        // Splits at tabs and keeps empty cells. For the last cell find gives npos, and substr then
        // takes the rest of the line before the loop ends.
        for (size_t at = 0;;) {
          const size_t tab = line.find('\t', at);
          cells.push_back(line.substr(at, tab - at));
          if (tab == std::string::npos) break;
          at = tab + 1;
        }
        named.push_back(cells[0]);
        EXPECT_EQ(cells[7], std::to_string(fs::file_size(disc_.out() / cells[0]))) << line;
        total += std::stoull(cells[7]);
        if (cells[0] == "TEN." + std::string(format)) {
          // Cells 2 to 6, from BPP to TILES.
          EXPECT_EQ(std::vector<std::string>(cells.begin() + 2, cells.begin() + 7),
                    (std::vector<std::string>{"8", "rgba32", "yes", "no", "1"}));
          EXPECT_EQ(cells[8], "IMAGE/ILLUST/I10.BIN");
        }
      }
      EXPECT_EQ(named, listed);
      // One tab, six tabs and two tabs make nine: the sum stands in the BYTES column and the two
      // columns after it stay empty.
      EXPECT_EQ(lines.back(), "total\t7 pictures\t\t\t\t\t\t" + std::to_string(total) + "\t\t");
      EXPECT_EQ(r.status, plain.status);
    }
  }
}

TEST_F(RunOptions, GnuOptionFormsAreTheSameAsThePlainOnes) {
  struct Form {
    // The form under test and the plain spelling whose output, status and files it must match.
    std::vector<std::string> args, same_as;
  };
  const std::string out = (disc_.room() / "o").string();
  // Covers grouped short options, values attached to their letter, long names cut to a unique
  // beginning, values after "=" and the closing "--". For example "-lqj 2" is read as -l, -q and
  // -j with the value 2.
  const Form forms[] = {
      {{"-lj2"}, {"--list", "--jobs", "2"}},
      {{"-lqj", "2"}, {"-l", "-q", "-j", "2"}},
      {{"-qo" + out}, {"--quiet", "--output", out}},
      {{"--outp=" + out, "--form", "png"}, {"-o", out, "-f", "png"}},
      {{"--out", out, "--format=png", "--alp=opaque"}, {"-o", out, "-f", "png", "--alpha", "opaque"}},
      {{"--coll=number", "--no-p"}, {"--collisions", "number", "--no-progress"}},
      {{"--incl=IMAGE/ILLUST/I19/*", "--excl", "N*"}, {"-I", "IMAGE/ILLUST/I19/*", "-x", "N*"}},
      {{"-xN*", "-IIMAGE/ILLUST/I19/*"}, {"--exclude=N*", "--include=IMAGE/ILLUST/I19/*"}},
      {{"--js", "-l"}, {"--json", "--list"}},
      {{"--li", "--"}, {"--list"}},
  };
  for (const Form& form : forms) {
    fs::remove_all(out);
    const RunResult a = run(form.args);
    // Only the forms with an output option create this folder. For the others both sets are empty,
    // and the streams and the status are what is compared.
    const std::set<std::string> files_a = fs::exists(out) ? files_in(out) : std::set<std::string>{};
    fs::remove_all(out);
    const RunResult b = run(form.same_as);
    const std::set<std::string> files_b = fs::exists(out) ? files_in(out) : std::set<std::string>{};
    EXPECT_EQ(a.out, b.out) << form.args.front();
    EXPECT_EQ(a.err, b.err) << form.args.front();
    EXPECT_EQ(a.status, b.status) << form.args.front();
    EXPECT_EQ(files_a, files_b) << form.args.front();
    // Without this, two command lines refused with the same message would count as equal.
    EXPECT_NE(a.status, 2) << form.args.front() << a.err;
  }
  // An abbreviation that fits two options, and values where none is taken.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--j"}, {"--json=yes"}, {"--quiet=1"}, {"-I"}, {"--manifest"}}) {
    const RunResult r = run(wrong);
    EXPECT_EQ(r.status, 2) << wrong.front();
    EXPECT_EQ(r.out, "") << wrong.front();
    // A refused command line prints two lines on standard error and nothing on standard output.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  // Only the first line is compared. "--j" fits both options, while "--js" in the forms above fits
  // one and is taken.
  const std::string ambiguous = run({"--j"}).err;
  EXPECT_EQ(ambiguous.substr(0, ambiguous.find('\n')), "skyrune-extract: option '--j' is ambiguous: --jobs, --json");
}

}  // namespace
