// What the systems' output halves share: the output folder.
#include <filesystem>

#include "host/host.h"

bool host_make_folders(const std::string& folder, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) why = ec.message();
  return !ec;
}
