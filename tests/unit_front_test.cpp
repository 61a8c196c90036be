/*
 * Checks the command-line layer: the message and answer for a status code, the splitting of a path
 * into folder, name and extension, and the parsing of both programs' options. Most tests are table
 * driven: a row struct holds the input with its expected result, and one test body runs once for
 * each row. Bodies that expect text compare it whole, so a change of wording in the programs must
 * be matched in the tables. The path tests expect different results on Windows and elsewhere, from
 * the same rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/extract/extract.h"
#include "front/insert/insert.h"
#include "tests/support/sjis.h"
#include "tests/support/temp_dir.h"

namespace {

// The expected text is stored once, in UTF-8, and the test converts it for a console that is not
// in that mode. A null label stands for a caller that passes none.
struct ReportCase {
  int code;
  const char* label;
  int answer;
  std::string printed;  // UTF-8
};

class ErrormesTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ErrormesTest, PrintsTheCodesMessageAndAnswers) {
  const ReportCase& c = GetParam();
  for (bool utf8 : console_utf8_modes()) {
    // A new capture is made for each console mode, so text from one mode cannot run into the next.
    ConsoleCapture console(utf8);
    EXPECT_EQ(errormes(c.code, c.label), c.answer);
    EXPECT_EQ(console.text(), utf8 ? c.printed : sjis(c.printed)) << "code " << c.code << " utf8 " << utf8;
  }
}

// Codes of -1 and above come back unchanged and print nothing; the other codes here answer -1. In
// the -1xx group the label is left out, as the row with \"ignored\" shows. Codes without a text of
// their own print just the prefix, without a line end, or the prefix and the label from -200 down.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrormesTest,
    ::testing::Values(
        ReportCase{0, "dec_svr", 0, ""}, ReportCase{-1, "dec_svr", -1, ""}, ReportCase{5, nullptr, 5, ""},
        ReportCase{-101, nullptr, -1, "Error!  パスが長すぎます。\n"},
        ReportCase{-102, "ignored", -1, "Error!  ファイル名が長すぎます。\n"},
        ReportCase{-103, nullptr, -1, "Error!  拡張子が長すぎます。\n"},
        ReportCase{-104, nullptr, -1, "Error!  ファイルが存在しません。\n"},
        ReportCase{-105, nullptr, -1, "Error!  ドライブが無効です。\n"}, ReportCase{-150, nullptr, -1, "Error!  "},
        ReportCase{-2, "x", -1, "Error!  "}, ReportCase{-199, nullptr, -1, "Error!  "},
        ReportCase{-201, "E:\\IMAGE\\OPT.BIN", -1, "Error!  ファイルが見つかりません。> E:\\IMAGE\\OPT.BIN\n"},
        ReportCase{-202, "e:\\IMAGE\\T00.BIN", -1, "Error!  このファイルは非対応です。> e:\\IMAGE\\T00.BIN\n"},
        ReportCase{-501, "get_o_name", -1, "Error!  不正な引数が入力されました。in get_o_name\n"},
        ReportCase{-503, "unswiz_8b", -1, "Error!  メモリが確保できません。in unswiz_8b\n"},
        ReportCase{-601, "dec_svr", -1, "Error!  ファイルの読み込みに失敗しました。in dec_svr\n"},
        ReportCase{-602, "bmp_out", -1, "Error!  ファイルの書き込みに失敗しました。in bmp_out\n"},
        ReportCase{-999, "tile2rect", -1, "Error!  in tile2rect\n"},
        ReportCase{-200, "cutimage", -1, "Error!  in cutimage\n"},
        // A labelled code without its label reports the reporter's own misuse.
        ReportCase{-601, nullptr, -1, "Error!  Error!  不正な引数が入力されました。in errormes\n"},
        ReportCase{-201, nullptr, -1, "Error!  Error!  不正な引数が入力されました。in errormes\n"},
        // Control bytes of a host name cannot reach the terminal.
        ReportCase{-201, "e:\\IMAGE\\ILLUST\\I\x1b[2J.BIN", -1,
                   "Error!  ファイルが見つかりません。> e:\\IMAGE\\ILLUST\\I\\x1B[2J.BIN\n"},
        ReportCase{-201, "e:\\A\x7f\x01.BIN", -1, "Error!  ファイルが見つかりません。> e:\\A\\x7F\\x01.BIN\n"}));

// The three parts are compared only when result is 0, so refused rows leave them empty.
struct SplitCase {
  std::string path;
  int result;
  std::string dir, name, ext;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsDirectoryNameAndExtension) {
  const SplitCase& c = GetParam();
  // The sizes match the limits in the table: 255, 63 and 15 characters, each with its terminating
  // zero. The buffers start with text so that a part expected to be empty must really have been
  // written as empty.
  char dir[256] = "untouched", name[64] = "untouched", ext[16] = "untouched";
  EXPECT_EQ(split_path(c.path.c_str(), dir, name, ext), c.result);
  if (c.result == 0) {
    EXPECT_STREQ(dir, c.dir.c_str());
    EXPECT_STREQ(name, c.name.c_str());
    EXPECT_STREQ(ext, c.ext.c_str());
  }
}

// The folder keeps its closing backslash. A run of 255 letters passes the length check but is too
// long as a name, so it answers -102, while 256 letters answer -101 before the name is looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPathTest,
    ::testing::Values(SplitCase{"E:\\IMAGE\\ILLUST\\I19\\I????.BIN", 0, "E:\\IMAGE\\ILLUST\\I19\\", "I????", "BIN"},
                      SplitCase{"E:\\IMAGE\\OPT", 0, "E:\\IMAGE\\", "OPT", ""},
                      // A dot inside a folder name is no extension.
                      SplitCase{"E:\\A.B\\NAME", 0, "E:\\A.B\\", "NAME", ""},
                      SplitCase{"NAME.EXT", 0, "", "NAME", "EXT"}, SplitCase{"E:\\", 0, "E:\\", "", ""},
                      SplitCase{"", 0, "", "", ""}, SplitCase{std::string(255, 'a'), -102, "", "", ""},
                      SplitCase{std::string(256, 'a'), -101, "", "", ""},
                      SplitCase{"X." + std::string(15, 'e'), 0, "", "X", std::string(15, 'e')},
                      SplitCase{"X." + std::string(16, 'e'), -103, "", "", ""},
                      SplitCase{"D\\" + std::string(63, 'n') + ".E", 0, "D\\", std::string(63, 'n'), "E"},
                      SplitCase{"D\\" + std::string(64, 'n') + ".E", -102, "", "", ""},
                      // Checks run length, extension, then name.
                      SplitCase{std::string(64, 'n') + "." + std::string(16, 'e'), -103, "", "", ""}));

TEST(SplitPath, OutputsAreOptionalAndDirMayBeThePathItself) {
  char path[256] = "E:\\IMAGE\\ILLUST\\I??.BIN";
  // Source and output are one buffer here, so split_path must not overwrite any of the path that
  // it still has to read.
  EXPECT_EQ(split_path(path, path, nullptr, nullptr), 0);
  EXPECT_STREQ(path, "E:\\IMAGE\\ILLUST\\");
  EXPECT_EQ(split_path(nullptr, path, nullptr, nullptr), -501);
  // An unrequested part is not checked: a long name passes when only dir is asked for.
  const std::string long_name = "D\\" + std::string(100, 'n');
  char dir[256];
  EXPECT_EQ(split_path(long_name.c_str(), dir, nullptr, nullptr), 0);
  EXPECT_STREQ(dir, "D\\");
}

struct JobsCase {
  std::vector<std::string> args;
  unsigned jobs;  // 0: refused
};

// GoogleTest finds this overload through the argument's type, so it must stay in the same
// namespace as JobsCase. Failure messages then show the arguments, not the raw bytes of the
// struct.
void PrintTo(const JobsCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << ' ';
}

class JobsOption : public ::testing::TestWithParam<JobsCase> {};

// -j takes 1 to 64 in each of its spellings; anything else is the one line
// that gives the bounds.
TEST_P(JobsOption, TakesANumberFromOneTo64) {
  const JobsCase& c = GetParam();
  Options options;
  const std::string error = parse_options(c.args, options);
  if (c.jobs == 0) {
    // The option is taken from the first argument and the value from the last, so a refused row
    // must give them separately. {\"-j\", \"65\"} expects the option '-j' and the value '65', but
    // \"--jobs=65\" would be quoted whole in both places.
    EXPECT_EQ(error, "option '" + c.args.front() + "' takes a number from 1 to 64, not '" + c.args.back() + "'");
  } else {
    EXPECT_EQ(error, "");
    EXPECT_EQ(options.jobs, c.jobs);
  }
}

// Names are made from the row index because GoogleTest allows only letters, digits and underscores
// in them, which the arguments would break.
INSTANTIATE_TEST_SUITE_P(Bounds, JobsOption,
                         ::testing::Values(JobsCase{{"-j", "1"}, 1}, JobsCase{{"-j", "64"}, 64},
                                           JobsCase{{"--jobs=64"}, 64}, JobsCase{{"-j64"}, 64},
                                           JobsCase{{"-j", "0"}, 0}, JobsCase{{"-j", "65"}, 0},
                                           JobsCase{{"--jobs", "100"}, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

struct PathArgsCase {
  bool insert;  // skyrune-insert's command line, else skyrune-extract's
  std::vector<std::string> args;
  std::string windows_error;  // Linux takes every one of these
};

void PrintTo(const PathArgsCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << ' ';
}

class PathArguments : public ::testing::TestWithParam<PathArgsCase> {};

// Each path of either command line that the Windows system would take
// otherwise than meant is refused, named as it was given.
TEST_P(PathArguments, AreRefusedWhereTheSystemWouldTakeThemOtherwise) {
  // The programs have separate parsers and option types, so the flag picks the pair, and the error
  // text is all that is compared.
  const PathArgsCase& c = GetParam();
  std::string error;
  if (c.insert) {
    InsertOptions options;
    error = parse_insert_options(c.args, options);
  } else {
    Options options;
    error = parse_options(c.args, options);
  }
#ifdef _WIN32
  EXPECT_EQ(error, c.windows_error);
#else
  // Outside Windows the backslash, the colon, a closing dot and the device names are ordinary in a
  // file name, so the same rows must pass.
  EXPECT_EQ(error, "");
#endif
}

// Typing \"D:\\\" -q -o C:\\o on a Windows command line escapes the quote, so the words after it
// run into one argument, D:\" -q -o C:\\o. That is the first row below.
const std::string kQuoteHint = "a '\\' before a closing quote escapes it: write \"D:\" or \"D:\\\\\"";
const std::string kDevice = "is a device of the system (CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension)";

// Each message opens with the option as it was spelled, -o or --output, or with SOURCE or PICTURES
// for a plain argument. The whole path follows, and the device and dot messages then name its last
// part alone. Device names match in either case and with an extension, as in aux.json.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, PathArguments,
    ::testing::Values(
        PathArgsCase{false, {"D:\" -q -o C:\\o"}, "SOURCE 'D:\" -q -o C:\\o': " + kQuoteHint},
        PathArgsCase{false, {"d", "-o", "C:\\o\\CON"}, "-o 'C:\\o\\CON': 'CON' " + kDevice},
        PathArgsCase{
            false, {"d", "--output=pics."}, "--output 'pics.': the system drops the dot or space that ends 'pics.'"},
        PathArgsCase{false, {"d", "--manifest", "aux.json"}, "--manifest 'aux.json': 'aux.json' " + kDevice},
        PathArgsCase{
            false, {"d", "--gallery=C:\\o\\com1.html"}, "--gallery 'C:\\o\\com1.html': 'com1.html' " + kDevice},
        PathArgsCase{true, {"D:\" x", "pics", "-o", "p"}, "SOURCE 'D:\" x': " + kQuoteHint},
        PathArgsCase{true, {"d", "D:\" x", "-o", "p"}, "PICTURES 'D:\" x': " + kQuoteHint},
        PathArgsCase{true, {"d", "pics", "-o", "C:\\p\\prn.iso"}, "-o 'C:\\p\\prn.iso': 'prn.iso' " + kDevice},
        PathArgsCase{true,
                     {"d.iso", "pics", "--patch", "p "},
                     "--patch 'p ': the system drops the dot or space that ends 'p '"}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
