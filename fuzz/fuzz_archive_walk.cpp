// The archive walk on arbitrary bytes, in memory. The first byte chooses how
// the batch hands the archive over: a folder-pass archive (all its bytes,
// group from its count) named I05.BIN or I10.BIN, or a fixed archive (cut at
// the default read limit) with group 2 or 1; its top bit encodes the
// pictures as PNG instead of BMP. The rest is the archive. Every picture
// handed over must be whole and encodable; every message the walk causes must
// be one of the codes it can meet.
#include <algorithm>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "bmp/bmp.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"
#include "png/png.h"

namespace {

struct Handover {
  const char* file;
  bool whole;
  std::optional<uint8_t> group;
};

const Handover kHandovers[] = {
    {"I05.BIN", true, std::nullopt},
    {"I10.BIN", true, std::nullopt},
    {"OPT.BIN", false, 2},
    {"STF.BIN", false, 1},
};

uint32_t u32_at(const fuzz::Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class CheckingSink : public PictureSink {
 public:
  explicit CheckingSink(bool png) : png_(png) {}
  int picture(const Picture& p) override {
    fuzz::require(p.name && chk_fname(p.name, 20) == 0, "picture named with an unusable name");
    fuzz::require(p.bpp == 8 || p.bpp == 4, "picture of an unknown depth");
    fuzz::require(p.width > 0 && p.height > 0, "empty picture");
    fuzz::require(p.pixels.size() == uint64_t{p.width} * p.height * p.bpp / 8, "pixels not the picture's size");
    fuzz::require(p.palette.colours == (p.bpp == 8 ? 256 : 16), "palette not of the picture's depth");
    // Encoding reads every pixel, so a view past the archive shows up here.
    if (png_) {
      expect_png(p);
    } else {
      expect_bmp(p);
    }
    return kOk;
  }
  int report(int code, const char* label) override {
    const bool known =
        code >= kReported || code == kNotSupported || code == kBadArgument || code == kNameTooLong || code == kNoMemory;
    fuzz::require(known, "walk reported a code it cannot meet");
    fuzz::require(code >= kReported || label, "walk reported an error without a label");
    return errormes(code, label);
  }

 private:
  // The encoded bytes are counted and only their head is kept: a copy of
  // every picture would cost more than the walk itself.
  struct Head {
    fuzz::Bytes bytes;
    uint64_t total = 0;
    WriteBytes writer() {
      return [this](std::span<const uint8_t> b) {
        const size_t keep = std::min<size_t>(b.size(), 64 - std::min<size_t>(64, bytes.size()));
        bytes.insert(bytes.end(), b.begin(), b.begin() + static_cast<long>(keep));
        total += b.size();
        return true;
      };
    }
  };

  static void expect_bmp(const Picture& p) {
    Head bmp;
    const int r =
        bmp_encode({p.palette.bgr0.data(), p.bpp == 8 ? 1024u : 64u}, p.pixels, p.width, p.height, p.bpp, bmp.writer());
    fuzz::require(r == 0 && bmp.bytes.size() >= 54 && u32_at(bmp.bytes, 2) == bmp.total, "picture not encodable");
  }
  static void expect_png(const Picture& p) {
    const std::vector<uint8_t> trns =
        p.palette.stored_alpha ? png_transparency({p.palette.alpha.data(), p.palette.colours}) : std::vector<uint8_t>{};
    fuzz::require(trns.size() <= p.palette.colours, "transparency longer than the palette");
    Head png;
    // Stored without compression: what is looked for here is a picture the
    // encoder cannot take, not a small file.
    const PngDeflate stored{0, PngFilter::None};
    const int r = png_encode_with({p.palette.bgr0.data(), p.bpp == 8 ? 1024u : 64u}, trns, p.pixels, p.width, p.height,
                                  p.bpp, stored, png.writer());
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    fuzz::require(
        r == 0 && png.bytes.size() > 8 && std::equal(std::begin(kSignature), std::end(kSignature), png.bytes.begin()),
        "picture not encodable as PNG");
  }

  bool png_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t mode = in.u8();
  const Handover& h = kHandovers[mode % std::size(kHandovers)];
  fuzz::Bytes archive = in.rest();
  if (!h.whole && archive.size() > kDefaultReadLimit) archive.resize(kDefaultReadLimit);

  std::string printed;
  CheckingSink sink((mode & 0x80) != 0);
  con_capture(&printed, false);
  const int r = walk_archive(archive, h.file, std::string("e:\\IMAGE\\") + h.file, h.group, sink);
  con_capture(nullptr, false);
  fuzz::require(r == 0 || r == -1, "walk answered a code other than 0 or -1");
  return 0;
}
