#include "host/host.h"

std::string host_library_versions() { return "Windows system libraries only\n"; }

std::string host_source_note() {
  return "\nOn Windows SOURCE is a drive letter or a folder: ISO images and CD dumps are read on\nLinux only.\n";
}
