#include <cdio/version.h>

#include "host/host.h"

std::string host_library_versions() {
  return std::string("libcdio and libiso9660 ") + CDIO_VERSION + " (ISO 9660 images)\n";
}

std::string host_source_note() { return {}; }
