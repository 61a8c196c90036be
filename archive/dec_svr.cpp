#include <memory>
#include <new>
#include <string>

#include "archive/archive.h"

namespace {

// The archive buffer of this thread, kept from one archive to the next and grown to the
// largest of them: a fresh allocation per archive would have every page of
// it faulted in again, which costs about as much as reading the archive.
// Nothing of one archive is ever read by the next: the walk reads only the
// bytes that load_bin has just put there. It starts on a page boundary, as
// the file's pages do: some processors copy several times slower when the
// destination runs a few bytes ahead of the source within a page, and the
// system copies every byte read from the file. Null when the memory is not
// available.
uint8_t* archive_buffer(uint32_t bytes) {
  constexpr std::align_val_t kPage{4096};
  struct Free {
    void operator()(uint8_t* p) const { ::operator delete[](p, kPage); }
  };
  thread_local std::unique_ptr<uint8_t[], Free> buffer;
  thread_local uint32_t capacity = 0;
  if (bytes > capacity) {
    buffer.reset();
    capacity = 0;
    buffer.reset(new (kPage, std::nothrow) uint8_t[bytes]);
    if (buffer) capacity = bytes;
  }
  return buffer.get();
}

}  // namespace

int dec_svr(const ArchiveRef& archive, PictureSink& sink) {
  uint8_t* data = archive_buffer(archive.read_limit);
  if (!data) return kNoMemory;
  std::vector<ByteRange> unreadable;
  const int read = load_bin(archive.drive, archive.path.c_str(), {data, archive.read_limit}, 1, archive.read_limit, 0,
                            &unreadable, archive.label.c_str());
  if (read < 0) return read;
  if (!unreadable.empty()) {
    uint64_t bytes = 0;
    for (const ByteRange& r : unreadable) bytes += r.end - r.begin;
    sink.note("cannot read all of " + archive.label + ": " + std::to_string(bytes) + " bytes in " +
              std::to_string(unreadable.size()) + (unreadable.size() == 1 ? " area" : " areas") +
              " failed twice (input/output error); the pictures made of them are lost");
  }
  return walk_archive({data, static_cast<size_t>(read)}, archive.file, archive.label, archive.group, sink, unreadable);
}
