#include "archive/archive.h"
#include "host/host.h"
#include "report/report.h"

int load_bin(const char* path, uint8_t* buffer, uint8_t mode, uint32_t length, uint32_t offset) {
  if (!path || !buffer || length > 0x7FFFFFFFu) return kBadArgument;
  FileHandle file = host_open_read(path);
  if (!file) return errormes(kFileNotFound, path);
  if (offset != 0 && std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return kReadFailed;

  size_t got = 0;
  while (got < length) {
    const size_t n = std::fread(buffer + got, 1, length - got, file.get());
    if (n == 0) break;
    got += n;
  }
  if (std::ferror(file.get())) return kReadFailed;
  if (mode != 0) return static_cast<int>(got);
  return got == length ? kOk : kReadFailed;
}
