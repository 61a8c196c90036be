#include <cdio/version.h>

#include <string_view>

#include "host/host.h"

// CDIO_VERSION names the machine libcdio was configured on; the libraries
// linked here were built for the host the build gives.
std::string host_library_versions() {
  const std::string_view version(CDIO_VERSION);
  return "libcdio and libiso9660 " + std::string(version.substr(0, version.find(' '))) +
         " " SKYRUNE_LIBCDIO_HOST " (ISO 9660 images)\n";
}

std::string host_source_note() { return {}; }
