// One zlib stream made of raw deflate streams compressed on their own, so
// that the slow levels of one large picture run on several threads.
// libdeflate has no flush: each piece it makes ends in a final block. The
// pieces are joined the way a sync flush joins them: in every piece but the
// last, the final block's BFINAL bit is cleared and an empty stored block
// (three header bits, zeros to the byte, then 00 00 FF FF) follows its
// end-of-block code, so that the next piece starts on a byte. Where those
// bits are is found by walking the piece's blocks and codes.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <new>
#include <system_error>
#include <thread>

#include "png/png_image.h"

namespace {

using Bytes = std::optional<std::vector<uint8_t>>;

// The bits of a raw deflate stream, least significant first.
class Bits {
 public:
  explicit Bits(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // The next n bits (n <= 16); false once past the end.
  bool take(int n, unsigned& value) {
    if (at_ + n > bytes_.size() * 8) return false;
    uint32_t window = 0;
    const size_t first = at_ / 8;
    for (size_t i = 0; i < 3 && first + i < bytes_.size(); ++i) window |= uint32_t{bytes_[first + i]} << (8 * i);
    value = (window >> (at_ % 8)) & ((1u << n) - 1);
    at_ += n;
    return true;
  }
  void to_byte() { at_ = (at_ + 7) / 8 * 8; }
  size_t at() const { return at_; }
  void skip_bytes(size_t n) { at_ += n * 8; }
  bool past_end() const { return at_ > bytes_.size() * 8; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Code {
  std::array<uint16_t, 16> count{};
  std::array<uint16_t, 320> symbol{};
};

void make_code(Code& code, const uint8_t* lengths, int n) {
  code.count.fill(0);
  for (int i = 0; i < n; ++i) ++code.count[lengths[i]];
  std::array<uint16_t, 16> offset{};
  for (int len = 1; len < 15; ++len) offset[len + 1] = offset[len] + code.count[len];
  for (int i = 0; i < n; ++i)
    if (lengths[i]) code.symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
}

// The next symbol of code; -1 when the bits run out or fit no code.
int decode(Bits& bits, const Code& code) {
  int value = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    unsigned bit;
    if (!bits.take(1, bit)) return -1;
    value |= static_cast<int>(bit);
    const int count = code.count[len];
    if (value - count < first) return code.symbol[index + (value - first)];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;
}

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads the codes of one compressed block up to its end-of-block code.
bool walk_codes(Bits& bits, const Code& lengths, const Code& distances) {
  for (;;) {
    const int symbol = decode(bits, lengths);
    unsigned extra;
    if (symbol < 0 || symbol > 285) return false;
    if (symbol == 256) return true;
    if (symbol < 256) continue;
    if (!bits.take(kLengthExtra[symbol - 257], extra)) return false;
    const int distance = decode(bits, distances);
    if (distance < 0 || distance > 29 || !bits.take(kDistanceExtra[distance], extra)) return false;
  }
}

void fixed_codes(Code& lengths, Code& distances) {
  uint8_t l[288];
  for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  make_code(lengths, l, 288);
  uint8_t d[30];
  std::fill(std::begin(d), std::end(d), 5);
  make_code(distances, d, 30);
}

bool dynamic_codes(Bits& bits, Code& lengths, Code& distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  unsigned nlen, ndist, ncode;
  if (!bits.take(5, nlen) || !bits.take(5, ndist) || !bits.take(4, ncode)) return false;
  nlen += 257, ndist += 1, ncode += 4;
  uint8_t l[320] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    unsigned v;
    if (!bits.take(3, v)) return false;
    l[kOrder[i]] = static_cast<uint8_t>(v);
  }
  Code code_lengths;
  make_code(code_lengths, l, 19);
  std::fill(std::begin(l), std::end(l), 0);
  for (unsigned i = 0; i < nlen + ndist;) {
    const int symbol = decode(bits, code_lengths);
    if (symbol < 0) return false;
    if (symbol < 16) {
      l[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    unsigned repeat, value = 0;
    if (symbol == 16) {
      if (i == 0 || !bits.take(2, repeat)) return false;
      value = l[i - 1], repeat += 3;
    } else if (!bits.take(symbol == 17 ? 3 : 7, repeat)) {
      return false;
    } else {
      repeat += symbol == 17 ? 3 : 11;
    }
    if (i + repeat > nlen + ndist) return false;
    while (repeat--) l[i++] = static_cast<uint8_t>(value);
  }
  make_code(lengths, l, static_cast<int>(nlen));
  make_code(distances, l + nlen, static_cast<int>(ndist));
  return true;
}

// Where the final block of a raw deflate stream starts and where it ends
// (after its end-of-block code, or its stored bytes), in bits.
struct FinalBlock {
  size_t start = 0, end = 0;
};

std::optional<FinalBlock> final_block_of(std::span<const uint8_t> stream) {
  Bits bits(stream);
  for (;;) {
    FinalBlock block;
    block.start = bits.at();
    unsigned last, type;
    if (!bits.take(1, last) || !bits.take(2, type)) return std::nullopt;
    if (type == 0) {
      bits.to_byte();
      unsigned length, inverse;
      if (!bits.take(16, length) || !bits.take(16, inverse) || (length ^ 0xFFFF) != inverse) return std::nullopt;
      bits.skip_bytes(length);
      if (bits.past_end()) return std::nullopt;
    } else {
      Code lengths, distances;
      if (type == 1) {
        fixed_codes(lengths, distances);
      } else if (type != 2 || !dynamic_codes(bits, lengths, distances)) {
        return std::nullopt;
      }
      if (!walk_codes(bits, lengths, distances)) return std::nullopt;
    }
    if (last) {
      block.end = bits.at();
      return block;
    }
  }
}

// A piece's final block made not final, followed by an empty stored block.
bool append_open(std::vector<uint8_t>& out, std::vector<uint8_t> piece) {
  const std::optional<FinalBlock> block = final_block_of(piece);
  if (!block) return false;
  piece[block->start / 8] &= static_cast<uint8_t>(~(1u << (block->start % 8)));
  // Three zero bits (not final, stored) after the end, then zeros to the byte.
  size_t end = block->end + 3;
  piece.resize((end + 7) / 8, 0);
  const size_t used = block->end % 8;
  if (used) piece[block->end / 8] &= static_cast<uint8_t>((1u << used) - 1);
  for (size_t b = (block->end + 7) / 8; b < piece.size(); ++b) piece[b] = 0;
  out.insert(out.end(), piece.begin(), piece.end());
  out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

Bytes raw_deflate(std::span<const uint8_t> data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) return std::nullopt;
  Bytes out;
  try {
    out.emplace(libdeflate_deflate_compress_bound(compressor, data.size()));
    out->resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out->data(), out->size()));
  } catch (const std::bad_alloc&) {
    out.reset();
  }
  libdeflate_free_compressor(compressor);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> png_zlib_in_pieces(std::span<const uint8_t> data, int level, size_t pieces) {
  pieces = std::max<size_t>(1, std::min(pieces, data.size()));
  const size_t size = data.size() / pieces;
  std::vector<Bytes> made(pieces);
  const auto make = [&](size_t i) {
    const size_t from = i * size, to = i + 1 == pieces ? data.size() : from + size;
    made[i] = raw_deflate(data.subspan(from, to - from), level);
  };
  std::vector<std::thread> beside;
  for (size_t i = 1; i < pieces; ++i) {
    try {
      beside.emplace_back(make, i);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the rest on this one
    }
  }
  make(0);
  for (std::thread& t : beside) t.join();
  for (size_t i = 1 + beside.size(); i < pieces; ++i) make(i);
  try {
    // The zlib header of the slowest levels, the pieces, the Adler-32 of all data.
    std::vector<uint8_t> out = {0x78, 0xDA};
    for (size_t i = 0; i < pieces; ++i) {
      if (!made[i]) return std::nullopt;
      if (i + 1 < pieces) {
        if (!append_open(out, std::move(*made[i]))) return std::nullopt;
      } else {
        out.insert(out.end(), made[i]->begin(), made[i]->end());
      }
      made[i].reset();
    }
    const uint32_t adler = libdeflate_adler32(1, data.data(), data.size());
    out.insert(out.end(), {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
