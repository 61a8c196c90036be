#include <memory>
#include <new>
#include <string>

#include "archive/load.h"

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

int dec_svr(const ArchiveRef& archive, PictureSink& sink) {
  // The buffer of runs on one thread, kept until the program ends.
  static ArchiveBuffer buffer;
  return dec_svr(archive, sink, buffer);
}

int dec_svr(const ArchiveRef& archive, PictureSink& sink, ArchiveBuffer& buffer) {
  ReadArchive read;
  const int status = read_archive(archive, buffer, read);
  return status < 0 ? status : walk_read_archive(archive, read, sink);
}

int read_archive(const ArchiveRef& archive, ArchiveBuffer& buffer, ReadArchive& read,
                 const std::function<void()>& before_device) {
  uint8_t* data = buffer.get(archive.read_limit);
  if (!data) return kNoMemory;
  read.unreadable.clear();
  const int count =
      load_bin(*archive.drive, archive.path, {data, archive.read_limit}, 1, archive.read_limit, 0, archive.label,
               &read.unreadable, before_device);
  if (count < 0) return count;
  read.bytes = {data, static_cast<size_t>(count)};
  return kOk;
}

int walk_read_archive(const ArchiveRef& archive, const ReadArchive& read, PictureSink& sink) {
  const std::vector<ByteRange>& unreadable = read.unreadable;
  if (!unreadable.empty()) {
    uint64_t bytes = 0;
    for (const ByteRange& r : unreadable) bytes += r.end - r.begin;
    sink.note("cannot read all of " + archive.label + ": " + std::to_string(bytes) + " bytes in " +
              std::to_string(unreadable.size()) + (unreadable.size() == 1 ? " area" : " areas") +
              " failed twice (input/output error); the pictures made of them are lost");
  }
  return walk_archive(read.bytes, archive.file, archive.label, archive.group, sink, unreadable);
}
