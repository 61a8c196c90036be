// The image data deflated in pieces on threads and joined into one zlib
// stream: whatever blocks libdeflate ends its pieces with (stored, fixed or
// dynamic codes, one block or many), the joined stream inflates to the data.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <vector>

#include "png/png_image.h"

namespace {

std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t size) {
  std::vector<uint8_t> out(size);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  const auto r = libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), out.size(), &got);
  libdeflate_free_decompressor(d);
  EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
  out.resize(got);
  return out;
}

TEST(PngPieces, JoinedStreamInflatesToTheData) {
  std::mt19937 random(7);
  struct Case {
    const char* what;
    size_t size;
    bool noise;  // incompressible: libdeflate stores it
  };
  const Case cases[] = {
      {"a few bytes a piece: fixed codes", 17, false},
      {"smooth rows: dynamic codes", 300000, false},
      {"noise: stored blocks", 200000, true},
      {"long enough for several blocks a piece", 3000000, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.size);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = c.noise ? uint8_t(random()) : uint8_t(i / 97 + (i % 13) * (i % 5));
    for (const int level : {1, 6, 10, 12}) {
      for (const size_t pieces : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level) + ", " + std::to_string(pieces) +
                     " pieces");
        const auto stream = png_zlib_in_pieces(data, level, pieces);
        ASSERT_TRUE(stream);
        EXPECT_EQ(inflated(*stream, data.size() + 1), data);
      }
    }
  }
}

}  // namespace
#endif
