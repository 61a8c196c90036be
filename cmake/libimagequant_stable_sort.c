/* The qsort libimagequant calls in the Windows build: a stable sort. Its
   sorts (palette entries by popularity, colours by distance, the four
   channels by variance) meet equal keys, and glibc's qsort, a merge sort,
   keeps those in order; the C runtime's qsort on Windows does not, and
   gives other palettes than the Linux build. Every stable sort gives the
   same order. Insertion: libimagequant sorts at most 256 items at a time. */
#include <stddef.h>
#include <string.h>

void skyrune_stable_qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
  unsigned char *const first = base;
  unsigned char held[size];
  for (size_t i = 1; i < count; ++i) {
    unsigned char *const item = first + i * size;
    size_t to = i;
    while (to > 0 && compare(first + (to - 1) * size, item) > 0) --to;
    if (to == i) continue;
    memcpy(held, item, size);
    memmove(first + (to + 1) * size, first + to * size, (i - to) * size);
    memcpy(first + to * size, held, size);
  }
}
