// The built program on drive letters mapped onto ISO 9660 images that
// xorriso wrote from fixture trees: the same standard output and the same
// BMPs, byte for byte, as on the tree itself, for each kind of image and for
// one larger than 4 GiB with archives past the 2 GiB and 4 GiB marks; and
// damaged images, which give the system's messages, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/cd_image.h"
#include "tests/support/batch_disc.h"
#include "tests/support/console_texts.h"
#include "tests/support/iso_image.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;
using iso_fixture::Names;

namespace {

// A head without its line end: users append a file name and "\n", as kMissingFixed and kNoDisc do.
const std::string kImageNotFound = kNotFound + "e:\\IMAGE\\";
// Stops after "in " because two tails follow it below: "dec_svr" in kReadFailed, and the archive's
// path with the picture's name in the row for the cut image.
const std::string kReadFailedHead = "Error!  ファイルの読み込みに失敗しました。in ";
const std::string kReadFailed = kReadFailedHead + "dec_svr\n";
// These three files are not among those DamagedImage puts on its disc, so their lines also appear
// where the damage spares the folder IMAGE. STF.BIN is left out because that test does write it.
const std::string kMissingFixed =
    kImageNotFound + "OPT.BIN\n" + kImageNotFound + "PB.BIN\n" + kImageNotFound + "T00.BIN\n";

// A BatchDisc whose drive e: is mapped onto an image of its tree instead.
class ImageDisc : public BatchDisc {
 public:
  fs::path image() const { return room() / "disc.iso"; }
  void write_image(Names names) const { iso_fixture::write_image(disc(), image(), names); }
  // The old link has to go first, since create_symlink fails on a path that exists. fs::remove
  // takes away the link itself, not what it points to, and accepts a missing one.
  void map_e(const fs::path& target) const {
    const fs::path link = room() / "prefix" / "dosdevices" / "e:";
    fs::remove(link);
    fs::create_symlink(target, link);
  }
  // Runs the batch with e: mapped onto target; the pictures land in `kept`.
  RunResult run_kept(const fs::path& target, const fs::path& kept) const {
    map_e(target);
    // Emptied so that pictures of an earlier run cannot pass for this one's.
    fs::remove_all(out());
    fs::create_directories(out());
    RunResult r = run("e\n");
    EXPECT_TRUE(only_complete_pictures(r.out));
    // This moves the output folder away, so out() is gone until the next call creates it again.
    // `kept` must be absent or an empty folder, or the rename throws.
    fs::rename(out(), kept);
    return r;
  }
};

// Keyed by bare file name, so that folders at different paths can be compared. Each entry is read
// as a file.
std::map<std::string, Bytes> pictures_in(const fs::path& folder) {
  std::map<std::string, Bytes> found;
  for (const auto& e : fs::directory_iterator(folder)) found[e.path().filename().string()] = BatchDisc::read(e.path());
  return found;
}

// The run on the image (by default the ISO image) printed and wrote exactly
// what the run on the tree did.
void expect_same_runs(const ImageDisc& disc, const fs::path& image_path = {}) {
  // Both runs use drive e:, so paths in their messages agree. The two folder names are fixed, and
  // a second call on the same disc would try to rename onto a filled folder.
  const RunResult tree = disc.run_kept(disc.disc(), disc.room() / "from-tree");
  const RunResult image = disc.run_kept(image_path.empty() ? disc.image() : image_path, disc.room() / "from-image");
  EXPECT_EQ(image.out, tree.out);
  EXPECT_EQ(image.status, tree.status);
  EXPECT_EQ(image.err, "");
  const auto want = pictures_in(disc.room() / "from-tree"), got = pictures_in(disc.room() / "from-image");
  // Without a lower bound, two runs that both wrote nothing would count as equal.
  EXPECT_GT(want.size(), 10u);
  ASSERT_EQ(got.size(), want.size());
  // With the sizes already equal, finding each wanted name also rules out extra pictures. count()
  // comes before at(), which throws on a missing name, and EXPECT_TRUE prints the name instead of
  // the pictures' bytes.
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got.count(name) && got.at(name) == bytes) << name;
}

void write_demo_tree(const ImageDisc& disc) {
  const RunResult made = run_program(DEMO_DISC_PATH, {disc.disc().string()}, "", {}, disc.room().string());
  ASSERT_EQ(made.status, 0) << made.err;
}

class EveryKindOfImage : public ::testing::TestWithParam<Names> {};

