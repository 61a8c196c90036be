// The naming rules on arbitrary entry names: get_o_name never writes past
// its 20-byte output, and what it accepts is a bare file name in the current
// folder made of the stem before the last separator; chk_fname and chk_pair
// agree with a plain reading of their rules.
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "fuzz/fuzz_support.h"

namespace {

bool forbidden(unsigned char c) { return c < 0x20 || c > 0x7E || std::strchr("\"\\?*<>|:/", c) != nullptr; }

int expected_chk_fname(const std::string& text, uint32_t limit) {
  const size_t walked = std::min<size_t>(text.size(), limit);
  for (size_t i = 0; i < walked; ++i)
    if (forbidden(static_cast<unsigned char>(text[i]))) return -1;
  return walked == 0 || walked == limit ? -1 : 0;
}

void check_output_name(const std::string& name, uint8_t g) {
  auto work = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(work.get(), name.c_str(), name.size() + 1);
  auto out = std::make_unique<char[]>(20);
  const int r = get_o_name(work.get(), out.get(), g);

  const size_t sep = name.rfind(g > 1 ? '_' : '.');
  if (sep == std::string::npos) return fuzz::require(r == -501, "name without separator accepted");
  if (sep >= 14) return fuzz::require(r == -102, "stem of 14 or more accepted");
  std::string want = name.substr(0, sep);
  if (g == 2 && name.compare(sep + 1, 2, "09") == 0) want += "_a";
  want += ".bmp";
  if (expected_chk_fname(want, 20) != 0) return fuzz::require(r == -501, "unusable file name accepted");
  fuzz::require(r == 0 && want == out.get(), "output name differs");
  fuzz::require(std::strpbrk(out.get(), "/\\") == nullptr, "output name leaves the current folder");
}

void check_pair(const std::string& name, uint8_t g) {
  uint8_t lowered = g;
  const int r = chk_pair(name.c_str(), lowered);
  const size_t us = name.rfind('_');
  const bool announces =
      us != std::string::npos && (name.compare(us, 3, "_00") == 0 || name.compare(us, 3, "_08") == 0);
  if (g != 2 || announces) return fuzz::require(r == 0 && lowered == g, "pair broken without cause");
  fuzz::require(r == -1 && lowered == 1, "pair not broken");
}

}  // namespace

// Input: g, a limit for chk_fname, then the name (up to its first NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t g = in.u8();
  const uint32_t limit = in.u8();
  const fuzz::Bytes rest = in.rest();
  const std::string name(rest.begin(), std::find(rest.begin(), rest.end(), 0));
  check_output_name(name, g);
  check_pair(name, g);
  fuzz::require(chk_fname(name.c_str(), limit) == expected_chk_fname(name, limit), "chk_fname differs");
  fuzz::require(chk_fname(nullptr, limit) == -501, "null text accepted");
  return 0;
}
