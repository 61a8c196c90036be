#include <string>
#include <vector>

#include "front/front.h"
#include "host/host.h"

#ifdef _WIN32
#include "host/utf16_windows.h"

// The arguments come as UTF-16, so that a path in any language arrives
// whole; the program works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  host_guard_standard_streams();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8_of(argv[i]));
  return extractor_main(arguments);
}
#else
int main(int argc, char** argv) {
  host_guard_standard_streams();
  return extractor_main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
