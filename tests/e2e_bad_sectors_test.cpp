// An image, and a CD dump of it, read through a view in which chosen sectors
// fail with EIO: a bad primary volume descriptor refuses the image with its
// reason, while a bad terminator behind a sound one costs nothing; a bad
// sector in a folder costs that folder's archives, and one in an archive's
// data only that archive's pictures.
#include <filesystem>
#include <string>

#include "fixture/archive_writer.h"
#include "fixture/cd_image.h"
#include "tests/support/batch_disc.h"
#include "tests/support/eio_mount.h"
#include "tests/support/iso_image.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Format;

namespace {

enum class Kind { Image, CdDump };

struct BadSector {
  const char* what;
  const char* record;  // the ISO 9660 name whose first block fails; empty: the block below
  std::vector<std::string> written, lost;
  const char* reason;   // on standard error, on a line that names the source; empty: no read error shows
  uint64_t block = 16;  // a volume descriptor's: the primary one, or 17 for the terminator behind it
};

class BadSectors : public testing::TestWithParam<std::tuple<BadSector, Kind>> {};

TEST_P(BadSectors, CostOnlyWhatTheyTouch) {
  const std::string unavailable = eio_fixture::unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "FUSE view unavailable: " << unavailable;
  const auto& [bad, kind] = GetParam();
  BatchDisc disc;
  disc.put("IMAGE/ILLUST/I05.BIN", fixture::build_archive({tile("A.X", Format::Pal32, 512, 1)}, 257));
  disc.put("IMAGE/ILLUST/I07.BIN", fixture::build_archive({tile("B.X", Format::Pal32, 512, 2)}, 257));
  disc.put("IMAGE/STF.BIN", fixture::build_archive({tile("S.X", Format::Pal32, 512, 3)}));
  const fs::path source = disc.room() / "source";
  fs::create_directories(source);
  const fs::path iso = source / "disc.iso";
  iso_fixture::write_image(disc.disc(), iso, iso_fixture::Names::Iso9660);
  iso_fixture::Image image(iso);
  const uint64_t block = *bad.record ? image.extent(image.record(bad.record)) : bad.block;
  if (!*bad.record) {  // the primary volume descriptor (type 1) or the terminator (255)
    ASSERT_EQ(image.bytes()[block * 2048], block == 16 ? 1 : 255) << "block " << block;
  }

  std::string name = "disc.iso", fault;
  if (kind == Kind::Image) {
    fault = name + ":" + std::to_string(block * 2048) + "-" + std::to_string(block * 2048 + 2048);
  } else {
    fixture::write_cd_image(iso.string(), (source / "disc.bin").string(), (source / "disc.cue").string(),
                            fixture::CdMode::Mode1);
    fs::remove(iso);
    fault = "disc.bin:" + std::to_string(block * 2352) + "-" + std::to_string(block * 2352 + 2352);
    name = "disc.cue";
  }
  const fs::path view = disc.room() / "view";
  RunResult r;
  const bool ran = eio_fixture::with_failing_view(source, view, {fault}, [&] {
    r = run_program(EXTRACTOR_PATH, {(view / name).string(), "-j", "4"}, "", {{"LC_ALL", "C.UTF-8"}},
                    disc.out().string());
  });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
  for (const std::string& picture : bad.written)
    EXPECT_NE(r.out.find("done > " + picture), std::string::npos) << bad.what << "\n" << r.out;
  for (const std::string& picture : bad.lost)
    EXPECT_EQ(r.out.find("done > " + picture), std::string::npos) << bad.what << "\n" << r.out;
  if (*bad.reason) {
    EXPECT_NE(r.err.find((view / name).string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(bad.reason), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << bad.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("volume descriptor"), std::string::npos) << bad.what << "\n" << r.err;
  }
  EXPECT_TRUE(disc.only_complete_pictures(r.out));
}

const BadSector kBadSectors[] = {
    {"volume_descriptor",
     "",
     {},
     {"A.bmp", "B.bmp", "S.bmp"},
     " cannot be read at its volume descriptor: Input/output error"},
    {"terminator", "", {"A.bmp", "B.bmp", "S.bmp"}, {}, "", 17},
    {"folder", "ILLUST", {"S.bmp"}, {"A.bmp", "B.bmp"}, "/IMAGE/ILLUST: Input/output error"},
    {"first_archive",
     "I05.BIN;1",
     {"B.bmp", "S.bmp"},
     {"A.bmp"},
     "/IMAGE/ILLUST/I05.BIN: cannot read all of it: 2048 bytes in 1 area failed twice"},
};

INSTANTIATE_TEST_SUITE_P(Sectors, BadSectors,
                         testing::Combine(testing::ValuesIn(kBadSectors), testing::Values(Kind::Image, Kind::CdDump)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) +
                                  (std::get<1>(info.param) == Kind::Image ? "_in_an_image" : "_in_a_cd_dump");
                         });

}  // namespace
