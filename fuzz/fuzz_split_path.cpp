// split_path on arbitrary texts: the outputs stay inside their 256, 64 and
// 16 bytes (allocated to exactly that), the limits give their codes, and an
// accepted split puts the path back together; dir may be the path itself.
#include <cstring>
#include <memory>
#include <string>

#include "disc/disc.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Split {
  int result;
  std::string dir, name, ext;
};

// Bits 1, 2 and 4 of wanted ask for dir, name and ext, and the others are passed as null, so 7
// asks for all three and 5 for dir and ext. An output not asked for comes back as an empty text.
Split split(const std::string& path, uint8_t wanted) {
  auto dir = std::make_unique<char[]>(256), name = std::make_unique<char[]>(64), ext = std::make_unique<char[]>(16);
  dir[0] = name[0] = ext[0] = '\0';
  const int r = split_path(path.c_str(), wanted & 1 ? dir.get() : nullptr, wanted & 2 ? name.get() : nullptr,
                           wanted & 4 ? ext.get() : nullptr);
  return {r, dir.get(), name.get(), ext.get()};
}

}  // namespace

// Input: which outputs are wanted, then the path (up to its first NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t wanted = in.u8();
  const fuzz::Bytes rest = in.rest();
  const std::string path(rest.begin(), std::find(rest.begin(), rest.end(), 0));

  // The last dot starts an extension only when no backslash follows it: in e:\a.b\c the dot is at
  // 4 and a backslash at 6, so the stem is the whole path and name_len is 8 - 7 = 1.
  const size_t dot = path.rfind('.');
  const bool has_ext = dot != std::string::npos && path.find('\\', dot) == std::string::npos;
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  const size_t slash = stem.rfind('\\');
  const size_t name_len = stem.size() - (slash == std::string::npos ? 0 : slash + 1);

  const Split all = split(path, 7);
  // The order matters: a path that breaks several limits must give the code of the first one
  // tested here. Each limit leaves room for the closing NUL, so 255 characters pass and 256 do
  // not; the extension is counted without its dot.
  if (path.size() >= 256) return fuzz::require(all.result == -101, "long path accepted"), 0;
  if (has_ext && path.size() - dot - 1 >= 16) return fuzz::require(all.result == -103, "long extension accepted"), 0;
  if (name_len >= 64) return fuzz::require(all.result == -102, "long name accepted"), 0;
  fuzz::require(all.result == 0, "path refused");
  // The dot is put back from has_ext, because an empty ext alone cannot tell "x." from "x".
  fuzz::require(all.dir + all.name + (has_ext ? "." + all.ext : "") == path, "parts do not make the path");
  fuzz::require(all.name.find('\\') == std::string::npos && all.ext.find_first_of(".\\") == std::string::npos,
                "separator inside name or extension");
  fuzz::require(all.dir.empty() || all.dir.back() == '\\', "directory without its backslash");

  const Split some = split(path, wanted);
  fuzz::require(some.result == 0, "partial split refused");
  fuzz::require(some.dir == (wanted & 1 ? all.dir : "") && some.name == (wanted & 2 ? all.name : "") &&
                    some.ext == (wanted & 4 ? all.ext : ""),
                "partial split differs");

  // Exactly the path and its NUL, so a write past the path's own length leaves the buffer.
  auto same = std::make_unique<char[]>(path.size() + 1);
  std::memcpy(same.get(), path.c_str(), path.size() + 1);
  fuzz::require(split_path(same.get(), same.get(), nullptr, nullptr) == 0 && all.dir == same.get(),
                "directory into the path's own buffer differs");
  return 0;
}
