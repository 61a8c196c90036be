// Preloaded into the program (LD_PRELOAD) by the interrupt tests: the thread
// that has just created a temporary file with mkostemp sends itself the
// signal numbered by SKYRUNE_SIGNAL_AT_CREATE before mkostemp returns. That
// is the earliest moment a signal can find the new file, and the program has
// had no chance yet to note it anywhere after its creation.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

extern "C" int mkostemp(char* name_template, int flags) {
  using Mkostemp = int (*)(char*, int);
  static const Mkostemp next = reinterpret_cast<Mkostemp>(dlsym(RTLD_NEXT, "mkostemp"));
  const int fd = next(name_template, flags);
  const char* sig = getenv("SKYRUNE_SIGNAL_AT_CREATE");
  if (fd >= 0 && sig) raise(atoi(sig));
  return fd;
}
