#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class NameMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NameMatchTest, WildcardsAndCase) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(host_name_matches(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, NameMatchTest,
                         ::testing::Values(MatchCase{"I??.BIN", "I05.BIN", true}, MatchCase{"I??.BIN", "i05.bin", true},
                                           MatchCase{"I??.BIN", "I5.BIN", false},
                                           MatchCase{"I??.BIN", "I055.BIN", false},
                                           MatchCase{"I??.BIN", "I05.BINX", false},
                                           MatchCase{"I????.BIN", "I1901.BIN", true},
                                           MatchCase{"I????.BIN", "I19.BIN", false}, MatchCase{"*", "", true},
                                           MatchCase{"*.BIN", "x.y.bin", true}, MatchCase{"a*b*c", "aXbYbZc", true},
                                           MatchCase{"a*b*c", "aXbYcZ", false}, MatchCase{"?", "", false},
                                           MatchCase{"I??.BIN", "I\xE9x.BIN", true}));

void touch(const fs::path& p, size_t bytes = 0) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// A drive E: whose folder is dosdevices/e: under a WINEPREFIX of the test.
class DriveTest : public ::testing::Test {
 protected:
  DriveTest() : prefix_("WINEPREFIX", (tmp_.path() / "prefix").string()) {
    fs::create_directories(tmp_.path() / "prefix" / "dosdevices");
    fs::create_directories(disc());
    fs::create_directory_symlink(disc(), tmp_.path() / "prefix" / "dosdevices" / "e:");
  }
  fs::path disc() const { return tmp_.path() / "disc"; }
  std::vector<std::string> names(const std::string& pattern) {
    std::vector<DirMatch> found;
    std::vector<std::string> out;
    if (host_find(pattern, found))
      for (const auto& m : found) out.push_back(m.name);
    return out;
  }

  TempDir tmp_;
  ScopedEnv prefix_;
};

TEST_F(DriveTest, DriveLetterCaseDoesNotMatterForTheFolder) {
  touch(disc() / "IMAGE" / "OPT.BIN", 3);
  EXPECT_TRUE(host_open_read("e:\\IMAGE\\OPT.BIN"));
  EXPECT_TRUE(host_open_read("E:\\IMAGE\\OPT.BIN"));
  EXPECT_FALSE(host_open_read("f:\\IMAGE\\OPT.BIN"));
  EXPECT_FALSE(host_open_read("IMAGE\\OPT.BIN"));
}

TEST_F(DriveTest, ResolvesLowerCaseDiscNamesAndPrefersTheExactName) {
  touch(disc() / "image" / "illust" / "i05.bin", 1);
  touch(disc() / "image" / "illust" / "i19" / "i1901.bin", 2);
  touch(disc() / "image" / "X.BIN", 10);
  touch(disc() / "image" / "x.bin", 20);
  touch(disc() / "image" / "x.Bin", 30);
  EXPECT_TRUE(host_open_read("e:\\IMAGE\\ILLUST\\I05.BIN"));
  EXPECT_TRUE(host_open_read("e:\\Image\\illust\\I19\\I1901.BIN"));

  auto size_of = [](FileHandle f) {
    std::fseek(f.get(), 0, SEEK_END);
    return std::ftell(f.get());
  };
  EXPECT_EQ(size_of(host_open_read("e:\\IMAGE\\x.Bin")), 30);  // exact
  EXPECT_EQ(size_of(host_open_read("e:\\IMAGE\\x.BIN")), 10);  // first in byte order: "X.BIN"
}

TEST_F(DriveTest, EmptyComponentsAreIgnoredAndClimbingIsRefused) {
  touch(disc() / "IMAGE" / "OPT.BIN");
  touch(tmp_.path() / "outside.bin");
  EXPECT_TRUE(host_open_read("e:\\IMAGE\\\\OPT.BIN"));
  EXPECT_FALSE(host_open_read("e:\\IMAGE\\..\\IMAGE\\OPT.BIN"));
  EXPECT_FALSE(host_open_read("e:\\..\\outside.bin"));
  EXPECT_FALSE(host_open_read("e:\\.\\IMAGE\\OPT.BIN"));
  EXPECT_FALSE(host_open_read("e:\\IMAGE/OPT.BIN"));
}

