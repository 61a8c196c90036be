// The way back: where each picture's bytes lie in its archive, and a decoded
// picture file turned back into those bytes (palette indices, the mosaic and
// crop undone, swizzled tiles, and with a new palette its stored entries).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "picture/picture.h"
#include "pixel/quantise.h"

// A picture as the walk made it, kept beyond the walk.
struct ExtractedPicture {
  std::string name;  // "ABC.bmp"
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  uint16_t bpp = 0;
  Palette palette;
  PictureOrigin origin;
};

// Collects every picture of one walk and the first failure it reports.
class PictureCollector : public PictureSink {
 public:
  int picture(const Picture& picture) override;
  int report(int code, const char* label) override;
  std::vector<ExtractedPicture>& pictures() { return pictures_; }
  // The first error the walk reported ("-202 from E:\IMAGE\OPT.BIN"); empty when none.
  const std::string& failure() const { return failure_; }

 private:
  std::vector<ExtractedPicture> pictures_;
  std::string failure_;
};

// Where one tile's stored palette and swizzled pixels lie in the archive.
struct TilePlace {
  uint64_t palette_at;
  uint64_t pixels_at;
};

// The bytes of a picture's tiles in the archive: every tile of its group in
// order (tiles past columns × rows are dropped by the picture), each with the
// group's palette length and tile bytes.
struct PicturePlace {
  std::vector<TilePlace> tiles;
  uint32_t palette_bytes = 0;
  uint64_t tile_bytes = 0;
  uint32_t used_tiles = 0;  // columns × rows
};
PicturePlace place_picture(const PictureOrigin& origin);

// How a picture of other colours than its palette's is mapped.
enum class PaletteChoice { Keep, New };

// The colour error of a picture mapped onto a palette: over its pixels, of
// the distance between each pixel's colour and the colour it was given
// (0 to 255 per channel; alpha counts where the palette stores it).
struct ColourError {
  uint64_t pixels = 0;  // pixels whose colour is not in the palette
  double largest = 0, mean = 0;
};

struct PutBackResult {
  enum class Verdict { Unchanged, Changed, Refused } verdict = Verdict::Unchanged;
  std::string reason;           // of a refusal
  uint64_t pixels_changed = 0;  // whose index differs from the stored one
  uint32_t palette_entries_changed = 0;
  std::optional<ColourError> error;  // when a pixel's colour is not in the palette it got
};

// A picture as the walk hands it over, or as kept: what the file is compared with.
struct PictureView {
  std::span<const uint8_t> pixels;
  uint32_t width, height;
  uint16_t bpp;
  const Palette& palette;
};
inline PictureView view_of(const ExtractedPicture& p) { return {p.pixels, p.width, p.height, p.bpp, p.palette}; }

// True when the file shows what the extractor wrote for the picture: its
// sides, and at every pixel the colour of the stored index (alpha compared
// where the palette stores it and the file carries any). Such a picture
// changes nothing.
bool shows_the_same(const PictureView& picture, const DecodedPicture& file);

// Puts the decoded file into the picture's bytes of archive (the archive's
// bytes as read, at the picture's offsets). Nothing of archive changes
// unless the verdict is Changed; then only the picture's tiles and, with a
// new palette, the palettes of its tiles that stored the first tile's.
PutBackResult put_back(const ExtractedPicture& picture, const DecodedPicture& file, PaletteChoice choice,
                       std::span<uint8_t> archive);

// One pixel per byte of a decoded picture's indices (4-bit pictures
// unpacked), or nothing for an RGBA picture.
std::vector<uint8_t> unpacked_indices(const DecodedPicture& file);
