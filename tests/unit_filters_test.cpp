// The globs of --include and --exclude.
#include <gtest/gtest.h>

#include "front/extract/extract.h"

namespace {

// A glob must cover the whole text, not just a part of it. For "*AB" on "AAB" the star first takes
// nothing, B then fails against the second A, and the match succeeds only once the star is retried
// with one letter.
TEST(Glob, MatchesLikeTheShellWithinOnePathComponent) {
  struct Case {
    const char* glob;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*", "", true},
      {"", "", true},
      {"", "A", false},
      {"?", "", false},
      {"?", "A", true},
      {"??", "A", false},
      {"I??.BIN", "I05.BIN", true},
      {"I??.BIN", "I5.BIN", false},
      {"i??.bin", "I05.BIN", true},  // letters in either case
      {"*.BIN", "I05.BIN", true},
      {"*.BIN", "I05.BIN.BAK", false},
      {"*A*B", "XAYAZB", true},  // the star goes back past a first A
      {"*AB", "AAB", true},
      {"A*B*C", "ABBBC", true},
      {"A*B*C", "ACB", false},
      {"IMAGE/*", "IMAGE/OPT.BIN", true},
      {"IMAGE/*", "IMAGE/ILLUST/I05.BIN", false},  // '*' stops at '/'
      {"IMAGE/*/I05.BIN", "IMAGE/ILLUST/I05.BIN", true},
      {"IMAGE?ILLUST/*", "IMAGE/ILLUST/I05.BIN", false},  // so does '?'
      {"*/I19/*", "IMAGE/ILLUST/I19/I1901.BIN", false},
      {"IMAGE/ILLUST/I19/*", "IMAGE/ILLUST/I19/I1901.BIN", true},
      {"IMAGE/ILLUST/I19/*", "IMAGE/ILLUST/I19", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_matches(c.glob, c.text), c.matches) << c.glob << " on " << c.text;
}

// A name must match an include glob of its own kind and no exclude glob: "TEN.png" fits "T*" but
// falls to "*.png", while "ONE.bmp" fits no include. "T*" has no slash, so it has no say over
// archives.
TEST(Filters, GlobsWithASlashChooseArchivesTheOthersPictures) {
  Options options;
  options.include = {"IMAGE/ILLUST/*", "T*"};
  options.exclude = {"IMAGE/ILLUST/I07.BIN", "*.png"};
  const Filters filters(options);
  EXPECT_TRUE(filters.keeps_archive("IMAGE/ILLUST/I05.BIN"));
  EXPECT_FALSE(filters.keeps_archive("IMAGE/ILLUST/I07.BIN"));
  EXPECT_FALSE(filters.keeps_archive("IMAGE/OPT.BIN"));
  EXPECT_TRUE(filters.keeps_picture("TEN.bmp"));
  EXPECT_FALSE(filters.keeps_picture("TEN.png"));
  EXPECT_FALSE(filters.keeps_picture("ONE.bmp"));
  EXPECT_TRUE(filters.picks_pictures());
  // With both lists empty nothing is filtered out, and picks_pictures reports that no picture glob
  // is in force.
  const Filters none{Options{}};
  EXPECT_TRUE(none.keeps_archive("IMAGE/OPT.BIN"));
  EXPECT_TRUE(none.keeps_picture("ANY.bmp"));
  EXPECT_FALSE(none.picks_pictures());
}

}  // namespace
