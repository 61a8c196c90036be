// The host layer on a drive that is an ISO 9660 image: the names it shows for
// each kind of image, the same resolution and search as on a folder drive,
// and files read at offsets from the image. Linux only: there the
// system mounts an image and gives it a letter of its own.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "fixture/cd_image.h"
#include "tests/support/drive_paths.h"
#include "tests/support/iso_image.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using iso_fixture::Names;

namespace {

std::string pattern_bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 2048 + seed);
  return s;
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The whole file in pieces, or nullopt at a read error.
std::optional<std::string> read_all(DiscFile& f) {
  std::string s;
  uint8_t chunk[1000];  // not a multiple of the image's 2048-byte blocks
  for (int64_t n; (n = f.read_at(s.size(), chunk)) != 0;) {
    if (n < 0) return std::nullopt;
    s.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
  }
  return s;
}

// Short contents as they are, long ones by their size and a checksum.
std::string digest(const std::string& bytes) {
  if (bytes.size() <= 16) return bytes;
  uint32_t sum = 0;
  for (const char c : bytes) sum = sum * 31 + static_cast<uint8_t>(c);
  return std::to_string(bytes.size()) + " bytes, sum " + std::to_string(sum);
}

std::unique_ptr<DiscFile> open_e(const std::string& path) { return open_at(open_letter('e').get(), path); }

std::vector<std::pair<std::string, uint32_t>> found(const std::string& pattern, const Drive* drive) {
  std::vector<DirMatch> matches;
  std::vector<std::pair<std::string, uint32_t>> out;
  if (find_at(drive, pattern, matches))
    for (const auto& m : matches) out.emplace_back(m.name, m.size);
  return out;
}

// A search on drive e: resolved for it alone, so that it sees the image as
// the test has just written it.
std::vector<std::pair<std::string, uint32_t>> found(const std::string& pattern) {
  return found(pattern, open_letter('e').get());
}

// A tree in tree/ and drive e: mapped onto the image of it in disc.iso, or
// onto the tree itself.
class ImageDrive : public ::testing::Test {
 protected:
  ImageDrive() : prefix_env_("WINEPREFIX", (tmp_.path() / "prefix").string()) {
    fs::create_directories(tmp_.path() / "prefix" / "dosdevices");
  }
  fs::path tree() const { return tmp_.path() / "tree"; }
  fs::path image() const { return tmp_.path() / "disc.iso"; }
  void map_e(const fs::path& target) {
    const fs::path link = tmp_.path() / "prefix" / "dosdevices" / "e:";
    fs::remove(link);
    fs::create_symlink(target, link);
  }
  void map_image(Names names) {
    iso_fixture::write_image(tree(), image(), names);
    map_e(image());
  }

  TempDir tmp_;
  ScopedEnv prefix_env_;
};

struct NamesCase {
  Names names;
  std::vector<std::pair<std::string, uint32_t>> illust;  // search of IMAGE\ILLUST\*
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << iso_fixture::label(c.names); }

class ImageNames : public ImageDrive, public ::testing::WithParamInterface<NamesCase> {};

