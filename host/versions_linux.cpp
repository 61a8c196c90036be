/*
 * Reports the libcdio version fixed at compile time and the C library's found at run time.
 */
#include <cdio/version.h>
#include <gnu/libc-version.h>

#include "host/host.h"

std::string host_library_versions() {
  return std::string("libcdio and libiso9660 ") + CDIO_VERSION + " (ISO 9660 images)\nGNU C library " +
         gnu_get_libc_version() + " (iconv)\n";
}

std::string host_source_note() { return {}; }
