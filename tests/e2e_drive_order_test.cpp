// A disc in a drive with one head: however many workers walk the archives,
// the drive is asked for one read at a time, and each archive is read whole
// before the next, in the order of the disc for an image (which knows where
// its files lie) and in the order of its paths for a folder (as the view
// lays them out); one thread reading ahead follows the batch's order.
// Served by the drive view (tests/support/drive_fs.py), which logs every
// read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/drive_mount.h"
#include "tests/support/iso_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;

namespace {

// The batch's archives in its order, and the order they take on the image:
// scrambled against the batch by xorriso's sort weights (heavier first).
const std::vector<std::string> kBatchOrder = {"IMAGE/ILLUST/I00.BIN",
                                              "IMAGE/ILLUST/I01.BIN",
                                              "IMAGE/ILLUST/I02.BIN",
                                              "IMAGE/ILLUST/I03.BIN",
                                              "IMAGE/ILLUST/I04.BIN",
                                              "IMAGE/ILLUST/I05.BIN",
                                              "IMAGE/ILLUST/I19/I1900.BIN",
                                              "IMAGE/ILLUST/I19/I1901.BIN",
                                              "IMAGE/OPT.BIN",
                                              "IMAGE/PB.BIN",
                                              "IMAGE/T00.BIN",
                                              "IMAGE/STF.BIN"};
// On the folder by paths: STF.BIN before T00.BIN.
const std::vector<std::string> kPathOrder = {"IMAGE/ILLUST/I00.BIN",
                                             "IMAGE/ILLUST/I01.BIN",
                                             "IMAGE/ILLUST/I02.BIN",
                                             "IMAGE/ILLUST/I03.BIN",
                                             "IMAGE/ILLUST/I04.BIN",
                                             "IMAGE/ILLUST/I05.BIN",
                                             "IMAGE/ILLUST/I19/I1900.BIN",
                                             "IMAGE/ILLUST/I19/I1901.BIN",
                                             "IMAGE/OPT.BIN",
                                             "IMAGE/PB.BIN",
                                             "IMAGE/STF.BIN",
                                             "IMAGE/T00.BIN"};
const std::vector<std::string> kImageOrder = {"IMAGE/STF.BIN",        "IMAGE/ILLUST/I03.BIN",
                                              "IMAGE/OPT.BIN",        "IMAGE/ILLUST/I19/I1901.BIN",
                                              "IMAGE/ILLUST/I00.BIN", "IMAGE/T00.BIN",
                                              "IMAGE/ILLUST/I05.BIN", "IMAGE/ILLUST/I01.BIN",
                                              "IMAGE/PB.BIN",         "IMAGE/ILLUST/I19/I1900.BIN",
                                              "IMAGE/ILLUST/I04.BIN", "IMAGE/ILLUST/I02.BIN"};

// The archive of the batch that a read begins in, or "" for anything else
// on the image (its own records, the pad).
struct Extent {
  uint64_t begin, end;
  std::string archive;
};

std::string archive_at(const std::vector<Extent>& extents, const drive_fixture::Read& read) {
  for (const Extent& e : extents)
    if (read.begin >= e.begin && read.begin < e.end) return e.archive;
  return "";
}

class DriveOrder : public testing::TestWithParam<std::tuple<bool, std::string>> {
 protected:
  void SetUp() override {
    const std::string reason = eio_fixture::unavailable();
    if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
    uint8_t seed = 1;
    for (const std::string& archive : kBatchOrder) {
      const fs::path p = tree() / archive;
      fs::create_directories(p.parent_path());
      fixture::write_file(p.string(), fixture::build_archive({tile("A.X", fixture::Format::Pal32, 512, seed++),
                                                              tile("B.X", fixture::Format::Pal32, 512, seed++)}));
    }
    // On the image a file of no archive lies first, where the reads of the
    // image's own records that run past them end.
    fixture::write_file((tree() / "IMAGE" / "PAD.DAT").string(), fixture::Bytes(1 << 20));
    if (image()) write_image();
  }

  bool image() const { return std::get<0>(GetParam()); }
  fs::path tree() const { return tmp_.path() / "tree"; }
  fs::path served() const { return image() ? tmp_.path() / "image" : tree(); }

  void write_image() {
    fs::create_directories(served());
    std::vector<std::string> args = {
        "-report_about", "SORRY",         "-padding", "0", "-outdev", "stdio:" + (served() / "disc.iso").string(),
        "-map",          tree().string(), "/"};
    args.insert(args.end(), {"-find", "/IMAGE/PAD.DAT", "-exec", "sort_weight", "200", "--"});
    for (size_t i = 0; i < kImageOrder.size(); ++i)
      args.insert(args.end(), {"-find", "/" + kImageOrder[i], "-exec", "sort_weight", std::to_string(100 - i), "--"});
    const RunResult r = run_program(XORRISO_PATH, args, "", {}, tmp_.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    iso_fixture::Image disc(served() / "disc.iso");
    for (const std::string& archive : kBatchOrder) {
      const size_t record = disc.record(fs::path(archive).filename().string() + ";1");
      const uint64_t begin = uint64_t{disc.extent(record)} * iso_fixture::kBlock;
      extents_.push_back({begin, begin + disc.size(record), archive});
    }
  }

  // The archives in the order the drive was asked for them, each once for
  // every run of reads that fell in it; and whether any read came while
  // another was in the view.
  std::vector<std::string> archives_read(const std::vector<drive_fixture::Read>& reads, bool& overlapped) const {
    std::vector<std::string> order;
    overlapped = false;
    for (const drive_fixture::Read& r : reads) {
      overlapped = overlapped || r.others != 0;
      const std::string archive = image()                      ? archive_at(extents_, r)
                                  : r.path == "/IMAGE/PAD.DAT" ? ""
                                                               : r.path.substr(1);
      if (!archive.empty() && (order.empty() || order.back() != archive)) order.push_back(archive);
    }
    return order;
  }

  TempDir tmp_;
  std::vector<Extent> extents_;
};

TEST_P(DriveOrder, OneReadAtATimeAndEachArchiveWholeInDiscOrder) {
  const fs::path mount = tmp_.path() / "mnt", log = tmp_.path() / "reads.log", out = tmp_.path() / "out";
  const std::string jobs = std::get<1>(GetParam());
  // A read costs a little, so that reads asked for at once meet in the view.
  const bool ran = drive_fixture::with_drive_view(served(), mount, log, {"--seek-ms", "2", "--mb-per-s", "50"}, [&] {
    const fs::path source = image() ? mount / "disc.iso" : mount;
    const RunResult r = run_program(EXTRACTOR_PATH, {source.string(), "-j", jobs, "-o", out.string()}, "", {}, ".");
    EXPECT_NE(r.out.find("done > A."), std::string::npos) << r.out << r.err;
  });
  if (!ran) GTEST_SKIP() << "the drive view did not mount here";
  bool overlapped = false;
  const std::vector<std::string> order = archives_read(drive_fixture::read_log(log), overlapped);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(order, image() ? kImageOrder : jobs == "1" ? kBatchOrder : kPathOrder);
}

// The workers may take any archive of the batch, so on the image they
// follow the disc all the way. On one thread the worker reading ahead stays
// next to the walk, and the two never ask the drive at once.
INSTANTIATE_TEST_SUITE_P(Sources, DriveOrder,
                         testing::Values(std::tuple(true, std::string("8")), std::tuple(false, std::string("1")),
                                         std::tuple(false, std::string("2")), std::tuple(false, std::string("8"))),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "image_j" : "folder_j") +
                                  std::get<1>(info.param);
                         });

}  // namespace
