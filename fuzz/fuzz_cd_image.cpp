// CD dumps of arbitrary bytes (a raw image alone, or with a cue sheet), and
// ISO 9660 images.
constexpr bool kCdDumps = true;
#include "fuzz/fuzz_image.h"
