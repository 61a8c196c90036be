// Helpers shared by the fuzz targets: reading sizes off the input, a private
// scratch folder, and a hard stop when a property of the code under test
// does not hold (libFuzzer then keeps the input as a crash).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// Bound on the pixel bytes of one input: room for a 512 × 512 tile, small
// enough for hundreds of runs a second under the sanitizers.
inline constexpr uint64_t kMaxBytes = 1u << 18;

// Consumes the input from the front; past its end every value reads as 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  // The rest of the input.
  Bytes rest() {
    Bytes b(data_ + at_, data_ + size_);
    at_ = size_;
    return b;
  }
  // n bytes made of the rest of the input repeated (zeros when it is empty).
  // The copy doubles what is already filled, so that a short rest costs a
  // few large copies rather than one per repetition.
  Bytes fill(uint64_t n) {
    Bytes b(n, 0);
    const size_t left = size_ - at_;
    if (left != 0 && n != 0) {
      uint64_t done = std::min<uint64_t>(left, n);
      std::memcpy(b.data(), data_ + at_, done);
      for (; done < n; done *= 2) std::memcpy(b.data() + done, b.data(), std::min(done, n - done));
    }
    at_ = size_;
    return b;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}
inline void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A folder of its own under the system's temporary folder, removed at exit.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skyrune-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) fail("mkdtemp");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_folder(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return folder;
}

inline Bytes read_file(const std::filesystem::path& path) {
  Bytes b;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return b;
}

}  // namespace fuzz