TEST_P(EveryKindOfImage, GivesTheRunOfItsTree) {
  ImageDisc disc;
  write_demo_tree(disc);
  disc.write_image(GetParam());
  expect_same_runs(disc);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindOfImage,
                         ::testing::Values(Names::Iso9660, Names::RockRidge, Names::Joliet, Names::RockRidgeAndJoliet),
                         [](const auto& info) { return iso_fixture::test_name(iso_fixture::label(info.param)); });

struct CdDump {
  const char* label;
  fixture::CdMode mode;
  bool with_sheet;  // the cue sheet, else the raw image alone
};

// GoogleTest finds this overload by the argument's type and shows the label in place of the
// struct's raw bytes.
void PrintTo(const CdDump& d, std::ostream* os) { *os << d.label; }

class EveryKindOfCdDump : public ::testing::TestWithParam<CdDump> {};

TEST_P(EveryKindOfCdDump, GivesTheRunOfItsTree) {
  ImageDisc disc;
  write_demo_tree(disc);
  disc.write_image(Names::RockRidge);
  const fs::path bin = disc.room() / "disc.bin", cue = disc.room() / "disc.cue";
  fixture::write_cd_image(disc.image().string(), bin.string(), cue.string(), GetParam().mode);
  // With the sheet, e: points at the cue file; without it, at the raw image, so the run is given
  // no path to a description of the sectors.
  expect_same_runs(disc, GetParam().with_sheet ? cue : bin);
}

// The labels hold spaces, which GoogleTest does not allow in test names, so test_name converts
// them.
INSTANTIATE_TEST_SUITE_P(Dumps, EveryKindOfCdDump,
                         ::testing::Values(CdDump{"Mode 1 with its sheet", fixture::CdMode::Mode1, true},
                                           CdDump{"Mode 2 Form 1 with its sheet", fixture::CdMode::Mode2Form1, true},
                                           CdDump{"Mode 1 alone", fixture::CdMode::Mode1, false},
                                           CdDump{"Mode 2 Form 1 alone", fixture::CdMode::Mode2Form1, false}),
                         [](const auto& info) { return iso_fixture::test_name(info.param.label); });

