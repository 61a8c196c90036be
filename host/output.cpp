// What the systems' output halves share: the output folder, and the reasons
// that mean a shortage.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/host.h"
#include "host/partial_files.h"

std::string partial_files::random_suffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string s(kSuffixLength, 'a');
  for (char& c : s) c = kChars[random() % (sizeof kChars - 1)];
  return s;
}

bool host_make_folders(const std::string& folder_text, std::string& why) {
  // The program's paths are UTF-8; a path made from plain chars would be
  // read in the ANSI code page on Windows.
  const std::filesystem::path folder(std::u8string(folder_text.begin(), folder_text.end()));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) why = ec.message();
  return !ec;
}

bool host_is_shortage(const std::string& reason) {
  for (int error : {EMFILE, ENFILE, ENOMEM})
    if (reason == std::strerror(error)) return true;
  return false;
}
