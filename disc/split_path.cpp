#include <cstring>
#include <string>

#include "disc/disc.h"
#include "report/report.h"

int split_path(const char* path, char* dir, char* name, char* ext) {
  if (!path) return kBadArgument;
  const size_t len = std::strlen(path);
  if (len >= 256) return kPathTooLong;
  std::string work(path, len);

  std::string extension;
  const size_t dot = work.rfind('.');
  if (dot != std::string::npos && work.find('\\', dot) == std::string::npos) {
    extension = work.substr(dot + 1);
    work.resize(dot);
  }
  if (ext) {
    if (extension.size() >= 16) return kExtTooLong;
    std::memcpy(ext, extension.c_str(), extension.size() + 1);
  }

  const size_t slash = work.rfind('\\');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  if (name) {
    const size_t name_len = work.size() - name_start;
    if (name_len >= 64) return kNameTooLong;
    std::memcpy(name, work.c_str() + name_start, name_len + 1);
  }

  work.resize(name_start);
  if (dir) std::memcpy(dir, work.c_str(), work.size() + 1);
  return kOk;
}
