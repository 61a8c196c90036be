#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archive/load.h"
#include "disc/cd_sector.h"

namespace {

constexpr uint32_t kFirstGrowth = 64u << 20;
constexpr uint64_t kSector = kCdBlock;
// The least a read asks of the drive where the archive goes on that far: a
// drive streams best in long requests.
constexpr uint64_t kLeastRead = 1u << 20;

}  // namespace

void ArchiveBuffer::Free::operator()(uint8_t* p) const { ::operator delete[](p, kPage); }

uint8_t* ArchiveBuffer::get(uint32_t bytes) {
  if (bytes > capacity_) {
    buffer_.reset();
    capacity_ = 0;
    buffer_.reset(new (kPage, std::nothrow) uint8_t[bytes]);
    if (buffer_) capacity_ = bytes;
  }
  return buffer_.get();
}

uint8_t* ArchiveBuffer::grow(uint32_t bytes, uint32_t keep, uint32_t most) {
  // An archive up to kFirstGrowth is read into one allocation, as large as
  // its read limit, made at its start: pages never read are never touched.
  // Beyond it the buffer doubles, so that a size the directory only claims
  // costs nothing.
  const bool starting_small = keep == 0 && capacity_ < std::min(most, kFirstGrowth);
  if (bytes <= capacity_ && !starting_small) return buffer_.get();
  const uint64_t doubled = std::max<uint64_t>(uint64_t{capacity_} * 2, kFirstGrowth);
  const auto wanted = static_cast<uint32_t>(std::max<uint64_t>(bytes, std::min<uint64_t>(doubled, most)));
  if (keep == 0) {
    // Nothing to keep: the old buffer goes first, so that the two are never
    // held at once.
    buffer_.reset();
    capacity_ = 0;
  }
  std::unique_ptr<uint8_t[], Free> grown(new (kPage, std::nothrow) uint8_t[wanted]);
  if (!grown) return nullptr;
  if (keep > 0) std::memcpy(grown.get(), buffer_.get(), std::min(keep, capacity_));
  buffer_ = std::move(grown);
  capacity_ = wanted;
  return buffer_.get();
}

void ArchiveBuffer::trim(uint32_t bytes) {
  if (capacity_ <= bytes) return;
  buffer_.reset();
  capacity_ = 0;
}

namespace {

// An archive read from its drive as the walk reaches it, into the buffer,
// never further than the read limit.
class DriveBytes : public ArchiveBytes {
 public:
  DriveBytes(DiscFile& file, ArchiveBuffer& buffer, uint32_t limit) : file_(file), buffer_(buffer), limit_(limit) {}

  uint64_t reach(uint64_t end) override {
    end = std::min<uint64_t>(end, limit_);
    // Whole sectors, as a disc reads and fails in them; a longer request
    // first where one is asked for.
    const uint64_t sectors = (end + kSector - 1) / kSector * kSector;
    if (end > read_ && least_read_ > 0) read_ahead(std::max(sectors, uint64_t{read_} + least_read_));
    if (end > read_ && !ended_) read_up_to(static_cast<uint32_t>(std::min<uint64_t>(limit_, sectors)));
    return std::min<uint64_t>(end, read_);
  }
  std::span<uint8_t> data() override { return {data_, read_}; }
  std::span<const ByteRange> unreadable() const override { return unreadable_; }
  const std::vector<ByteRange>& unreadable_ranges() const { return unreadable_; }
  // Each read asks at least this much where the archive goes on that far.
  void ask_at_least(uint32_t bytes) { least_read_ = bytes; }
  // The buffer holds the file's first `bytes` already (read_head()).
  void start_with(uint32_t bytes, bool ended) {
    if (bytes == 0) return;
    data_ = buffer_.grow(bytes, bytes, limit_);
    read_ = bytes;
    ended_ = ended;
  }
  bool ended() const { return ended_; }
  // Reads ahead up to end in one request. When that request fails nothing
  // is kept of it: the walk reads on as it goes, sector by sector where a
  // read fails, so that only what it reaches is ever recorded unreadable.
  void read_ahead(uint64_t end) {
    end = std::min<uint64_t>(end, limit_);
    if (end <= read_ || ended_) return;
    data_ = buffer_.grow(static_cast<uint32_t>(end), read_, limit_);
    if (!data_) throw std::bad_alloc();
    const std::span<uint8_t> wanted(data_ + read_, static_cast<size_t>(end - read_));
    const int64_t got = file_.read_at(read_, wanted);
    if (got < 0) return;
    read_ += static_cast<uint32_t>(got);
    ended_ = static_cast<uint64_t>(got) < wanted.size();
  }

 private:
  void read_up_to(uint32_t end) {
    data_ = buffer_.grow(end, read_, limit_);
    if (!data_) throw std::bad_alloc();
    const std::span<uint8_t> wanted(data_ + read_, end - read_);
    const uint64_t got = read_salvaging(file_, wanted, read_, read_, unreadable_);
    read_ += static_cast<uint32_t>(got);
    ended_ = got < wanted.size();
  }