TEST_F(DriveTest, FoldersAndMissingFilesDoNotOpen) {
  fs::create_directories(disc() / "IMAGE" / "ILLUST" / "I99.BIN");
  EXPECT_FALSE(host_open_read("e:\\IMAGE\\ILLUST\\I99.BIN"));
  EXPECT_FALSE(host_open_read("e:\\IMAGE\\ILLUST\\I98.BIN"));
  EXPECT_FALSE(host_open_read("e:\\IMAGE\\ILLUST"));
}

TEST_F(DriveTest, SearchYieldsMatchesSortedByUpperCaseNameWithSizesAndFolders) {
  const fs::path illust = disc() / "IMAGE" / "ILLUST";
  touch(illust / "i07.bin", 7);
  touch(illust / "I05.BIN", 5);
  touch(illust / "i05.bin", 6);
  touch(illust / "I_1.BIN", 1);  // '_' sorts after the digits and letters once upper-cased
  touch(illust / "Ia1.BIN", 2);
  touch(illust / "I123.BIN", 9);  // not matched
  touch(illust / "readme.txt", 9);
  fs::create_directories(illust / "I99.BIN");

  std::vector<DirMatch> found;
  ASSERT_TRUE(host_find("e:\\image\\illust\\I??.BIN", found));
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const auto& m : found) got.emplace_back(m.name, m.size);
  const std::vector<std::pair<std::string, uint32_t>> want = {{"I05.BIN", 5}, {"i05.bin", 6}, {"i07.bin", 7},
                                                              {"I99.BIN", 0}, {"Ia1.BIN", 2}, {"I_1.BIN", 1}};
  EXPECT_EQ(got, want);
}

TEST_F(DriveTest, SearchFailsWithoutFolderOrMatch) {
  fs::create_directories(disc() / "IMAGE" / "ILLUST" / "I19");
  EXPECT_TRUE(names("e:\\IMAGE\\ILLUST\\I19\\I????.BIN").empty());
  EXPECT_TRUE(names("e:\\IMAGE\\ILLUST\\I20\\I????.BIN").empty());
  EXPECT_TRUE(names("q:\\IMAGE\\ILLUST\\I??.BIN").empty());
}

TEST(DriveMapping, FallsBackToHomeWineWhenPrefixIsEmpty) {
  TempDir home;
  fs::create_directories(home.path() / ".wine" / "dosdevices" / "k:" / "IMAGE");
  touch(home.path() / ".wine" / "dosdevices" / "k:" / "IMAGE" / "OPT.BIN");
  ScopedEnv home_env("HOME", home.path().string());
  {
    ScopedEnv prefix("WINEPREFIX", "");
    EXPECT_TRUE(host_open_read("K:\\IMAGE\\OPT.BIN"));
  }
  {
    // A set prefix replaces the home folder's Wine; its drive k: does not exist.
    ScopedEnv prefix("WINEPREFIX", (home.path() / "other").string());
    EXPECT_FALSE(host_open_read("K:\\IMAGE\\OPT.BIN"));
  }
}

TEST(Console, SystemTextsAreConvertedOnlyForUtf8AndNamesEscaped) {
  const char* sjis_done =
      "\x83t\x83@\x83"
      "C\x83\x8B";  // ファイル
  {
    ConsoleCapture console(true);
    con_text(sjis_done);
    EXPECT_EQ(console.text(), "ファイル");
  }
  {
    ConsoleCapture console(false);
    con_text(sjis_done);
    con_name("a\tb\x1b\x7f\xe9");
    con_bytes("\x01");
    EXPECT_EQ(console.text(), std::string(sjis_done) + "a\\x09b\\x1B\\x7F\xe9\x01");
  }
}

}  // namespace
