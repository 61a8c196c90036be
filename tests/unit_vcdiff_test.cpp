// VCDIFF deltas from an image to its patched copy: the integers and the
// checksum the format takes, and (on Linux) deltas of files of several
// windows decoded by Debian's xdelta3, the independent decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disc/image_delta.h"
#include "disc/vcdiff.h"
#include "host/host.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include "tests/support/run_program.h"
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct IntegerCase {
  uint64_t value;
  Bytes encoded;
};

TEST(Vcdiff, IntegersAreBase128MostSignificantFirst) {
  const IntegerCase cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {123456789, {0xBA, 0xEF, 0x9A, 0x15}},  // the example of RFC 3284
      {uint64_t{1} << 32, {0x90, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const IntegerCase& c : cases) {
    Bytes out;
    vcdiff::append_integer(c.value, out);
    EXPECT_EQ(out, c.encoded) << c.value;
  }
}

TEST(Vcdiff, Adler32OfKnownTextsAndOfLongRunsOfHighBytes) {
  const std::string wikipedia = "Wikipedia";
  EXPECT_EQ(vcdiff::adler32({reinterpret_cast<const uint8_t*>(wikipedia.data()), wikipedia.size()}), 0x11E60398u);
  EXPECT_EQ(vcdiff::adler32({}), 1u);
  // Past the run at which the sums must be reduced: zlib's value.
  const Bytes ff(100000, 0xFF);
  EXPECT_EQ(vcdiff::adler32(ff), 0x149A302Cu);
}

#ifndef _WIN32

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Edit {
  uint64_t at;
  Bytes bytes;
};

struct DeltaCase {
  const char* name;
  std::vector<Edit> edits;
};

// Writes the delta of source with the edits, or fails the test; streamed,
// each window as soon as the edits (in the order of their offsets) have
// passed it, and a write into a window written is refused.
uint64_t write_delta(const fs::path& source, const std::vector<Edit>& edits, const fs::path& delta_path,
                     bool streamed = false) {
  std::string why;
  auto delta = ImageDelta::open(source.string(), why);
  EXPECT_TRUE(delta) << why;
  if (!delta) return 0;
  auto out = host_create_output(delta_path.parent_path().string(), delta_path.filename().string(), why);
  EXPECT_TRUE(out) << why;
  if (!out) return 0;
  for (const Edit& e : edits) {
    if (streamed) {
      EXPECT_TRUE(delta->write_until(*out, e.at)) << delta->failure();
    }
    EXPECT_TRUE(delta->write_at(e.at, e.bytes)) << delta->failure();
  }
  if (streamed && !edits.empty() && edits.back().at >= vcdiff::kWindow) {
    EXPECT_FALSE(delta->write_at(vcdiff::kWindow - 1, {{0}}));
    EXPECT_EQ(delta->failure(), "the bytes lie in a window already written");
  }
  uint64_t written = 0;
  EXPECT_TRUE(delta->write_to(*out, written)) << delta->failure() << out->failure();
  EXPECT_TRUE(out->commit()) << out->failure();
  return written;
}

// A file of three windows, the last one short; each edit set decoded by
// xdelta3 gives the file with the edits, and the delta holds little more
// than the changed bytes.
TEST(VcdiffThroughXdelta3, DecodesToTheEditedFile) {
  const uint64_t window = vcdiff::kWindow;
  const std::vector<DeltaCase> cases = {
      {"nothing changed", {}},
      {"first and last bytes", {{0, {0xAB}}, {2 * window + 1233, {0xCD}}}},
      {"across a window's end", {{window - 3, Bytes(4000, 0x11)}}},
      {"changes a few bytes apart and a write of the bytes already there",
       {{5000, {1, 2, 3}}, {5010, {4}}, {5100, {5, 6}}, {window + 77, {}}}},
  };
  const TempDir room;
  Bytes source(2 * window + 1234);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const fs::path source_path = room.path() / "source.img";
  write_file(source_path, source);
  for (DeltaCase c : cases) {
    Bytes expected = source;
    for (Edit& e : c.edits) {
      if (e.bytes.empty())
        e.bytes.assign(source.begin() + static_cast<std::ptrdiff_t>(e.at),
                       source.begin() + static_cast<std::ptrdiff_t>(e.at + 9));
      std::copy(e.bytes.begin(), e.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(e.at));
    }
    size_t changed = 0;
    for (size_t i = 0; i < source.size(); ++i) changed += source[i] != expected[i];
    const fs::path delta = room.path() / "delta.vcdiff", out = room.path() / "out.img";
    fs::remove(out);
    const uint64_t written = write_delta(source_path, c.edits, delta);
    EXPECT_EQ(written, fs::file_size(delta)) << c.name;
    EXPECT_LT(written, changed + 150) << c.name;
    const RunResult r = run_program(XDELTA3_PATH, {"-d", "-s", source_path.string(), delta.string(), out.string()}, "",
                                    {}, room.path().string());
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(read_file(out) == expected) << c.name;
    const fs::path streamed = room.path() / "streamed.vcdiff";
    EXPECT_EQ(write_delta(source_path, c.edits, streamed, true), written) << c.name;
    EXPECT_TRUE(read_file(streamed) == read_file(delta)) << c.name << ": streamed, the delta differs";
  }
}

// Applied to a file that differs from its source in bytes it copies, the
// delta is refused by the checksum of the window that differs.
TEST(VcdiffThroughXdelta3, AnotherSourceFailsTheWindowChecksum) {
  const TempDir room;
  Bytes source(vcdiff::kWindow + 5000, 0x5A);
  const fs::path source_path = room.path() / "source.img", other = room.path() / "other.img";
  write_file(source_path, source);
  source[vcdiff::kWindow + 10] ^= 1;
  write_file(other, source);
  write_delta(source_path, {{100, {1, 2, 3}}}, room.path() / "delta.vcdiff");
  const RunResult r = run_program(
      XDELTA3_PATH,
      {"-d", "-s", other.string(), (room.path() / "delta.vcdiff").string(), (room.path() / "out.img").string()}, "", {},
      room.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("target window checksum mismatch"), std::string::npos) << r.err;
}

#endif

}  // namespace
