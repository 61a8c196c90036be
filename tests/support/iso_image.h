// ISO 9660 images of fixture trees, written by xorriso, and the changes the
// tests make to them afterwards: a record's extent or size rewritten, a
// file's data moved far into a sparse image, the image cut short. Linux only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/run_program.h"

namespace iso_fixture {

constexpr uint32_t kBlock = 2048;
constexpr size_t kPrimaryDescriptor = 16 * kBlock;
constexpr size_t kRootRecord = kPrimaryDescriptor + 156;

// The names an image carries beside ISO 9660's own.
enum class Names { Iso9660, RockRidge, Joliet, RockRidgeAndJoliet };

inline const char* label(Names n) {
  switch (n) {
    case Names::Iso9660:
      return "ISO 9660 names only";
    case Names::RockRidge:
      return "Rock Ridge";
    case Names::Joliet:
      return "Joliet";
    case Names::RockRidgeAndJoliet:
      return "Rock Ridge and Joliet";
  }
  return "";
}

inline void PrintTo(Names n, std::ostream* os) { *os << label(n); }

// A label as a test name: letters and digits kept, anything else '_'.
inline std::string test_name(std::string label) {
  for (char& c : label)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return label;
}

// Writes the image of the folder tree with xorriso; throws when it fails.
inline void write_image(const std::filesystem::path& tree, const std::filesystem::path& image, Names names) {
  const bool rock_ridge = names == Names::RockRidge || names == Names::RockRidgeAndJoliet;
  const bool joliet = names == Names::Joliet || names == Names::RockRidgeAndJoliet;
  std::filesystem::remove(image);
  const RunResult r =
      run_program(XORRISO_PATH,
                  {"-report_about", "SORRY", "-padding", "0", "-rockridge", rock_ridge ? "on" : "off", "-joliet",
                   joliet ? "on" : "off", "-outdev", "stdio:" + image.string(), "-map", tree.string(), "/"},
                  "", {}, tree.parent_path().string());
  if (r.status != 0 || !std::filesystem::exists(image)) throw std::runtime_error("xorriso failed: " + r.err);
}

inline uint32_t le32(const fixture::Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint32_t be32(const fixture::Bytes& b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
// An ISO 9660 number stored both little- and big-endian.
inline void put_both32(fixture::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    b[at + 7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// A small image in memory.
class Image {
 public:
  explicit Image(const std::filesystem::path& path) : bytes_(read(path)) {}

  fixture::Bytes& bytes() { return bytes_; }
  void save(const std::filesystem::path& path) const { fixture::write_file(path.string(), bytes_); }

  // Offset of the one directory record with this ISO 9660 name ("I05.BIN;1",
  // "I19"). A record is told from the same bytes elsewhere (the path tables)
  // by its extent and size, each stored in both byte orders.
  size_t record(const std::string& iso_name) const {
    const std::string key = std::string(1, static_cast<char>(iso_name.size())) + iso_name;
    std::optional<size_t> found;
    for (size_t at = 32; at + key.size() <= bytes_.size(); ++at) {
      if (std::string(bytes_.begin() + at, bytes_.begin() + at + key.size()) != key) continue;
      const size_t r = at - 32;
      const bool record = bytes_[r] >= 33 + iso_name.size() && le32(bytes_, r + 2) == be32(bytes_, r + 6) &&
                          le32(bytes_, r + 10) == be32(bytes_, r + 14);
      if (!record) continue;
      if (found) throw std::runtime_error("two records named " + iso_name);
      found = r;
    }
    if (!found) throw std::runtime_error("no record named " + iso_name);
    return *found;
  }
  uint32_t extent(size_t record) const { return le32(bytes_, record + 2); }
  uint32_t size(size_t record) const { return le32(bytes_, record + 10); }
  void set_extent(size_t record, uint32_t block) { put_both32(bytes_, record + 2, block); }
  void set_size(size_t record, uint32_t size) { put_both32(bytes_, record + 10, size); }
  // The image's size in blocks, as its primary volume descriptor gives it.
  void set_volume_blocks(uint32_t blocks) { put_both32(bytes_, kPrimaryDescriptor + 80, blocks); }

 private:
  static fixture::Bytes read(const std::filesystem::path& path) {
    fixture::Bytes b(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path.string());
    const size_t got = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    if (got != b.size()) throw std::runtime_error("short read of " + path.string());
    return b;
  }

  fixture::Bytes bytes_;
};

// Whether files in the folder take disk room only where data was written.
inline bool sparse_files_work(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "sparse-probe";
  std::filesystem::remove(probe);
  {
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
  }
  std::filesystem::resize_file(probe, uintmax_t{64} << 20);
  struct stat st {};
  const bool sparse = ::stat(probe.c_str(), &st) == 0 && st.st_blocks * 512 < (1 << 20);
  std::filesystem::remove(probe);
  return sparse;
}

}  // namespace iso_fixture
