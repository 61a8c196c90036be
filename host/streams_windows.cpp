// Windows: closed standard streams.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "host/host.h"

void host_guard_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // Negative covers both -1, a bad descriptor, and -2, no stream attached; either one is given
    // NUL.
    if (_get_osfhandle(fd) >= 0) continue;
    const int null = _open("NUL", _O_RDWR | _O_BINARY);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
}
