// Discs whose directories claim archives far larger than what their walk
// uses: a folder of sparse archives listed at 6 GiB - 4 KiB, and an ISO image
// whose records claim 0x7FFFF800 bytes each. Under an address-space limit far
// below what the claims would take, one worker and eight write every picture
// and print the same.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/iso_image.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Format;

namespace {

constexpr int kArchives = 8;

std::string archive_name(int i) { return "I0" + std::to_string(i) + ".BIN"; }

// A run of the program under the address-space limit (none under the
// sanitizers, which reserve far more address space than any such limit).
RunResult run_limited(const BatchDisc& disc, const std::string& source, const std::string& jobs) {
  fs::remove_all(disc.out());
  fs::create_directories(disc.out());
  std::vector<std::string> args{source, "-j", jobs};
  std::string program = EXTRACTOR_PATH;
  if (!std::getenv("ASAN_OPTIONS") && !std::getenv("TSAN_OPTIONS")) {
    args.insert(args.begin(), {"--as=1000000000", EXTRACTOR_PATH});
    program = "/usr/bin/prlimit";
  }
  return run_program(program, args, "", {{"LC_ALL", "C.UTF-8"}}, disc.out().string());
}

void expect_every_picture(const BatchDisc& disc, const std::string& source) {
  const RunResult one = run_limited(disc, source, "1");
  for (int i = 0; i < kArchives; ++i)
    EXPECT_NE(one.out.find("done > A" + std::to_string(i) + ".bmp"), std::string::npos) << one.out << one.err;
  EXPECT_TRUE(disc.only_complete_pictures(one.out));
  const RunResult eight = run_limited(disc, source, "8");
  EXPECT_EQ(eight.out, one.out);
  EXPECT_EQ(eight.status, one.status);
  EXPECT_TRUE(disc.only_complete_pictures(eight.out));
}

TEST(ClaimedSizes, SparseArchivesTakeWhatTheirWalkUses) {
  BatchDisc disc;
  if (!iso_fixture::sparse_files_work(disc.room())) GTEST_SKIP() << "no sparse files here";
  for (int i = 0; i < kArchives; ++i) {
    const fs::path archive = disc.disc() / "IMAGE" / "ILLUST" / archive_name(i);
    disc.put("IMAGE/ILLUST/" + archive_name(i),
             fixture::build_archive({tile("A" + std::to_string(i) + ".X", Format::Pal32, 512, uint8_t(i))}));
    fs::resize_file(archive, (uintmax_t{6} << 30) - 4096);
  }
  expect_every_picture(disc, disc.disc().string());
}

TEST(ClaimedSizes, ImageRecordsClaimingTwoGigabytesTakeWhatTheWalkUses) {
  BatchDisc disc;
  for (int i = 0; i < kArchives; ++i)
    disc.put("IMAGE/ILLUST/" + archive_name(i),
             fixture::build_archive({tile("A" + std::to_string(i) + ".X", Format::Pal32, 512, uint8_t(i))}));
  const fs::path image = disc.room() / "claims.iso";
  iso_fixture::write_image(disc.disc(), image, iso_fixture::Names::Iso9660);
  iso_fixture::Image bytes(image);
  for (int i = 0; i < kArchives; ++i) bytes.set_size(bytes.record(archive_name(i) + ";1"), 0x7FFFF800);
  bytes.save(image);
  expect_every_picture(disc, image.string());
}

}  // namespace
