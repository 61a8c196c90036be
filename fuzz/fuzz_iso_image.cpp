// ISO 9660 images of arbitrary bytes, held in memory.
constexpr bool kCdDumps = false;
#include "fuzz/fuzz_image.h"