// ISO 9660 names lose their version and the dot of a name without an
// extension; Rock Ridge and Joliet names keep the tree's case.
TEST_P(ImageNames, SearchShowsTheNamesOfTheImage) {
  put(tree() / "IMAGE/ILLUST/I05.BIN", pattern_bytes(5, 1));
  put(tree() / "IMAGE/ILLUST/i07.bin", pattern_bytes(7000, 2));
  put(tree() / "IMAGE/ILLUST/Readme", pattern_bytes(6, 3));
  put(tree() / "IMAGE/ILLUST/I:1.BIN", pattern_bytes(3, 4));  // ':' is no Joliet character
  fs::create_directories(tree() / "IMAGE/ILLUST/I19");
  map_image(GetParam().names);
  EXPECT_EQ(found("e:\\IMAGE\\ILLUST\\*"), GetParam().illust);
  EXPECT_EQ(found("e:\\image\\illust\\I??.BIN").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageNames,
    ::testing::Values(
        NamesCase{Names::Iso9660, {{"I05.BIN", 5}, {"I07.BIN", 7000}, {"I19", 0}, {"I_1.BIN", 3}, {"README", 6}}},
        NamesCase{Names::RockRidge, {{"I05.BIN", 5}, {"i07.bin", 7000}, {"I19", 0}, {"I:1.BIN", 3}, {"Readme", 6}}},
        NamesCase{Names::Joliet, {{"I05.BIN", 5}, {"i07.bin", 7000}, {"I19", 0}, {"I_1.BIN", 3}, {"Readme", 6}}},
        // Rock Ridge's names win over Joliet's.
        NamesCase{Names::RockRidgeAndJoliet,
                  {{"I05.BIN", 5}, {"i07.bin", 7000}, {"I19", 0}, {"I:1.BIN", 3}, {"Readme", 6}}}),
    [](const auto& info) { return iso_fixture::test_name(iso_fixture::label(info.param.names)); });

// The same tree as a folder drive, as a Rock Ridge image (which keeps every
// host name) and as the raw CD images of that image answers every search and
// open alike.
TEST_F(ImageDrive, ResolvesAndSearchesAsTheFolderDrive) {
  put(tree() / "IMAGE/BIG.BIN", pattern_bytes(5 * 2048 + 77, 9));  // across raw sectors
  put(tree() / "image/X.BIN", "10");
  put(tree() / "image/x.bin", "20");
  put(tree() / "image/x.Bin", "30");
  put(tree() / "IMAGE/ILLUST/i07.bin", "7");
  put(tree() / "IMAGE/ILLUST/I05.BIN", "5");
  put(tree() / "IMAGE/ILLUST/I_1.BIN", "1");
  put(tree() / "IMAGE/ILLUST/Ia1.BIN", "2");
  put(tree() / "IMAGE/ILLUST/I123.BIN", "9");
  fs::create_directories(tree() / "IMAGE/ILLUST/I99.BIN");
  put(tree() / "IMAGE/ILLUST/i19/I1901.BIN", "19");

  const std::vector<std::string> patterns = {"e:\\IMAGE\\ILLUST\\I??.BIN",
                                             "e:\\image\\illust\\*",
                                             "e:\\image\\*.bin",
                                             "e:\\Image\\Illust\\I19\\I????.BIN",
                                             "e:\\IMAGE\\ILLUST\\I20\\*",
                                             "e:\\IMAGE\\..\\IMAGE\\*",
                                             "e:\\*"};
  const std::vector<std::string> files = {"e:\\image\\x.Bin",
                                          "e:\\image\\x.BIN",
                                          "e:\\image\\X.bin",
                                          "e:\\IMAGE\\ILLUST\\I99.BIN",
                                          "e:\\IMAGE\\ILLUST\\I98.BIN",
                                          "e:\\image\\illust\\I19\\i1901.bin",
                                          "e:\\IMAGE\\\\ILLUST\\I05.BIN",
                                          "e:\\IMAGE\\.\\ILLUST\\I05.BIN",
                                          "e:\\IMAGE/ILLUST/I05.BIN",
                                          "e:\\IMAGE\\BIG.BIN",
                                          "e:\\"};
  // One drive value for every lookup, as in a run: an image's folders are
  // then read once and answered from its cache.
  auto observe = [&] {
    const auto drive = open_letter('e');
    std::vector<std::string> seen;
    for (const auto& p : patterns) {
      seen.push_back("find " + p);
      for (const auto& [name, size] : found(p, drive.get())) seen.push_back("  " + name + " " + std::to_string(size));
    }
    for (const auto& f : files) {
      const auto h = open_at(drive.get(), f);
      const auto bytes = h ? read_all(*h) : std::nullopt;
      seen.push_back("open " + f + (!h ? " refused" : !bytes ? " read error" : " -> " + digest(*bytes)));
    }
    return seen;
  };
  map_e(tree());
  const auto on_folder = observe();
  map_image(Names::RockRidge);
  EXPECT_EQ(observe(), on_folder);
  EXPECT_NE(std::find(on_folder.begin(), on_folder.end(), "open e:\\image\\x.BIN -> 10"), on_folder.end());

  for (const auto mode : {fixture::CdMode::Mode1, fixture::CdMode::Mode2Form1}) {
    const std::string stem = (tmp_.path() / (mode == fixture::CdMode::Mode1 ? "mode1" : "mode2")).string();
    fixture::write_cd_image(image().string(), stem + ".bin", stem + ".cue", mode);
    map_e(stem + ".cue");
    EXPECT_EQ(observe(), on_folder) << stem << ".cue";
    fs::remove(stem + ".cue");
    map_e(stem + ".bin");
    EXPECT_EQ(observe(), on_folder) << stem << ".bin without its sheet";
  }
}

TEST_F(ImageDrive, ReadsAtOffsetsLikeAFile) {
  const std::string big = pattern_bytes(5 * 2048 + 77, 4);
  put(tree() / "IMAGE/OPT.BIN", big);
  put(tree() / "IMAGE/EMPTY.BIN", "");
  map_image(Names::Iso9660);

  const auto f = open_e("e:\\IMAGE\\OPT.BIN");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), big.size());
  EXPECT_EQ(read_all(*f), big);

  // Reads that start inside a block and cross into the next ones.
  for (uint64_t at : {0UL, 1UL, 2047UL, 2048UL, 4095UL, 10000UL, big.size() - 10, big.size() - 1}) {
    uint8_t got[3000];
    const int64_t n = f->read_at(at, got);
    ASSERT_GE(n, 0) << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), static_cast<size_t>(n)), big.substr(at, sizeof got))
        << at;
  }
  uint8_t byte;
  EXPECT_EQ(f->read_at(100000, std::span(&byte, 1)), 0);

  const auto empty = open_e("e:\\IMAGE\\EMPTY.BIN");
  ASSERT_TRUE(empty);
  EXPECT_EQ(read_all(*empty), "");
}

