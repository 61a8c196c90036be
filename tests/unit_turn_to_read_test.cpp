// A worker waits for the device's turn before it reads an archive, and only
// when the read would reach the device: an archive whose pages the system
// holds in memory (a folder's file or an image's, just read) is read at
// once; the same archive through a FUSE view that caches nothing waits for
// the turn, once. Linux only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "tests/support/counting_sink.h"
#include "tests/support/drive_paths.h"
#include "tests/support/eio_mount.h"
#include "tests/support/iso_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;

namespace {

// A turn that counts how often it is waited for and given back.
struct CountingTurn : DeviceTurn {
  void wait() override { ++waits; }
  void done() override { ++dones; }
  int waits = 0, dones = 0;
};

// Runs A.BIN of the drive at source as a worker does; the times the turn
// was waited for. The turn is given back once whatever happens.
int waits_for_turn(const fs::path& source, uint32_t read_limit) {
  const auto drive = open_source(source.string());
  EXPECT_TRUE(drive);
  if (!drive) return -1;
  ArchiveBuffer buffer;
  CountingTurn turn;
  CountingSink sink;
  EXPECT_EQ(dec_svr(archive_at(drive.get(), "e:\\A.BIN", "A.BIN", read_limit, std::nullopt), sink, buffer, &turn), kOk);
  EXPECT_EQ(sink.pictures, 2);
  EXPECT_EQ(turn.dones, 1);
  return turn.waits;
}

// Reads the file once, so that its pages are in the page cache.
void read_through(const fs::path& file) { (void)iso_fixture::Image(file); }

class TurnToRead : public testing::Test {
 protected:
  TurnToRead() {
    fs::create_directories(tmp_.path() / "tree");
    const fixture::Bytes archive = fixture::build_archive(
        {tile("A.X", fixture::Format::Pal32, 512, 1), tile("B.X", fixture::Format::Pal32, 512, 2)});
    limit_ = static_cast<uint32_t>(archive.size());
    fixture::write_file((tmp_.path() / "tree" / "A.BIN").string(), archive);
  }
  TempDir tmp_;
  uint32_t limit_ = 0;
};

TEST_F(TurnToRead, AFolderFileInMemoryIsReadWithoutTheTurn) {
  read_through(tmp_.path() / "tree" / "A.BIN");
  EXPECT_EQ(waits_for_turn(tmp_.path() / "tree", limit_), 0);
}

TEST_F(TurnToRead, AnImageFileInMemoryIsReadWithoutTheTurn) {
  const fs::path image = tmp_.path() / "disc.iso";
  iso_fixture::write_image(tmp_.path() / "tree", image, iso_fixture::Names::RockRidge);
  read_through(image);
  EXPECT_EQ(waits_for_turn(image, limit_), 0);
}

TEST_F(TurnToRead, AFileThatReachesTheDeviceWaitsForTheTurnOnce) {
  const std::string reason = eio_fixture::unavailable();
  if (!reason.empty()) GTEST_SKIP() << "FUSE view unavailable: " << reason;
  read_through(tmp_.path() / "tree" / "A.BIN");
  const bool ran = eio_fixture::with_failing_view(tmp_.path() / "tree", tmp_.path() / "mnt", {},
                                                  [&] { EXPECT_EQ(waits_for_turn(tmp_.path() / "mnt", limit_), 1); });
  if (!ran) GTEST_SKIP() << "the FUSE view did not mount here";
}

// A file whose directory record claims far more than the image holds, as a
// damaged image's does: a read that runs past the image fails. The image
// ends with the archive's last sector.
class ClaimingFile : public DiscFile {
 public:
  explicit ClaimingFile(const fixture::Bytes& bytes) : bytes_(bytes) {}
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    const uint64_t end = offset + std::min<uint64_t>(out.size(), kClaimed - std::min(offset, kClaimed));
    if (end > bytes_.size()) return -1;
    std::copy(bytes_.begin() + static_cast<long>(offset), bytes_.begin() + static_cast<long>(end), out.begin());
    return static_cast<int64_t>(end - offset);
  }
  uint64_t size() const override { return kClaimed; }
  static constexpr uint64_t kClaimed = 0x7FFFF800;

 private:
  const fixture::Bytes& bytes_;
};

class ClaimingDrive : public Drive {
 public:
  explicit ClaimingDrive(fixture::Bytes bytes) : bytes_(std::move(bytes)) {
    bytes_.resize((bytes_.size() + 2047) / 2048 * 2048);
  }
  bool find(const DiscPath&, std::string_view, std::vector<DirMatch>&) const override { return false; }
  std::unique_ptr<DiscFile> open(const DiscPath&) const override { return std::make_unique<ClaimingFile>(bytes_); }

 private:
  fixture::Bytes bytes_;
};

// What is read ahead in one go, in the turn or in long requests, past the
// image's end is never recorded unreadable: the pictures and the notes are
// those of a walk over the archive in memory.
TEST(TurnToReadAhead, AClaimedSizePastTheImageCostsNoNote) {
  const ClaimingDrive drive(fixture::build_archive(
      {tile("A.X", fixture::Format::Pal32, 512, 1), tile("B.X", fixture::Format::Pal32, 512, 2)}));
  const ArchiveRef ref = archive_at(&drive, "e:\\A.BIN", "A.BIN", ClaimingFile::kClaimed, std::nullopt);
  ArchiveBuffer buffer;
  for (const bool with_turn : {false, true}) {
    CountingSink sink;
    CountingTurn turn;
    EXPECT_EQ(dec_svr(ref, sink, buffer, with_turn ? &turn : nullptr), kOk) << with_turn;
    EXPECT_EQ(turn.waits, with_turn ? 1 : 0);
    EXPECT_EQ(sink.pictures, 2) << with_turn;
    EXPECT_EQ(sink.notes, "") << with_turn;
  }
}

}  // namespace
#endif
