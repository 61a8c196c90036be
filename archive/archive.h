// Archive decoding: the image archive format, the walk over its entries, the
// naming and assembly of each picture, and its emission as a file.
//
// The walk works on archive bytes in memory. It hands every finished picture
// and every message it causes, in order, to a PictureSink; dec_svr is the
// loader, the walk and a sink that writes the pictures and prints.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "report/report.h"

// Image archive layout (little-endian).
inline constexpr uint32_t kArchiveHeaderBytes = 128;  // `count` at offset 8
inline constexpr uint32_t kEntryHeaderBytes = 128;    // `size` at 12, `name` at 16
inline constexpr uint32_t kImageHeaderBytes = 32;     // codes at 24/25, sides at 28/30
inline constexpr uint32_t kEntryNameBytes = 112;
inline constexpr uint32_t kDefaultReadLimit = 3355392;  // 0x333300

// The walk's own copy of an entry header: the buffer's copy may be overwritten
// by the tile decoded from the entry.
struct EntryRecord {
  uint32_t size;
  char name[kEntryNameBytes + 1];  // always terminated
};

// Width, height, bits per pixel and palette length of a group's first tile,
// used for every tile of the group.
struct GroupFormat {
  uint32_t width;
  uint32_t height;
  uint16_t bpp;
  uint32_t clut_len;
};

// A picture's palette: the bmp palette (B, G, R, 0 entries in index order)
// and the alpha stored with each colour of a 32-bit palette, reordered like
// the colours. 16-bit palettes store no alpha.
struct Palette {
  std::array<uint8_t, 1024> bgr0{};
  std::array<uint8_t, 256> alpha{};
  bool stored_alpha = false;
  uint16_t colours = 256;
};

// A finished picture: its output name ("ABC.bmp"), its pixels (a linear
// image, rows of width × bpp / 8 bytes) and its palette.
struct Picture {
  const char* name;
  std::span<const uint8_t> pixels;
  uint32_t width;
  uint32_t height;
  uint16_t bpp;
  const Palette& palette;
};

// Bytes [begin, end) of an archive that could not be read (they hold zeros).
struct ByteRange {
  uint64_t begin, end;
  bool operator==(const ByteRange&) const = default;
};

// Where the walk's results go, in the order the walk meets them.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // A finished picture: 0, or -1 when it could not be kept (already
  // reported); the walk then ends the archive.
  virtual int picture(const Picture& picture) = 0;
  // The result of one of the walk's routines with its label, as errormes
  // takes them; answers what errormes answers.
  virtual int report(int code, const char* label) = 0;
  // A line of plain English on what went wrong, for those who asked for it.
  virtual void note(const std::string& /*line*/) {}
};

// Walks the archive bytes in data (decoded tiles overwrite them). file is the
// archive's bare name (its first three letters choose the mosaic), label the
// path that messages name; group the tiles per picture, or none to take it
// from the archive's `count`. A picture with any byte in an unreadable range
// (ordered, not overlapping) is reported with -601 instead of kept, and the
// walk goes on; an entry header there ends the walk. 0, or -1 (reported).
int walk_archive(std::span<uint8_t> data, const std::string& file, const std::string& label,
                 std::optional<uint8_t> group, PictureSink& sink, std::span<const ByteRange> unreadable = {});

// One archive of a pass: the drive path it is read from, its bare name, the
// path its messages name, the bytes to read at most, its group and the
// drive it is on.
struct ArchiveRef {
  std::string path;
  std::string file;
  std::string label;
  uint32_t read_limit = kDefaultReadLimit;
  std::optional<uint8_t> group;
  const Drive* drive = nullptr;
};

// The buffer archives are read into, kept from one archive to the next and
// grown to the largest of them: a fresh allocation per archive would have
// every page of it faulted in again, which costs about as much as reading the
// archive. Nothing of one archive is ever read by the next: the walk reads
// only the bytes that load_bin has just put there. It starts on a page
// boundary, as the file's pages do: some processors copy several times slower
// when the destination runs a few bytes ahead of the source within a page,
// and the system copies every byte read from the file. Each worker owns one.
class ArchiveBuffer {
 public:
  // At least `bytes` bytes; null when the memory is not available.
  uint8_t* get(uint32_t bytes);

 private:
  static constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> buffer_;
  uint32_t capacity_ = 0;
};

// Loads one archive into buffer and walks it into sink; the pictures of a part that does
// not read are lost, the others kept. 0, -1 (reported) or an unreported error
// code (-503: no memory for the archive).
int dec_svr(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer);
// The same with the buffer of runs on one thread.
int dec_svr(const ArchiveRef& archive, PictureSink& sink);

