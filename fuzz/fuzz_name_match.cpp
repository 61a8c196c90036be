// The host layer's wildcard matcher on arbitrary patterns and names, against
// a plain table-driven reading of the rules: '?' one character, '*' any run,
// ASCII letters of either case alike.
#include <string>
#include <string_view>

#include "disc/disc.h"
#include "fuzz/fuzz_support.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool reference_match(std::string_view pattern, std::string_view name) {
  // fits[j]: the pattern so far matches the first j characters of the name.
  std::vector<bool> fits(name.size() + 1, false);
  fits[0] = true;
  for (char p : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    for (size_t j = 0; j <= name.size(); ++j) {
      if (p == '*') {
        next[j] = fits[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && fits[j - 1]) {
        next[j] = p == '?' || upper(p) == upper(name[j - 1]);
      }
    }
    fits = next;
  }
  return fits[name.size()];
}

}  // namespace

// Input: pattern, a NUL, then the name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  if (cut == std::string_view::npos || size > 600) return 0;
  const std::string pattern(all.substr(0, cut)), name(all.substr(cut + 1));
  fuzz::require(name_matches(pattern, name) == reference_match(pattern, name), "match differs");
  return 0;
}
