// Preloaded into the program (LD_PRELOAD) by the interrupt tests. The thread
// that has just given a temporary file its name (mkostemps for a named
// temporary file, linkat for an unnamed one) sends itself the signal
// numbered by SKYRUNE_SIGNAL_AT_CREATE before that call returns: the earliest
// moment a signal can find the new name, before the program could note it
// anywhere. With SKYRUNE_NO_UNNAMED_FILES set, opening an unnamed file
// (O_TMPFILE) fails as on a file system without them.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>

namespace {

template <typename Function>
Function next_of(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void signal_if_asked(int result) {
  const char* sig = getenv("SKYRUNE_SIGNAL_AT_CREATE");
  if (result >= 0 && sig) raise(atoi(sig));
}

int open_with(const char* name, const char* path, int flags, va_list args) {
  using Open = int (*)(const char*, int, ...);
  static const Open next_open = next_of<Open>("open");
  static const Open next_open64 = next_of<Open>("open64");
  const bool has_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("SKYRUNE_NO_UNNAMED_FILES")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return (name[4] == '6' ? next_open64 : next_open)(path, flags, mode);
}

}  // namespace

extern "C" int mkostemps(char* name_template, int suffix_length, int flags) {
  using Mkostemps = int (*)(char*, int, int);
  static const Mkostemps next = next_of<Mkostemps>("mkostemps");
  const int fd = next(name_template, suffix_length, flags);
  signal_if_asked(fd);
  return fd;
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  using Linkat = int (*)(int, const char*, int, const char*, int);
  static const Linkat next = next_of<Linkat>("linkat");
  const int r = next(from_folder, from, to_folder, to, flags);
  signal_if_asked(r);
  return r;
}

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_with("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_with("open64", path, flags, args);
  va_end(args);
  return fd;
}
