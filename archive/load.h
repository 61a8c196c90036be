// An archive read from a drive and walked: the loader and dec_svr, the
// loader and the walk together.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "disc/disc.h"

// One archive of a pass: the drive it is on and its path there, its bare
// name, the path its messages name, the bytes to read at most and its group.
struct ArchiveRef {
  const Drive* drive = &no_disc();
  DiscPath path;
  std::string file;
  std::string label;
  uint32_t read_limit = kDefaultReadLimit;
  std::optional<uint8_t> group;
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
  // At least `bytes` bytes, the first `keep` of them kept; grown to twice
  // its size at least, within `most`. Null when the memory is not available.
  uint8_t* grow(uint32_t bytes, uint32_t keep, uint32_t most);
  // Gives back the memory above `bytes`, so that one large archive does not
  // keep a worker's memory high for the rest of the run.
  void trim(uint32_t bytes);

 private:
  static constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> buffer_;
  uint32_t capacity_ = 0;
};

// Loads one archive into buffer and walks it into sink, reading it as the
// walk goes (1 MiB at least at a time, never past the read limit); the pictures of a part that does not read are lost,
// the others kept. 0, -1 (reported) or an unreported error code (-503: no
// memory for the archive).
//
// With a turn, as on a pool of workers, the reads that reach the device go
// one at a time: dec_svr reads the archive's head (up to 64 MiB) in one go
// between turn->wait() and turn->done(), and waits only when the system does
// not hold those bytes in memory; done() is called in any case, also when
// the archive does not open.
class DeviceTurn {
 public:
  virtual ~DeviceTurn() = default;
  virtual void wait() = 0;
  virtual void done() = 0;
};
int dec_svr(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer, DeviceTurn* turn = nullptr);

// An archive opened, and its head read, ahead of its walk on another thread:
// what the walk goes on from. Nothing here is reported: what went wrong
// the walk meets again itself.
struct ArchiveHead {
  std::unique_ptr<DiscFile> file;  // null: the walk opens the archive itself
  bool in_memory = false;          // the system holds the head: nothing was read
  uint32_t bytes = 0;              // read into the buffer, from the file's start
  bool ended = false;              // the file ends within those bytes
};
// Opens the archive and, unless the system holds its head in memory, reads
// the head into buffer as a worker does in its turn (up to 64 MiB, no
// further than the file holds data). A failed read or allocation leaves
// nothing read.
ArchiveHead read_head(const ArchiveRef& archive, ArchiveBuffer& buffer);
// Walks the archive on from its head, read into buffer: the pictures, notes
// and result of dec_svr(archive, sink).
int dec_svr(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer, ArchiveHead head);
// The same with the buffer of runs on one thread.
int dec_svr(const ArchiveRef& archive, PictureSink& sink);

// Reads out.size() bytes of file from offset into out as load_bin does with
// `unreadable`: after a read error sector by sector, what does not read
// zero-filled and recorded (as positions from base + the part's place in
// out). The bytes up to the file's end or out's end.
uint64_t read_salvaging(DiscFile& file, std::span<uint8_t> out, uint64_t offset, uint64_t base,
                        std::vector<ByteRange>& unreadable);

// Reads up to length bytes of the file at path on the drive from offset into
// buffer. Count mode (mode non-zero) answers the number of bytes read; exact
// mode 0 or -601. A file that cannot be opened is reported on the spot with
// label. A read error gives -601, unless unreadable is given: then the loader
// reads on sector by sector, fills what does not read with zeros, records
// those parts (positions in buffer, merged, in order) and answers as if they
// had read.
int load_bin(const Drive& drive, const DiscPath& path, std::span<uint8_t> buffer, uint8_t mode, uint32_t length,
             uint64_t offset, const std::string& label, std::vector<ByteRange>* unreadable = nullptr);