TEST_F(ImageDrive, DataBeyondTheImageIsAReadError) {
  put(tree() / "IMAGE/OPT.BIN", pattern_bytes(3 * 2048, 5));
  map_image(Names::Iso9660);
  iso_fixture::Image image(this->image());
  const size_t record = image.record("OPT.BIN;1");
  const uint32_t blocks = static_cast<uint32_t>(image.bytes().size() / iso_fixture::kBlock);
  // The file's last block lies past the end of the image.
  image.set_extent(record, blocks - 2);
  image.save(this->image());

  EXPECT_EQ(found("e:\\IMAGE\\OPT.BIN"), (std::vector<std::pair<std::string, uint32_t>>{{"OPT.BIN", 3 * 2048}}));
  const auto f = open_e("e:\\IMAGE\\OPT.BIN");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f), std::nullopt);
  // The blocks inside the image still read.
  uint8_t first[2048];
  EXPECT_EQ(f->read_at(0, first), 2048);
}

// libcdio finds a folder by its stored name or that name in lower case
// without its version, first record first. A folder it would find in place
// of the one resolved is refused rather than listed under the wrong name.
TEST_F(ImageDrive, FolderThatLibcdioWouldTakeForAnotherIsRefused) {
  put(tree() / "IMAGE/ILLUST/I1999/WRONG.BIN", "w");
  put(tree() / "IMAGE/ILLUST/I20/RIGHT.BIN", "r");
  map_image(Names::Iso9660);
  iso_fixture::Image image(this->image());
  const size_t first = image.record("I1999"), second = image.record("I20");
  ASSERT_LT(first, second);
  // Stored names "I20;1" (shown I20, found by libcdio also as "i20") and "i20".
  std::copy_n("I20;1", 5, image.bytes().begin() + first + 33);
  std::copy_n("i20", 3, image.bytes().begin() + second + 33);
  image.save(this->image());

  using Found = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(found("e:\\IMAGE\\ILLUST\\*"), (Found{{"I20", 0}, {"i20", 0}}));
  EXPECT_EQ(found("e:\\IMAGE\\ILLUST\\I20\\*"), (Found{{"WRONG.BIN", 1}}));
  EXPECT_EQ(found("e:\\IMAGE\\ILLUST\\i20\\*"), Found{});
  EXPECT_FALSE(open_e("e:\\IMAGE\\ILLUST\\i20\\WRONG.BIN"));
}

// A drive mapped onto a file that holds no sound ISO 9660 image holds
// nothing.
TEST_F(ImageDrive, FileWithoutAnImageHoldsNothing) {
  put(tree() / "IMAGE/OPT.BIN", "1");
  map_image(Names::Iso9660);
  ASSERT_EQ(found("e:\\IMAGE\\*").size(), 1u);
  const fixture::Bytes sound = iso_fixture::Image(image()).bytes();

  auto holds_nothing = [&](const char* what) {
    EXPECT_TRUE(found("e:\\IMAGE\\*").empty()) << what;
    EXPECT_TRUE(found("e:\\*").empty()) << what;
    EXPECT_FALSE(open_e("e:\\IMAGE\\OPT.BIN")) << what;
  };
  put(image(), "not an image at all");
  holds_nothing("text");
  put(image(), std::string(64 * 2048, '\0'));
  holds_nothing("zeros");

  // The volume descriptor set without its terminator (block 17).
  fixture::Bytes bytes = sound;
  ASSERT_EQ(bytes[17 * 2048], 255);
  bytes[17 * 2048 + 1] = 'X';
  fixture::write_file(image().string(), bytes);
  holds_nothing("no terminator");

  // Cut after the descriptors: the root folder is past the end.
  bytes = sound;
  bytes.resize(18 * 2048);
  fixture::write_file(image().string(), bytes);
  holds_nothing("cut short");
}

}  // namespace
#endif