  DiscFile& file_;
  ArchiveBuffer& buffer_;
  const uint32_t limit_;
  uint8_t* data_ = nullptr;
  uint32_t read_ = 0;
  uint32_t least_read_ = 0;
  bool ended_ = false;
  std::vector<ByteRange> unreadable_;
};

// Above this a worker's buffer is given back after its archive.
constexpr uint32_t kKeptBuffer = kFirstGrowth;

// Gives the device's turn back once, however the archive ends.
struct TurnBack {
  DeviceTurn* turn;
  ~TurnBack() { give_back(); }
  void give_back() {
    if (turn) turn->done();
    turn = nullptr;
  }
};

// The archive's head that one allocation holds: what is read in one go in
// the device's turn, as far as the file holds data.
uint64_t head_bytes(const DiscFile& file, uint32_t limit) {
  const uint64_t head = std::min(limit, kFirstGrowth);
  return file.size() == DiscFile::kUnknownSize ? head : std::min(head, file.size());
}

// Whether the system holds the head's bytes, asked first of its first and
// last pages: a count over every page costs as much as a large part of a
// walk from memory. The system keeps the pages of a file read through
// together and gives back the oldest first, so where both ends are held
// the rest is too. Short of memory it also lets go of single pages here and
// there, an end among them now and then: then the whole head is counted,
// so that a few missing pages do not take the archive for one on the device.
bool head_in_memory(const DiscFile& file, uint64_t head) {
  constexpr uint64_t kPage = 4096;
  if (head <= 2 * kPage) return file.in_memory(0, head);
  return (file.in_memory(0, kPage) && file.in_memory(head - kPage, kPage)) || file.in_memory(0, head);
}

}  // namespace

int dec_svr(const ArchiveRef& archive, PictureSink& sink) {
  // The buffer of runs on one thread, kept until the program ends.
  static ArchiveBuffer buffer;
  return dec_svr(archive, sink, buffer);
}

namespace {

// Opens the archive; null, with the failure reported and errno kept, when
// it does not open.
std::unique_ptr<DiscFile> open_archive(const ArchiveRef& archive, PictureSink& sink, int& reported) {
  errno = 0;
  std::unique_ptr<DiscFile> file = open_on(*archive.drive, archive.path);
  if (file) return file;
  // Kept past the report, so that a caller can tell a missing file from a
  // shortage of descriptors.
  const int open_error = errno;
  reported = errormes(kFileNotFound, archive.label.c_str());
  if (open_error != 0 && open_error != ENOENT && open_error != ENOTDIR)
    sink.add_reason("cannot open " + archive.label + ": " + std::strerror(open_error));
  errno = open_error;
  return nullptr;
}

// Walks the archive from bytes once before_walk() has run (both within the
// allocation's failure), then notes what did not read.
template <typename BeforeWalk>
int walk_from(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer, DriveBytes& bytes,
              BeforeWalk before_walk) {
  int result = kOk;
  try {
    before_walk();
    result = walk_archive(bytes, archive.file, archive.label, archive.group, sink);
  } catch (const std::bad_alloc&) {
    result = kNoMemory;
  }
  buffer.trim(kKeptBuffer);
  const std::vector<ByteRange>& unreadable = bytes.unreadable_ranges();
  if (!unreadable.empty()) {
    uint64_t lost = 0;
    for (const ByteRange& r : unreadable) lost += r.end - r.begin;
    sink.add_reason(archive.label + ": cannot read all of it: " + std::to_string(lost) + " bytes in " +
                    std::to_string(unreadable.size()) + (unreadable.size() == 1 ? " area" : " areas") +
                    " failed twice (input/output error); the pictures made of them are lost");
  }
  return result;
}

bool within_limit(const ArchiveRef& archive) { return archive.read_limit <= 0x7FFFFFFFu; }

}  // namespace

int dec_svr(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer, DeviceTurn* turn) {
  TurnBack turn_back{turn};
  const ScopedReport scope({archive.label, -1, {}, {}});
  if (!within_limit(archive)) return kBadArgument;
  int reported = kOk;
  const std::unique_ptr<DiscFile> file = open_archive(archive, sink, reported);
  if (!file) return reported;
  DriveBytes bytes(*file, buffer, archive.read_limit);
  // From the system's memory the walk reads as it goes, beside the reader
  // whose turn it is, in pieces that stay in the processor's cache. From the
  // device the reads are long, as a drive streams best, and with a turn the
  // head is read in one go in it.
  const uint64_t head = head_bytes(*file, archive.read_limit);
  const bool in_memory = head_in_memory(*file, head);
  if (!in_memory) bytes.ask_at_least(kLeastRead);
  return walk_from(archive, sink, buffer, bytes, [&] {
    if (turn && !in_memory) {
      turn->wait();
      bytes.read_ahead(std::min(head, file->data_bytes()));
    }
    turn_back.give_back();
  });
}

ArchiveHead read_head(const ArchiveRef& archive, ArchiveBuffer& buffer) {
  ArchiveHead head;
  if (!within_limit(archive)) return head;
  head.file = open_on(*archive.drive, archive.path);
  if (!head.file) return head;
  const uint64_t wanted = head_bytes(*head.file, archive.read_limit);
  head.in_memory = head_in_memory(*head.file, wanted);
  if (head.in_memory) return head;
  DriveBytes bytes(*head.file, buffer, archive.read_limit);
  try {
    bytes.read_ahead(std::min(wanted, head.file->data_bytes()));
  } catch (const std::bad_alloc&) {
    return head;
  }
  head.bytes = static_cast<uint32_t>(bytes.data().size());
  // An empty file the walk reads itself, as it would without this.
  head.ended = head.bytes > 0 && bytes.ended();
  return head;
}

int dec_svr(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer, ArchiveHead head) {
  const ScopedReport scope({archive.label, -1, {}, {}});
  if (!within_limit(archive)) return kBadArgument;
  std::unique_ptr<DiscFile> file = std::move(head.file);
  int reported = kOk;
  if (!file) {
    file = open_archive(archive, sink, reported);
    if (!file) return reported;
    head.in_memory = head_in_memory(*file, head_bytes(*file, archive.read_limit));
  }
  DriveBytes bytes(*file, buffer, archive.read_limit);
  if (!head.in_memory) bytes.ask_at_least(kLeastRead);
  bytes.start_with(head.bytes, head.ended);
  return walk_from(archive, sink, buffer, bytes, [] {});
}
