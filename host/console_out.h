// What the two halves of the console share: the system-independent writer
// (console.cpp) and the handling of the system's own texts, which differs by
// system (console_linux.cpp, console_windows.cpp).
#pragma once

#include <cstddef>

// Bytes to standard output, or to the capture sink while one is set.
void console_write(const char* data, size_t len);

// Tests: whether the system's texts are converted to UTF-8. A system whose
// console always gets the stored Shift_JIS bytes ignores it.
void console_convert_texts(bool utf8);
