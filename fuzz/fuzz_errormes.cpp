// The reporter on arbitrary codes and labels, with and without the UTF-8
// conversion: its answer follows the code, it prints nothing for -1 and
// above, and a label can never put a control byte on the console: every
// report is at most one line.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/host.h"
#include "report/report.h"

namespace {

std::string shown(const std::string& label) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : label) {
    if (c < 0x20 || c == 0x7F)
      s += std::string("\\x") + hex[c >> 4] + hex[c & 0x0F];
    else
      s += static_cast<char>(c);
  }
  return s;
}

}  // namespace

// Input: the code (i32), a flag byte (bit 0: UTF-8 console, bit 1: no
// label), then the label (up to its first NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const int code = static_cast<int>(in.u32());
  const uint8_t flags = in.u8();
  const fuzz::Bytes rest = in.rest();
  const std::string label(rest.begin(), std::find(rest.begin(), rest.end(), 0));

  std::string printed;
  con_capture(&printed, flags & 1);
  const int r = errormes(code, flags & 2 ? nullptr : label.c_str());
  con_capture(nullptr, false);

  if (code >= -1) return fuzz::require(r == code && printed.empty(), "success or -1 reported"), 0;
  fuzz::require(r == -1, "error not turned into -1");
  fuzz::require(printed.rfind("Error!  ", 0) == 0, "report without its prefix");
  for (size_t i = 0; i < printed.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(printed[i]);
    fuzz::require(c != 0x7F && (c >= 0x20 || (c == '\n' && i + 1 == printed.size())),
                  "control byte or line break inside a report");
  }
  if (code <= -200 && !(flags & 2)) {
    const std::string tail = shown(label) + "\n";
    fuzz::require(
        printed.size() >= tail.size() && printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0,
        "label not at the end of the report");
  }
  return 0;
}
