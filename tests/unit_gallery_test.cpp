// The pieces of the contact sheet: escaping for the markup and the script
// block, links made from a name's bytes, and the way from the page's folder
// to the pictures'.
#include <gtest/gtest.h>

#include <string>

#include "front/extract/gallery.h"

namespace {

TEST(GalleryPieces, NamesAreEscapedForMarkupLinksAndScript) {
  // The ampersand is escaped as well, so text that already looks like an entity is shown as typed:
  // &lt; becomes &amp;lt;.
  EXPECT_EQ(html_escaped("'onerror=A=1' &lt;i&gt; \"<b>\""),
            "&#39;onerror=A=1&#39; &amp;lt;i&amp;gt; &quot;&lt;b&gt;&quot;");
  // A literal % becomes %25, otherwise the %23 in this name would be decoded to # by the browser.
  EXPECT_EQ(percent_encoded("100%23 #&'x~a_b-c.bmp"), "100%2523%20%23%26%27x~a_b-c.bmp");
  // Bytes that are not UTF-8 are kept as they are, not replaced.
  EXPECT_EQ(percent_encoded(std::string("a\xff\x81/b", 5)), "a%FF%81%2Fb");
  // With the second argument true, slashes stay as path separators; without it they are encoded
  // too.
  EXPECT_EQ(percent_encoded(std::string("a\xff/b", 4), true), "a%FF/b");
  EXPECT_EQ(script_safe(R"(["</script><!--", "a<b"])"), R"(["\u003c/script>\u003c!--", "a\u003cb"])");
}

TEST(GalleryPieces, LinksAreRelativeWhereTheFolderIsReachableElseFileUrls) {
  struct Case {
    const char* page;
    const char* folder;
    bool ignore_case;
    const char* base;
  };
  // A base is empty when the page lies in the picture folder, and otherwise ends with a slash so
  // that a file name can be added directly. From /home/a/sheets/x the shared part is /home/a, so
  // two steps lead up. Without ignore_case, /HOME and /home share only the root.
  const Case cases[] = {
      {"/home/a/out/index.html", "/home/a/out", false, ""},
      {"/home/a/sheet.html", "/home/a/out", false, "out/"},
      {"/home/a/sheets/x/p.html", "/home/a/my pics#1", false, "../../my%20pics%231/"},
      {"/p.html", "/", false, ""},
      {"/home/a/p.html", "/", false, "../../"},
      {"/HOME/a/p.html", "/home/a", false, "../../home/a/"},
      {"C:/Users/a/p.html", "c:/users/a/Out", true, "Out/"},
      {"C:/Users/a/p.html", "D:/pictures/100%", true, "file:///D:/pictures/100%25/"},
      {"//server/share/p.html", "C:/out", true, "file:///C:/out/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(link_base(c.page, c.folder, c.ignore_case), c.base) << c.page << " " << c.folder;
}

TEST(GalleryPieces, ACardStandsForEachFileLeftAndNamesWhatItReplaced) {
  const char* first =
      R"({"type":"picture","file":"A.bmp","archive":"IMAGE/I10.BIN","entries":[{"index":0,"name":"A.X"}],)"
      R"("width":8,"height":8,"status":"written"})";
  const char* second =
      R"({"type":"picture","file":"A.bmp","archive":"IMAGE/I11.BIN","entries":[{"index":2,"name":"A.Y"}],)"
      R"("width":16,"height":8,"status":"written"})";
  const char* failed =
      R"({"type":"picture","file":"B.bmp","archive":"IMAGE/I11.BIN","entries":[{"index":3,"name":"B.X"}],)"
      R"("status":"failed","reason":"cannot write B.bmp: No space left on device"})";
  ::Gallery gallery("Pictures of <disc>", "index.html", "");
  // Picture records come before the record of their archive. The second one reuses A.bmp, so it
  // takes the place of the first, and the failed one gets no card, which leaves one.
  gallery.picture(first, "A.bmp");
  gallery.archive(R"({"type":"archive","archive":"IMAGE/I10.BIN","status":"ok"})");
  gallery.picture(second, "A.bmp");
  gallery.picture(failed, "B.bmp");
  gallery.archive(R"({"type":"archive","archive":"IMAGE/I11.BIN","status":"ok"})");
  EXPECT_EQ(gallery.cards(), 1u);
  const std::string page = gallery.html();
  EXPECT_NE(page.find("<title>Pictures of &lt;disc&gt;</title>"), std::string::npos);
  EXPECT_EQ(page.find("<h2>IMAGE/I10.BIN</h2>"), std::string::npos) << "a heading with nothing under it";
  // Each search starts where the last one matched, so the order on the page is checked too. A miss
  // gives npos, from which the later searches find nothing either.
  const size_t heading = page.find("<h2>IMAGE/I11.BIN</h2>");
  const size_t card = page.find("16 × 8", heading);
  const size_t note = page.find("replaces the picture from IMAGE/I10.BIN entry 0 (A.X)", card);
  const size_t failure = page.find("<li>B.bmp (entry 3 (B.X)): cannot write B.bmp: No space left on device</li>", note);
  EXPECT_NE(heading, std::string::npos);
  EXPECT_NE(card, std::string::npos);
  EXPECT_NE(note, std::string::npos);
  EXPECT_NE(failure, std::string::npos);
  EXPECT_NE(page.find(R"("href":"A.bmp")"), std::string::npos);
}

}  // namespace
