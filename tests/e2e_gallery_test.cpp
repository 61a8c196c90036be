// The contact sheet of --gallery, end to end: the page of the demo disc and of
// a disc whose names attack the page, checked in headless Chromium by
// support/check_gallery.py (skipped, with the reason, where no browser can
// run), and what the command line and the page say of collisions and failures.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

std::string text_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Pictures named to break out of the page's markup, links and script, one of
// them with alpha; three archives that give TEN.bmp; an archive cut short.
class Gallery : public testing::Test {
 protected:
  Gallery() {
    fixture::Entry seen_through = tile("'onerror=A=1'.X", Format::Pal32, 512);
    Bytes alpha(256, 0x80);
    for (size_t i = 0; i < alpha.size(); i += 2) alpha[i] = 0x20;
    fixture::set_stored_alpha(seen_through, alpha);
    disc_.put("IMAGE/ILLUST/I12.BIN", fixture::build_archive({seen_through}));
    disc_.put("IMAGE/ILLUST/I13.BIN", fixture::build_archive({tile("&lt;i&gt;x.X", Format::Pal16, 512, 3)}));
    disc_.put("IMAGE/ILLUST/I14.BIN", fixture::build_archive({tile("100%23 #&x.X", Format::Pal16, 512, 5)}));
    disc_.put("IMAGE/ILLUST/I10.BIN", fixture::build_archive({tile("TEN.X", Format::Pal32, 512)}));
    disc_.put("IMAGE/ILLUST/I11.BIN", fixture::build_archive({tile("TEN.X", Format::Pal32, 512, 7)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN", fixture::build_archive({tile("TEN.Y", Format::Pal16, 512, 9)}));
    Bytes cut = fixture::build_archive({tile("GOOD.X", Format::Pal16, 512), tile("CUT.X", Format::Pal16, 512)});
    cut.resize(cut.size() - 1);
    disc_.put("IMAGE/ILLUST/I19/I1902.BIN", cut);
  }

  // The page checked in the browser against the run's manifest and folder;
  // skips where no browser can run.
  void check_in_browser(const fs::path& page, const fs::path& manifest, const fs::path& folder,
                        const std::vector<std::string>& queries) const {
    std::vector<std::string> args = {CHECK_GALLERY_PATH, page.string(), manifest.string(), folder.string()};
    args.insert(args.end(), queries.begin(), queries.end());
    const RunResult check = run_program(PYTHON3_PATH, args, "", {}, disc_.room().string());
    if (check.status == 77) GTEST_SKIP() << "no browser here: " << check.out << check.err;
    EXPECT_EQ(check.status, 0) << page << ": " << check.out << check.err;
  }

  BatchDisc disc_;
};

TEST_F(Gallery, EveryFileLeftHasACardThatLoadsInTheBrowser) {
  const fs::path demo = disc_.room() / "demo";
  ASSERT_EQ(run_program(DEMO_DISC_PATH, {demo.string()}, "", {}, ".").status, 0);
  struct Case {
    std::string source;
    std::vector<std::string> queries;  // typed into the filter
  };
  const Case cases[] = {{demo.string(), {"i19", "OPT", "demo1", "no such"}},
                        {"e", {"TEN", "&lt;", "%23 #", "'onerror", "illust/i0"}}};
  for (const Case& c : cases) {
    for (const char* format : {"bmp", "png"}) {
      SCOPED_TRACE(c.source + " " + format);
      const fs::path out = disc_.room() / (std::string("out-") + format);
      const fs::path manifest = disc_.room() / "run.jsonl";
      fs::remove_all(out);
      const RunResult r =
          disc_.run_args({c.source, "-f", format, "-o", out.string(), "--gallery", "--manifest", manifest.string()});
      ASSERT_EQ(r.status, 1) << r.err;  // each disc has an archive cut short
      ASSERT_TRUE(fs::exists(out / "index.html")) << r.err;
      check_in_browser(out / "index.html", manifest, out, c.queries);
    }
  }
}

// --gallery=FILE: links from the page's folder reach the pictures' folder;
// --gallery followed by a word leaves the word the SOURCE.
TEST_F(Gallery, APageElsewhereLinksBackAndOnlyTheEqualsFormTakesAValue) {
  const fs::path sheet = disc_.room() / "sheets" / "of the disc";
  fs::create_directories(sheet);
  const fs::path out = disc_.room() / "pictures & more";
  const fs::path manifest = disc_.room() / "run.jsonl";
  const RunResult r = disc_.run_args(
      {"-o", out.string(), "--gallery=" + (sheet / "contact.html").string(), "--manifest", manifest.string(), "e"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(out / "index.html"));
  const std::string page = text_of(sheet / "contact.html");
  EXPECT_NE(page.find("src=\"../../pictures%20%26%20more/TEN.bmp\""), std::string::npos) << page;
  check_in_browser(sheet / "contact.html", manifest, out, {"ten"});

  fs::remove_all(disc_.out());
  fs::create_directories(disc_.out());
  const RunResult bare = disc_.run_args({"--gallery", "e"});
  EXPECT_EQ(bare.status, 1) << bare.err;
  EXPECT_TRUE(fs::exists(disc_.out() / "index.html")) << bare.err;
  EXPECT_NE(text_of(disc_.out() / "index.html").find("src=\"TEN.bmp\""), std::string::npos);
}

// The card that stands names what it replaced or kept out; the failed entry
// is said under its archive; names are escaped in the markup and their data.
TEST_F(Gallery, CollisionsAndFailuresAreNamedAndNamesEscaped) {
  struct Case {
    const char* mode;
    std::string note;
  };
  const Case cases[] = {
      {"replace", "replaces the picture from IMAGE/ILLUST/I11.BIN entry 0 (TEN.X)"},
      {"skip", "kept over the picture from IMAGE/ILLUST/I21/I2101.BIN entry 0 (TEN.Y)"},
      {"number", "numbered: TEN.bmp was taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(disc_.out());
    fs::create_directories(disc_.out());
    const RunResult r = disc_.run_args({"e", "--gallery", "--collisions", c.mode});
    const std::string page = text_of(disc_.out() / "index.html");
    EXPECT_NE(page.find(c.note), std::string::npos) << page;
    EXPECT_EQ(count_of(page, "class=\"card\""), std::count_if(fs::directory_iterator(disc_.out()), {},
                                                              [](auto& e) { return e.path().extension() == ".bmp"; }));
    const size_t heading = page.find("<h2>IMAGE/ILLUST/I19/I1902.BIN</h2>");
    const size_t failure = page.find("<li>", heading);
    EXPECT_NE(heading, std::string::npos);
    EXPECT_NE(failure, std::string::npos);
    EXPECT_LT(failure, page.find("<section>", heading));
    EXPECT_NE(page.find("&#39;onerror=A=1&#39;.bmp</a>"), std::string::npos);
    EXPECT_NE(page.find("&amp;lt;i&amp;gt;x.bmp</a>"), std::string::npos) << r.out;
    EXPECT_NE(page.find("src=\"100%2523%20%23%26x.bmp\""), std::string::npos);
    const std::string data = page.substr(page.find("id=\"records\">"));
    EXPECT_EQ(data.substr(0, data.find("</script>")).find('<'), std::string::npos);
  }
}

TEST_F(Gallery, APageThatCannotBeWrittenFailsTheRunAndLeavesNoFile) {
  const fs::path page = disc_.room() / "no" / "such" / "index.html";
  const RunResult r = disc_.run_args({"e", "--gallery=" + page.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the contact sheet " + page.string() + ": "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(page.parent_path()));
  const RunResult listing = disc_.run_args({"e", "--gallery", "--list"});
  EXPECT_EQ(listing.status, 2);
  EXPECT_NE(listing.err.find("option '--gallery' shows files written, not a listing"), std::string::npos);
}

}  // namespace