// A dual-layer disc: the archives' data moved to blocks past 2 GiB, across
// the 4 GiB mark and past it, their old places zeroed, the image made sparse
// to 2,300,000 blocks (4.4 GiB).
TEST(LargeImage, ArchivesPastTwoAndFourGiBReadAsOnTheTree) {
  ImageDisc disc;
  write_demo_tree(disc);
  disc.write_image(Names::Iso9660);
  // Widened before multiplying: 2,300,000 blocks of 2048 bytes are 4,710,400,000 bytes, more than
  // 32 bits can hold.
  constexpr uint32_t kBlocks = 2'300'000;
  constexpr uint64_t kBytes = uint64_t{kBlocks} * iso_fixture::kBlock;
  if (!iso_fixture::sparse_files_work(disc.room())) {
    const auto space = fs::space(disc.room());
    // Without sparse files the image takes its full size on disk, so that much must be free, plus
    // 256 MiB for everything else the test writes.
    if (space.available < kBytes + (uint64_t{256} << 20))
      GTEST_SKIP() << "the file system of " << disc.room() << " keeps no sparse files and has "
                   << (space.available >> 20) << " MiB free; the image needs " << (kBytes >> 20) << " MiB";
  }

  iso_fixture::Image image(disc.image());
  // New first blocks. At 2048 bytes a block, 1,100,000 is byte 2,252,800,000, just past 2 GiB;
  // block 2^21 is the 4 GiB mark, and 50 blocks earlier is 102,400 bytes before it; 2,200,000 is
  // byte 4,505,600,000.
  const std::map<std::string, uint32_t> moves = {
      {"I05.BIN;1", 1'100'000}, {"I2101.BIN;1", (uint32_t{1} << 21) - 50}, {"STF.BIN;1", 2'200'000}};
  std::map<uint32_t, Bytes> placed;
  for (const auto& [name, block] : moves) {
    const size_t record = image.record(name);
    const auto from = image.bytes().begin() + size_t{image.extent(record)} * iso_fixture::kBlock;
    placed[block].assign(from, from + image.size(record));
    // Zeroed after the copy is taken, so a reader that still went to the old place would get zeros
    // and the pictures would differ.
    std::fill(from, from + image.size(record), 0);
    image.set_extent(record, block);
  }
  // Raised so that the moved archives lie inside the size the volume declares.
  image.set_volume_blocks(kBlocks);
  // Saved at its original length. The moved archives go straight into the file below, so the 4.4
  // GiB are never held in memory.
  image.save(disc.image());
  {
    // in together with out opens the file without truncating it. The inner scope closes the
    // stream, and so flushes it, before the file is resized and read.
    std::fstream f(disc.image(), std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [block, bytes] : placed) {
      f.seekp(static_cast<std::streamoff>(uint64_t{block} * iso_fixture::kBlock));
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // Extends the file past the last archive; the added part reads as zeros.
  fs::resize_file(disc.image(), kBytes);
  ASSERT_GT(fs::file_size(disc.image()), uint64_t{4} << 30);
  expect_same_runs(disc);
}

// One picture of three 4-bit tiles, named stem0.bmp.
Bytes three_tiles(const std::string& stem) {
  std::vector<fixture::Entry> entries;
  // The stem "TEN" gives the tiles TEN0_00.T, TEN0_01.T and TEN0_02.T, which the program joins
  // into TEN0.bmp.
  for (int i = 0; i < 3; ++i) entries.push_back(tile(stem + "0_0" + std::to_string(i) + ".T", Format::Nibble, 256));
  return fixture::build_archive(entries, 256 + 3);
}

// What each damage leaves of the batch on a disc with a picture in each
// folder pass and in STF.BIN.
const std::string kPass1 = "done > TEN0.bmp\nSuccess > I10.BIN\n\n";
const std::string kPass2 = "done > NINETEEN0.bmp\nSuccess > I1901.BIN\n\n";
const std::string kPass3 = "done > TWENTY0.bmp\nSuccess > I2001.BIN\n\n";
const std::string kPass4 = "done > TWENTYONE0.bmp\nSuccess > I2101.BIN\n\n";
const std::string kFixed = kMissingFixed + "done > STAFF.bmp\n";
// One kNoFile for each of the four folder passes, then a not-found line for each of the four fixed
// files, STF.BIN last.
const std::string kNoDisc = kNoFile + kNoFile + kNoFile + kNoFile + kMissingFixed + kImageNotFound + "STF.BIN\n";

// One row of the table: `apply` changes the image in memory after it was written with `names`,
// which decides what records there are to damage. In the rows below, status is 255 where at least
// one folder pass prints kNoFile; archives that fail to read leave it 0.
struct Damage {
  const char* label;
  Names names;
  std::function<void(iso_fixture::Image&)> apply;
  std::string expected;  // after the banner
  int status;
};

// Counts whole blocks, so adding 100 to the result gives an extent beyond the end of the image.
uint32_t blocks_of(iso_fixture::Image& image) {
  return static_cast<uint32_t>(image.bytes().size() / iso_fixture::kBlock);
}

// The SL entry of ILLUST\LINK: "SL", its length, version 1, flags 0, then
// one component (flags 0, length 7) "I10.BIN".
size_t link_entry(iso_fixture::Image& image) {
  // The length 11 is passed because the text holds zero bytes, at the first of which the
  // constructor would otherwise stop. The entry's own length, at offset 2, is not compared.
  const std::string body("\x01\0\0\x07I10.BIN", 11);
  const auto& b = image.bytes();
  for (size_t at = 0; at + 3 + body.size() <= b.size(); ++at)
    if (b[at] == 'S' && b[at + 1] == 'L' && std::equal(body.begin(), body.end(), b.begin() + at + 3)) return at;
  // Throwing keeps a row from running on an image that was not damaged.
  throw std::runtime_error("no SL entry for LINK");
}

// The name of I10.BIN in the Joliet tree (UCS-2, big-endian).
size_t joliet_name(iso_fixture::Image& image) {
  std::string ucs2;
  // Puts a zero byte before each character, so "I10.BIN" becomes 14 bytes. Appending the literal
  // "\0" would add nothing.
  for (const char c : std::string("I10.BIN")) ucs2 += std::string(1, '\0') + c;
  const auto& b = image.bytes();
  const auto at = std::search(b.begin(), b.end(), ucs2.begin(), ucs2.end());
  if (at == b.end()) throw std::runtime_error("no Joliet name for I10.BIN");
  // The offset of the name's first high byte. In a directory record the name's length is the byte
  // just before it, which the odd-length row lowers by one, from 14 to 13 if the name has no
  // version suffix.
  return static_cast<size_t>(at - b.begin());
}

// Copies the target's extent and size, so that opening the folder lists the target's entries. With
// ILLUST pointed at the root, no pass finds its archives, while STF.BIN, reached through IMAGE, is
// still read.
void point_folder_at(iso_fixture::Image& image, const std::string& folder, size_t target_record) {
  const size_t r = image.record(folder);
  image.set_extent(r, image.extent(target_record));
  image.set_size(r, image.size(target_record));
}

// Rows run from damage to one archive, which costs that archive alone, through damage to one
// folder, which costs its pass, to damage that makes all of ILLUST or the whole disc unreadable.
// The expected texts are built from the constants above, which must stay defined before this
// table.
const Damage kDamages[] = {
    {"archive record past the end", Names::Iso9660,
     [](iso_fixture::Image& i) { i.set_extent(i.record("I1901.BIN;1"), blocks_of(i) + 100); },
     kPass1 + kReadFailed + "Failure > I1901.BIN\n\n" + kPass3 + kPass4 + kFixed, 0},
    {"image cut inside the last archive", Names::Iso9660,
     [](iso_fixture::Image& i) {
       // The cut drops everything after it, so another archive lying behind STF.BIN would be lost
       // too and the expected text would be wrong.
       const size_t staff = i.record("STF.BIN;1");
       for (const char* other : {"I10.BIN;1", "I1901.BIN;1", "I2001.BIN;1", "I2101.BIN;1"})
         if (i.extent(i.record(other)) > i.extent(staff)) throw std::runtime_error("STF.BIN is not the last archive");
       // Keeps 10 blocks and 5 bytes of STF.BIN, 20,485 bytes, so the file also ends inside a
       // block.
       i.bytes().resize(size_t{i.extent(staff) + 10} * iso_fixture::kBlock + 5);
     },
     // The picture whose bytes were cut off is lost and named; nothing else is.
     kPass1 + kPass2 + kPass3 + kPass4 + kMissingFixed + kReadFailedHead + "e:\\IMAGE\\STF.BIN (STAFF.bmp)\n", 0},
    {"folder record past the end", Names::Iso9660,
     [](iso_fixture::Image& i) { i.set_extent(i.record("I20"), blocks_of(i) + 100); },
     kPass1 + kPass2 + kNoFile + kPass4 + kFixed, 255},
    {"folder size of 4 GiB", Names::Iso9660, [](iso_fixture::Image& i) { i.set_size(i.record("I19"), 0xFFFFFFFF); },
     kPass1 + kNoFile + kPass3 + kPass4 + kFixed, 255},
    {"loop from ILLUST to the root", Names::Iso9660,
     [](iso_fixture::Image& i) { point_folder_at(i, "ILLUST", iso_fixture::kRootRecord); },
     kNoFile + kNoFile + kNoFile + kNoFile + kFixed, 255},
    {"loop from I21 to ILLUST", Names::RockRidge,
     [](iso_fixture::Image& i) { point_folder_at(i, "I21", i.record("ILLUST")); },
     kPass1 + kPass2 + kPass3 + kNoFile + kFixed, 255},
    {"name longer than its record", Names::Iso9660,
     [](iso_fixture::Image& i) { i.bytes()[i.record("I10.BIN;1") + 32] = 200; },
     kNoFile + kNoFile + kNoFile + kNoFile + kFixed, 255},
    {"Rock Ridge link component of 254 bytes", Names::RockRidge,
     [](iso_fixture::Image& i) { i.bytes()[link_entry(i) + 6] = 254; }, kNoFile + kNoFile + kNoFile + kNoFile + kFixed,
     255},
    {"Rock Ridge link that starts empty", Names::RockRidge,
     [](iso_fixture::Image& i) {
       // Components "" and "I10.B" in the place of "I10.BIN".
       const std::string body("\0\0\0\x05I10.B", 9);
       // Starts at offset 5, behind "SL", length, version and flags. The empty component takes 2
       // bytes and "I10.B" takes 2 + 5, together the 9 bytes of the old component, so the entry's
       // length stays right.
       std::copy(body.begin(), body.end(), i.bytes().begin() + link_entry(i) + 5);
     },
     kNoFile + kNoFile + kNoFile + kNoFile + kFixed, 255},
    // libcdio cannot convert these from UCS-2 and loses its buffer.
    {"Joliet name of odd length", Names::Joliet, [](iso_fixture::Image& i) { --i.bytes()[joliet_name(i) - 1]; },
     kNoFile + kNoFile + kNoFile + kNoFile + kFixed, 255},
    {"Joliet name with a surrogate", Names::Joliet, [](iso_fixture::Image& i) { i.bytes()[joliet_name(i)] = 0xD8; },
     kNoFile + kNoFile + kNoFile + kNoFile + kFixed, 255},
    {"volume descriptors without their terminator", Names::Iso9660,
     [](iso_fixture::Image& i) { i.bytes()[17 * iso_fixture::kBlock + 1] = 'X'; }, kNoDisc, 255},
    {"image cut before its folders", Names::Iso9660,
     [](iso_fixture::Image& i) { i.bytes().resize(18 * iso_fixture::kBlock); }, kNoDisc, 255},
    {"text in place of an image", Names::Iso9660,
     [](iso_fixture::Image& i) {
       const std::string text = "this is not a disc image\n";
       // Leaves 25 bytes, less than a single block.
       i.bytes().assign(text.begin(), text.end());
     },
     kNoDisc, 255},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

class DamagedImage : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, GivesTheSystemsMessagesAndGoesOn) {
  const Damage& damage = GetParam();
  ImageDisc disc;
  disc.put("IMAGE/ILLUST/I10.BIN", three_tiles("TEN"));
  disc.put("IMAGE/ILLUST/I19/I1901.BIN", three_tiles("NINETEEN"));
  disc.put("IMAGE/ILLUST/I20/I2001.BIN", three_tiles("TWENTY"));
  disc.put("IMAGE/ILLUST/I21/I2101.BIN", three_tiles("TWENTYONE"));
  disc.put("IMAGE/STF.BIN", fixture::build_archive({tile("STAFF.TM2", Format::Pal32, 512)}));
  // Gives the image the SL entry that link_entry looks for. The I21 loop row has the link as well
  // and still expects I10.BIN once, so LINK adds no output of its own.
  if (damage.names == Names::RockRidge) fs::create_symlink("I10.BIN", disc.disc() / "IMAGE/ILLUST/LINK");
  disc.write_image(damage.names);
  iso_fixture::Image image(disc.image());
  damage.apply(image);
  // Saved over the same file, which must happen before the run reads it through e:.
  image.save(disc.image());

  disc.map_e(disc.image());
  const RunResult r = disc.run("e\n");
  // The whole output is compared, so an extra, missing or reordered line fails as well.
  EXPECT_EQ(r.out, kBanner + damage.expected);
  EXPECT_EQ(r.status, damage.status);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(disc.only_complete_pictures(r.out));
}

// Labels must stay distinct after test_name, because GoogleTest rejects duplicate test names.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return iso_fixture::test_name(info.param.label); });

}  // namespace

namespace {

// The demo disc's I19 folder moved to the end of the image and its size set
// to `bytes`: its records in the first block, zeros after them (which
// readers skip as the end of each block's records), the image sparse to the
// folder's end.
void grow_i19(const ImageDisc& disc, uint32_t bytes) {
  iso_fixture::Image image(disc.image());
  const size_t record = image.record("I19");
  const uint32_t from = image.extent(record), to = static_cast<uint32_t>(image.bytes().size() / iso_fixture::kBlock);
  const Bytes folder(image.bytes().begin() + size_t{from} * iso_fixture::kBlock,
                     image.bytes().begin() + size_t{from + 1} * iso_fixture::kBlock);
  image.bytes().insert(image.bytes().end(), folder.begin(), folder.end());
  for (const size_t r : {record, size_t{to} * iso_fixture::kBlock}) {  // its record in ILLUST, and its "."
    image.set_extent(r, to);
    image.set_size(r, bytes);
  }
  const uint32_t blocks = to + (bytes + iso_fixture::kBlock - 1) / iso_fixture::kBlock;
  image.set_volume_blocks(blocks);
  image.save(disc.image());
  fs::resize_file(disc.image(), uint64_t{blocks} * iso_fixture::kBlock);
}

// A folder of many archives (80,000 take some 9 MiB of records) reads as on
// the tree; one past what a folder may take is named with its size, and its
// archives count as failed, not as missing.
TEST(LargeFolder, ReadsUpToItsBoundAndPastItIsNamed) {
  ImageDisc disc;
  write_demo_tree(disc);
  disc.write_image(Names::Iso9660);
  grow_i19(disc, 12u << 20);
  expect_same_runs(disc);

  disc.write_image(Names::Iso9660);
  grow_i19(disc, 300u << 20);
  fs::create_directories(disc.out());
  const RunResult r = disc.run_args({disc.image().string(), "--list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the folder " + disc.image().string() +
                       "/IMAGE/ILLUST/I19: its records take 314572800 bytes, more than the 256 MiB a folder may take"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; 2 archives failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("found no archive"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no archive matches"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("holds none"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("list > DEMO05.bmp"), std::string::npos) << r.out;
}

}  // namespace
