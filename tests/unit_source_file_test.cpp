// The host's file access behind the image readers, on both systems: reads at
// offsets, the folder and real path of a file, the scratch folder of the cue
// sheets written for libcdio, and paths in any language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/source_file.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include "host/utf16_windows.h"
#endif

namespace fs = std::filesystem;

namespace {

// The program's paths are UTF-8 on both systems.
std::string utf8(const fs::path& p) {
  // u8string() gives UTF-8 whatever the native encoding of paths is; the copy changes only the
  // element type from char8_t to char. On Windows p.string() would go through the code page and
  // could lose characters.
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
// The detour through u8string makes fs::path decode the bytes as UTF-8; on Windows a plain
// std::string would be read in the code page.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
// 256 is 1 (1792 + 1, modulo 256). A read at an offset wrong by 256 therefore shows.
std::string numbered_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// The temporary stream closes at the end of the statement, so the bytes can be read back once this
// returns; binary mode keeps Windows from widening line feeds.
void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A short read shrinks the result to the bytes received, so the end of the file gives "" while a
// failure gives "error".
std::string read(const SourceFile& file, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  const int64_t got = file.read_fully(offset, std::span(reinterpret_cast<uint8_t*>(out.data()), n));
  if (got < 0) return "error";
  out.resize(static_cast<size_t>(got));
  return out;
}

// A folder "Données" holding "ディスク.bin", both named in UTF-8.
class SourceFileTest : public ::testing::Test {
 protected:
  fs::path folder() const {
    // The literal is split because a hex escape takes every hex digit after it: the "e" of "es"
    // would otherwise join \xA9.
    return tmp_.path() / from_utf8(
                             "Donn\xC3\xA9"
                             "es");
  }
  fs::path file() const { return folder() / from_utf8("\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.bin"); }
  void SetUp() override {
    fs::create_directories(folder());
    put(file(), bytes_);
  }
  TempDir tmp_;
  // 7061 bytes, no multiple of 2352, so the file ends in a partial block.
  const std::string bytes_ = numbered_bytes(3 * 2352 + 5);
};

TEST_F(SourceFileTest, ReadsAtOffsetsUpToTheEnd) {
  const auto f = SourceFile::open(utf8(file()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->bytes(), bytes_.size());
  const struct {
    uint64_t offset;
    size_t n;
    std::string want;
  } cases[] = {
      {0, 16, bytes_.substr(0, 16)},
      {2352, 2352, bytes_.substr(2352, 2352)},
      {bytes_.size() - 3, 16, bytes_.substr(bytes_.size() - 3)},  // the end comes first
      {bytes_.size(), 4, ""},
      {bytes_.size() + 100, 4, ""},
      {uint64_t{5} << 32, 4, ""},  // past 4 GiB: the offset keeps its high bits
  };
  // The last case would return the file's first four bytes if the offset were cut to 32 bits,
  // since the low half of 5 << 32 is 0.
  for (const auto& c : cases) EXPECT_EQ(read(*f, c.offset, c.n), c.want) << c.offset << "+" << c.n;
  EXPECT_EQ(read(*f, 0, bytes_.size()), bytes_);
}

TEST_F(SourceFileTest, NothingThereOpensNothing) {
  EXPECT_FALSE(SourceFile::open(utf8(folder() / "missing.iso")));
  // A folder is no image: it does not open, or gives no size.
  const auto f = SourceFile::open(utf8(folder()));
  EXPECT_TRUE(!f || !f->bytes());
}

TEST_F(SourceFileTest, NamesInAnyLanguage) {
  const std::string path = utf8(file());
  EXPECT_TRUE(host_is_plain_file(path));
  EXPECT_FALSE(host_is_plain_file(utf8(folder())));
  EXPECT_FALSE(host_is_plain_file(utf8(folder() / "missing.iso")));
#ifdef _WIN32
  // Devices and streams of a file are no files of the folder.
  for (const char* name : {"NUL", "CON.bin", "com1.bin", "x:y.bin"})
    EXPECT_FALSE(host_is_plain_file(utf8(folder()) + "\\" + name)) << name;
#endif
  // The real path of a file is absolute and ends in its own name.
  const std::string real = host_real_path(path);
  EXPECT_TRUE(from_utf8(real).is_absolute()) << real;
  EXPECT_EQ(from_utf8(real).filename(), file().filename()) << real;
  // Both sides are made canonical because the temporary folder may itself be reached through a
  // link, which would make the spellings differ.
  EXPECT_EQ(fs::canonical(from_utf8(real)), fs::canonical(file()));
  EXPECT_EQ(host_path_in(host_folder_of(path), utf8(file().filename())), path);
}

TEST(HostPaths, FolderOfAndPathIn) {
  const struct {
    std::string path, folder;
  } cases[] = {
#ifdef _WIN32
      {"C:\\dumps\\game.cue", "C:\\dumps"},
      {"C:\\game.cue", "C:\\"},
      {"\\game.cue", "\\"},
      {"game.cue", "."},
      {"C:game.cue", "C:"},
      {"C:\\a/b\\c.cue", "C:\\a/b"},
      {"..\\dumps\\game.cue", "..\\dumps"},
      {"\\\\host\\share\\x.cue", "\\\\host\\share"},
#else
      {"/dumps/game.cue", "/dumps"},
      {"/game.cue", "/"},
      {"game.cue", "."},
      {"../dumps/game.cue", "../dumps"},
#endif
  };
  // A root keeps its separator, since "C:" without one means the drive's current folder; a bare
  // name gives "." and not an empty string.
  for (const auto& c : cases) EXPECT_EQ(host_folder_of(c.path), c.folder) << c.path;
#ifdef _WIN32
  EXPECT_EQ(host_path_in("C:\\", "x.bin"), "C:\\x.bin");
  // No separator goes in after a bare "C:", as "C:\x.bin" would name a file in the root instead.
  EXPECT_EQ(host_path_in("C:", "x.bin"), "C:x.bin");
  EXPECT_EQ(host_path_in("C:\\dumps", "x.bin"), "C:\\dumps\\x.bin");
#else
  EXPECT_EQ(host_path_in("/dumps", "x.bin"), "/dumps/x.bin");
#endif
}

TEST_F(SourceFileTest, ScratchFolderLinksTheImageAndGoesWithItsOwner) {
  // Declared outside the block so that the path can still be checked after the ScratchFolder's
  // destructor has run.
  std::string path;
  {
    ScratchFolder scratch;
    path = scratch.path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::is_directory(from_utf8(path)));
    ASSERT_TRUE(scratch.write_file("image.cue", "FILE \"image.bin\" BINARY\n"));
    EXPECT_FALSE(scratch.write_file("image.cue", "again")) << "an entry is never replaced";
    ASSERT_TRUE(scratch.link_file("image.bin", host_real_path(utf8(file()))));
    // Opened after scratch was declared, so this file is closed before scratch is destroyed and
    // does not hinder the removal.
    const auto linked = SourceFile::open(host_path_in(path, "image.bin"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(read(*linked, 0, bytes_.size()), bytes_);
    const auto cue = SourceFile::open(host_path_in(path, "image.cue"));
    ASSERT_TRUE(cue);
    // Asks for 100 bytes and gets the 24 of the first write, which also shows that the refused
    // second write left the content alone.
    EXPECT_EQ(read(*cue, 0, 100), "FILE \"image.bin\" BINARY\n");
  }
  EXPECT_FALSE(fs::exists(from_utf8(path))) << path;
  EXPECT_EQ(fs::file_size(file()), bytes_.size()) << "the image itself stays";
}

// Removed early, while a reader still holds a file of it (Windows keeps that
// file until the owner goes): nothing is left once both are done.
TEST_F(SourceFileTest, ScratchFolderRemovedWhileAFileIsOpen) {
  std::string path;
  {
    ScratchFolder scratch;
    path = scratch.path();
    ASSERT_TRUE(scratch.write_file("image.cue", "sheet"));
    ASSERT_TRUE(scratch.link_file("image.bin", host_real_path(utf8(file()))));
    auto held = SourceFile::open(host_path_in(path, "image.bin"));
    ASSERT_TRUE(held);
    scratch.remove();
    // Nobody holds this entry, so it must be gone at once; the folder itself is checked only after
    // the block, when the owner is gone too.
    EXPECT_FALSE(fs::exists(from_utf8(host_path_in(path, "image.cue"))));
    EXPECT_EQ(read(*held, 2352, 4), bytes_.substr(2352, 4)) << "the open file still reads";
    // The reader lets go before scratch's destructor runs, which then has to clear whatever the
    // early remove() could not.
    held.reset();
  }
  EXPECT_FALSE(fs::exists(from_utf8(path))) << path;
}

TEST_F(SourceFileTest, ScratchFolderInAGivenFolder) {
  {
    ScratchFolder scratch(utf8(folder()));
    ASSERT_FALSE(scratch.path().empty());
    // parent_path() gives the enclosing folder only if path() has no trailing separator.
    EXPECT_EQ(fs::canonical(from_utf8(scratch.path()).parent_path()), fs::canonical(folder()));
    ASSERT_TRUE(scratch.link_file("image.bin", utf8(file())));
    EXPECT_TRUE(SourceFile::open(host_path_in(scratch.path(), "image.bin")));
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder())) left.push_back(utf8(entry.path().filename()));
  // Comparing the whole listing catches both a leftover scratch entry and the loss of the original
  // file.
  EXPECT_EQ(left, std::vector<std::string>{utf8(file().filename())});
  // With a missing parent the constructor does not throw; the failure shows as false from the
  // write.
  EXPECT_FALSE(ScratchFolder(utf8(folder() / "missing")).write_file("x", "y"));
}

#ifdef _WIN32
TEST(Utf16, RoundTripsAndReplacesWhatIsNotUtf8) {
  const std::string japanese = "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.iso";
  EXPECT_EQ(wide_of(japanese), L"\u30C7\u30A3\u30B9\u30AF.iso");
  EXPECT_EQ(utf8_of(wide_of(japanese)), japanese);
  EXPECT_EQ(utf8_of(L"Donn\u00E9"
                    L"es"),
            "Donn\xC3\xA9"
            "es");
  EXPECT_EQ(wide_of(""), L"");
  // 0xFF never occurs in UTF-8, so it becomes one U+FFFD while its neighbours stay.
  EXPECT_EQ(wide_of("a\xFF"
                    "b"),
            L"a\uFFFD"
            L"b");
  EXPECT_EQ(utf8_of(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
}
#endif

}  // namespace
