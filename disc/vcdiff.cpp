#include "disc/vcdiff.h"

#include <algorithm>

namespace vcdiff {

namespace {

// The window indicator: a source segment (VCD_SOURCE) and xdelta3's
// checksum of the target window (VCD_ADLER32).
constexpr uint8_t kSourceAndChecksum = 0x01 | 0x04;
// Instructions of the default code table whose size follows as an integer.
constexpr uint8_t kAdd = 1;
constexpr uint8_t kCopySelf = 19;  // COPY, address mode 0: the address itself
// An unchanged stretch shorter than this between changed bytes goes into the
// ADD around it: a COPY of it would cost more.
constexpr size_t kShortestCopy = 16;

struct Sections {
  std::vector<uint8_t> data, instructions, addresses;
};

void add(std::span<const uint8_t> bytes, Sections& s) {
  s.instructions.push_back(kAdd);
  append_integer(bytes.size(), s.instructions);
  s.data.insert(s.data.end(), bytes.begin(), bytes.end());
}

// The window's addresses begin with the source segment, which lies at the
// window's own offset: a byte copied from where it stands has its position
// in the window as its address.
void copy(size_t position, size_t length, Sections& s) {
  s.instructions.push_back(kCopySelf);
  append_integer(length, s.instructions);
  append_integer(position, s.addresses);
}

// The end of the unchanged stretch from `from`, or of the changed one.
size_t end_of_same(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t from) {
  return static_cast<size_t>(std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(from), a.end(),
                                           b.begin() + static_cast<std::ptrdiff_t>(from))
                                 .first -
                             a.begin());
}

size_t end_of_changed(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t from) {
  for (;;) {
    while (from < a.size() && a[from] != b[from]) ++from;
    const size_t same_to = end_of_same(a, b, from);
    if (same_to == a.size() || same_to - from >= kShortestCopy) return from;
    from = same_to;
  }
}

Sections sections_of(std::span<const uint8_t> source, std::span<const uint8_t> target) {
  Sections s;
  for (size_t at = 0; at < target.size();) {
    const size_t same_to = end_of_same(source, target, at);
    if (same_to > at) {
      copy(at, same_to - at, s);
      at = same_to;
      continue;
    }
    const size_t changed_to = end_of_changed(source, target, at);
    add(target.subspan(at, changed_to - at), s);
    at = changed_to;
  }
  return s;
}

}  // namespace

std::vector<uint8_t> header() { return {0xD6, 0xC3, 0xC4, 0x00, 0x00}; }

void append_integer(uint64_t value, std::vector<uint8_t>& out) {
  uint8_t digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(digits[--n] | 0x80);
  out.push_back(digits[0]);
}

uint32_t adler32(std::span<const uint8_t> bytes) {
  constexpr uint32_t kBase = 65521;
  // 5552 bytes is the most that cannot overflow the sums before reducing.
  constexpr size_t kRun = 5552;
  uint32_t a = 1, b = 0;
  while (!bytes.empty()) {
    const size_t n = std::min(kRun, bytes.size());
    for (size_t i = 0; i < n; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    bytes = bytes.subspan(n);
  }
  return (b << 16) | a;
}

void append_window(uint64_t at, std::span<const uint8_t> source, std::span<const uint8_t> target,
                   std::vector<uint8_t>& out) {
  const Sections s = sections_of(source, target);
  std::vector<uint8_t> delta;
  append_integer(target.size(), delta);
  delta.push_back(0);  // no section is compressed
  append_integer(s.data.size(), delta);
  append_integer(s.instructions.size(), delta);
  append_integer(s.addresses.size(), delta);
  const uint32_t sum = adler32(target);
  for (int shift = 24; shift >= 0; shift -= 8) delta.push_back(static_cast<uint8_t>(sum >> shift));
  for (const auto* section : {&s.data, &s.instructions, &s.addresses})
    delta.insert(delta.end(), section->begin(), section->end());

  out.push_back(kSourceAndChecksum);
  append_integer(source.size(), out);
  append_integer(at, out);
  append_integer(delta.size(), out);
  out.insert(out.end(), delta.begin(), delta.end());
}

}  // namespace vcdiff
