// Runs a fuzz target without libFuzzer: every file of the folders (or the
// files) named on the command line is handed to LLVMFuzzerTestOneInput once,
// in name order. A broken property aborts, so the seed corpora work as
// regression tests in any build. A folder without inputs is an error, so a
// lost corpus cannot pass unseen.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_of(const fs::path& given) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(given, ec)) {
    if (fs::is_regular_file(given, ec)) found.push_back(given);
    return found;
  }
  for (const auto& entry : fs::recursive_directory_iterator(given, ec))
    if (entry.is_regular_file()) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    // Absolute, because some targets change the current folder per input.
    const fs::path given = fs::absolute(argv[i]);
    const std::vector<fs::path> inputs = inputs_of(given);
    if (inputs.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", given.c_str());
      return 1;
    }
    for (const fs::path& input : inputs) {
      const fuzz::Bytes bytes = fuzz::read_file(input);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs of %s replayed\n", inputs.size(), given.c_str());
  }
  return 0;
}
