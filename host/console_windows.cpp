// Windows: the system's texts are printed as the stored Shift_JIS bytes, and
// standard input and output carry bytes unchanged, as on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console_out.h"
#include "host/host.h"

namespace {

constexpr UINT kShiftJis = 932;
UINT g_own_code_page = 0;

void restore_code_page() { SetConsoleOutputCP(g_own_code_page); }

// A console window shows the bytes in its output code page: it gets 932 while
// the program runs, so that the texts read as Japanese, and its own back at
// exit. Output to a file or pipe is left alone.
void show_texts_as_shift_jis() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  const UINT own = GetConsoleOutputCP();
  if (own == kShiftJis || !SetConsoleOutputCP(kShiftJis)) return;
  g_own_code_page = own;
  std::atexit(restore_code_page);
}

}  // namespace

void console_convert_texts(bool) {}

void con_init() {
  // In text mode "\n" would go out as "\r\n" and a typed "\r\n" would come in
  // as "\n".
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  show_texts_as_shift_jis();
}

void con_text(const char* sjis) { console_write(sjis, std::strlen(sjis)); }