// Reads up to length bytes of the file at path on the drive from offset into
// buffer. Count mode (mode non-zero) answers the number of bytes read; exact
// mode 0 or -601. A file that cannot be opened is reported on the spot with
// label (the path when null). A read error gives -601, unless unreadable is
// given: then the loader reads on sector by sector, fills what does not read
// with zeros, records those parts (positions in buffer, merged, in order) and
// answers as if they had read.
int load_bin(const Drive* drive, const char* path, std::span<uint8_t> buffer, uint8_t mode, uint32_t length,
             uint64_t offset, std::vector<ByteRange>* unreadable = nullptr, const char* label = nullptr);

// Names, joins and crops one complete group (its tiles one after another in
// buffer) and hands the picture to sink; 0 or -1 (reported). A group read
// with unreadable bytes is named, then reported with -601 and the label
// "<lost_in> (<name>)" instead: kPictureLost.
inline constexpr int kPictureLost = 1;
int grp_out(std::span<uint8_t> buffer, const Palette& palette, char* name, const std::string& file, uint8_t g,
            const GroupFormat& format, PictureSink& sink, const std::string* lost_in = nullptr);

// After a tile that did not complete a group of 2: -1 (and g lowered to 1)
// when the tile's name does not announce a pair.
int chk_pair(const char* name, uint8_t& g);

// Output name of a picture (out: 20 bytes); name is cut at its separator.
int get_o_name(char* name, char* out, uint8_t g);

// 0 when text is a usable bare file name shorter than limit; -1 or -501.
int chk_fname(const char* text, uint32_t limit);

// Writes a picture as the BMP file `name` in `folder` (empty: the current
// folder) and, once the file is complete and closed, prints "done > name".
// 0, -501 (nothing created) or -602.
int bmp_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint16_t bpp);

// Writes a picture as the indexed PNG file `name` in `folder`, with trns as
// its transparency (empty: opaque), and prints "done > name" once the file is
// complete. 0, -501 (nothing created), -503 or -602.
int png_out(const std::string& folder, const char* name, std::span<const uint8_t> palette,
            std::span<const uint8_t> trns, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
            uint16_t bpp);

enum class PictureFormat { Bmp, Png };

// Where and how finished pictures are kept.
struct OutputSettings {
  std::string folder;    // empty: the current folder
  bool list = false;     // print "list > NAME" and write nothing
  bool explain = false;  // a failed write also gets its host path and reason on standard error
  PictureFormat format = PictureFormat::Bmp;
  bool keep_alpha = true;  // PNG: a 32-bit palette's stored alpha becomes the transparency
  bool png_optimize = false;  // PNG: the same colours in the fewest entries and bits, indices renumbered
};

// The program's sink: each picture written by bmp_out or png_out into the
// output folder (or only listed), each message printed through errormes. PNG
// pictures are named like the BMPs, with ".png" in place of ".bmp".
class PictureFileSink : public PictureSink {
 public:
  explicit PictureFileSink(OutputSettings settings = {}) : settings_(std::move(settings)) {}
  int picture(const Picture& picture) override;
  int report(int code, const char* label) override { return errormes(code, label); }
  void note(const std::string& line) override {
    if (settings_.explain) con_error(line);
  }
  // Pictures written (or listed) so far.
  uint32_t kept() const { return kept_; }

 private:
  OutputSettings settings_;
  uint32_t kept_ = 0;
};

// A picture written to its temporary file on a worker, waiting for its turn
// to be put under its final name in the sequential order of the run.
struct PendingPicture {
  std::unique_ptr<OutputFile> file;  // null when listing, or when writing failed
  std::string name;
  int result = kOk;    // 0, -501 or -602 (what bmp_out would answer)
  std::string reason;  // of a failed write: the system's words
};

// Writes the picture into its temporary file (a listing writes nothing).
PendingPicture prepare_picture(const OutputSettings& settings, const Picture& picture);
// Puts a prepared picture under its final name and prints its line, or
// reports why it failed; answers what errormes answers.
int finish_picture(PendingPicture& pending, const OutputSettings& settings);

// The sink of a worker: pictures are prepared in order and marked in the
// worker's console record, where the main thread finishes them in turn.
class DeferredSink : public PictureSink {
 public:
  explicit DeferredSink(const OutputSettings& settings) : settings_(settings) {}
  int picture(const Picture& picture) override;
  int report(int code, const char* label) override { return errormes(code, label); }
  void note(const std::string& line) override {
    if (settings_.explain) con_error(line);
  }
  std::vector<PendingPicture>& pending() { return pending_; }

 private:
  const OutputSettings& settings_;
  std::vector<PendingPicture> pending_;
};
