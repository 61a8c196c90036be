// What the systems' output halves share: the output folder and the reason
// of a failed output call.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/host.h"
#include "host/partial_files.h"

namespace {

// Kept in a plain array: a thread_local with a destructor is not safe at the
// exit of a worker thread with every toolchain (mingw-w64 frees it twice).
thread_local char t_last_error[256];

}  // namespace

void partial_files::set_output_error(const std::string& reason) {
  const size_t n = std::min(reason.size(), sizeof t_last_error - 1);
  std::memcpy(t_last_error, reason.data(), n);
  t_last_error[n] = '\0';
}

std::string host_output_error() { return t_last_error; }

bool host_make_folders(const std::string& folder, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) why = ec.message();
  return !ec;
}
