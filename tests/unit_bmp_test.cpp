/*
 * Calls bmp_out with small made-up pictures and checks its return code, its console line and the
 * bytes it leaves on disc. The tests name the picture by a relative path, so an OutputDir must
 * exist before the call and outlive the reads that follow. One parameterised test rebuilds the
 * expected header, palette and rows by hand. The others cover refused input (-501), failed writing
 * (-602), and old files or links already under the picture's name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/load.h"
#include "fixture/archive_writer.h"
#include "output/output.h"
#include "tests/support/guard_pages.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that end right against an inaccessible page: reading one byte past
// them faults.
struct FencedBytes : Fenced {
  explicit FencedBytes(const Bytes& content) : Fenced(content.size(), true) { assign(content); }
};

using fixture::random_bytes;

// A file that can't be opened gives an empty result, not an error, so a missing picture shows up
// as a wrong size. Binary mode keeps Windows from translating line ends.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Little-endian: the loop starts at the highest byte, so 36 04 00 00 (hex) gives 0x436 = 1078.
// at() throws past the end of a short file.
uint32_t field(const Bytes& f, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | f.at(at + i);
  return v;
}

bool dir_empty(const fs::path& dir) { return fs::is_empty(dir); }

// An output folder of its own as the current directory, and the console
// captured, for one call of the writer.
struct OutputDir {
  // Order matters: cwd is initialised from dir, and destruction runs in reverse, so dir outlives
  // both the working directory change and the capture.
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  ConsoleCapture console;
};

// The stride and palette size are stated by hand, not computed, so they check the writer's own
// arithmetic.
struct Picture {
  uint32_t width, height;
  uint16_t bpp;
  uint32_t stride;         // bytes per row in the file
  uint32_t palette_bytes;  // as written
};
std::ostream& operator<<(std::ostream& os, const Picture& p) {
  return os << p.width << " x " << p.height << " at " << p.bpp;
}

class BmpLayout : public ::testing::TestWithParam<Picture> {};

TEST_P(BmpLayout, HeaderPaletteAndRowsBottomUp) {
  const Picture& p = GetParam();
  // Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits, (20 + 7) / 8 = 3. Widening to size_t
  // first keeps the product out of 32 bits.
  const size_t row = (size_t{p.width} * p.bpp + 7) / 8;  // rows packed tight in memory
  const Bytes image = random_bytes(row * p.height, p.width + p.bpp);
  const Bytes palette = random_bytes(p.palette_bytes, p.height);
  FencedBytes pixels(image);
  FencedBytes pal(palette);  // exactly the entries of the bit depth

  OutputDir out;
  ASSERT_EQ(bmp_out("", "pic.bmp", p.palette_bytes ? pal.span() : std::span<uint8_t>(), pixels.span(), p.width,
                    p.height, p.bpp),
            0);
  EXPECT_EQ(out.console.text(), "done > pic.bmp\n");

  const Bytes f = read_file("pic.bmp");
  const uint32_t offset = 54 + p.palette_bytes, image_bytes = p.stride * p.height;
  // Must stop the test on a mismatch, as the iterator arithmetic below relies on this size. For
  // 640 x 480 at 8 bits it is 1078 + 307200 = 308278.
  ASSERT_EQ(f.size(), size_t{offset} + image_bytes);
  // The entries cover bytes 0 to 53 without a gap: the 14-byte file header, then the 40-byte info
  // header. A positive height is what marks the rows as bottom-up.
  const struct {
    size_t at;
    int width;
    uint32_t value;
  } fields[] = {
      {0, 1, 'B'},
      {1, 1, 'M'},
      {2, 4, offset + image_bytes},
      {6, 2, 0},
      {8, 2, 0},
      {10, 4, offset},
      {14, 4, 40},
      {18, 4, p.width},
      {22, 4, p.height},
      {26, 2, 1},
      {28, 2, p.bpp},
      {30, 4, 0},
      {34, 4, image_bytes},
      {38, 4, 0},
      {42, 4, 0},
      {46, 4, 0},
      {50, 4, 0},
  };
  for (const auto& fd : fields) EXPECT_EQ(field(f, fd.at, fd.width), fd.value) << "header byte " << fd.at;

  EXPECT_EQ(Bytes(f.begin() + 54, f.begin() + offset), palette);
  // For 5 x 3 at 4 bits, file row 0 is compared with memory row 2, which starts at byte 6; file
  // rows advance by 4 bytes, memory rows by 3.
  for (uint32_t k = 0; k < p.height; ++k) {
    const auto file_row = f.begin() + offset + size_t{k} * p.stride;
    const auto mem_row = image.begin() + (p.height - 1 - k) * row;  // last row first
    ASSERT_EQ(Bytes(file_row, file_row + row), Bytes(mem_row, mem_row + row)) << "file row " << k;
    ASSERT_EQ(Bytes(file_row + row, file_row + p.stride), Bytes(p.stride - row, 0)) << "padding of file row " << k;
  }
}

// Rows are filled up to a multiple of 4 bytes, and a palette takes 4 bytes per entry: 1024, 64 or
// 8 bytes for 8, 4 or 1 bits, none for 24.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpLayout,
                         ::testing::Values(Picture{640, 480, 8, 640, 1024}, Picture{1024, 768, 4, 512, 64},
                                           Picture{3, 1, 24, 12, 0},  // 72 bits: 9 bytes and 3 of fill
                                           Picture{8, 1, 1, 4, 8},
                                           Picture{514, 514, 8, 516, 1024},  // 2 bytes of fill per row
                                           Picture{5, 3, 4, 4, 64},          // 20 bits: 3 bytes in memory
                                           Picture{33, 2, 1, 8, 8}, Picture{7, 2, 24, 24, 0}));

TEST(BmpOut, RefusedPicturesCreateNoFile) {
  struct Case {
    uint32_t width, height;
    uint16_t bpp;
    bool palette, pixels;
    const char* why;
  };
  // In 32 bits, 65536 x 65537 wraps to 65536, which would seem to fit the pixel buffer. 4 x
  // 0x3FFFFFFF is 0xFFFFFFFC and still fits, but adding the 1078 bytes of header and palette
  // passes the limit.
  const Case cases[] = {
      {640, 480, 16, true, true, "16 bits"},
      {640, 480, 32, true, true, "32 bits"},
      {640, 480, 2, true, true, "2 bits"},
      {640, 480, 0, true, true, "0 bits"},
      {640, 480, 8, false, true, "no palette, 8 bits"},
      {640, 480, 4, false, true, "no palette, 4 bits"},
      {8, 1, 1, false, true, "no palette, 1 bit"},
      {3, 1, 24, true, false, "no pixels, 24 bits"},
      {640, 480, 8, true, false, "no pixels, 8 bits"},
      {0, 480, 8, true, true, "width 0"},
      {640, 0, 8, true, true, "height 0"},
      {65536, 65536, 8, true, true, "width x height is 0 in 32 bits"},
      {65536, 65537, 8, true, true, "image bytes past 32 bits"},
      {4, 0x3FFFFFFF, 8, true, true, "image bytes fit, file size does not"},
      {0x80000000u, 1, 1, true, true, "width past the signed field"},
  };
  const Bytes palette(1024, 0x11), pixels(640 * 480 * 3, 0x22);
  const std::span<const uint8_t> none;
  for (const Case& c : cases) {
    OutputDir out;
    EXPECT_EQ(bmp_out("", "pic.bmp", c.palette ? palette : none, c.pixels ? pixels : none, c.width, c.height, c.bpp),
              -501)
        << c.why;
    EXPECT_TRUE(dir_empty(out.dir.path())) << c.why;
    EXPECT_EQ(out.console.text(), "") << c.why;
  }
}

// The picture itself is valid, so only the folder can cause the failure; the last check shows that
// the writer doesn't create it.
TEST(BmpOut, UncreatableFileGives602) {
  const Bytes palette(1024, 0), pixels(640 * 480, 0);
  OutputDir out;
  EXPECT_EQ(bmp_out("no-such-folder", "pic.bmp", palette, pixels, 640, 480, 8), -602);
  EXPECT_EQ(out.console.text(), "");
  EXPECT_TRUE(dir_empty(out.dir.path()));
}

// A picture larger than the process may write fails part way, as on a full
// disc: -602, nothing announced, and an old file of that name is kept whole.
TEST(BmpOut, FailedWriteGives602AndKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file size limit (setrlimit)";
#else
  const Bytes palette(1024, 0x33), pixels(640 * 480, 0x44);
  OutputDir out;
  { std::ofstream("pic.bmp", std::ios::binary) << "old picture"; }
  {
    // The whole file would be 308278 bytes, so the header and palette fit under the limit and the
    // rows don't.
    const FileSizeLimit limit(100000);
    EXPECT_EQ(bmp_out("", "pic.bmp", palette, pixels, 640, 480, 8), -602);
  }
  EXPECT_EQ(out.console.text(), "");
  EXPECT_EQ(read_file("pic.bmp"), Bytes({'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
  // One entry means that no partial file is left beside the old picture.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.dir.path()), fs::directory_iterator()), 1);
#endif
}

// A link named like the picture is replaced by the picture; what it points
// to, inside or outside the folder, is never written.
TEST(BmpOut, LinksNamedLikeThePictureAreReplacedNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
  const Bytes palette(8, 0x55), pixels(1, 0x66);
  OutputDir out;
  const TempDir elsewhere;
  const fs::path target = elsewhere.path() / "target";
  { std::ofstream(target, std::ios::binary) << "keep"; }
  // The second link dangles: a writer that followed it would create "missing".
  for (const fs::path& to : {target, elsewhere.path() / "missing"}) {
    // Does nothing in the first round; in the second it clears the picture just written, since
    // create_symlink fails on an existing name.
    fs::remove("pic.bmp");
    fs::create_symlink(to, "pic.bmp");
    out.console.clear();
    ASSERT_EQ(bmp_out("", "pic.bmp", palette, pixels, 8, 1, 1), 0) << to;
    EXPECT_EQ(out.console.text(), "done > pic.bmp\n");
    EXPECT_FALSE(fs::is_symlink("pic.bmp"));
    EXPECT_EQ(read_file("pic.bmp").size(), 66u);
  }
  EXPECT_EQ(read_file(target.string()), Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "missing"));
#endif
}

// The old file is longer than the new one's 54 + 8 + 4 = 66 bytes, so a leftover tail would show
// in the size. Byte 62 is the first pixel byte, right after the palette.
TEST(BmpOut, ReplacesAnExistingFile) {
  const Bytes palette(8, 0x55), pixels(1, 0x66);
  OutputDir out;
  {
    std::ofstream old("pic.bmp", std::ios::binary);
    old << std::string(5000, 'x');
  }
  ASSERT_EQ(bmp_out("", "pic.bmp", palette, pixels, 8, 1, 1), 0);
  const Bytes f = read_file("pic.bmp");
  ASSERT_EQ(f.size(), 66u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[62], 0x66);
}

}  // namespace
