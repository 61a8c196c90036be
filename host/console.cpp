// The console's output and input, the same on every system.
#include <cstdio>

#include "host/console_out.h"
#include "host/host.h"

namespace {

std::string* g_sink = nullptr;

}  // namespace

void console_write(const char* data, size_t len) {
  if (len == 0) return;
  if (g_sink) {
    g_sink->append(data, len);
  } else {
    std::fwrite(data, 1, len, stdout);
  }
}

void con_capture(std::string* sink, bool utf8) {
  g_sink = sink;
  console_convert_texts(utf8);
}

void con_bytes(std::string_view bytes) { console_write(bytes.data(), bytes.size()); }

void con_name(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += hex[c >> 4];
      shown += hex[c & 0x0F];
    } else {
      shown += static_cast<char>(c);
    }
  }
  console_write(shown.data(), shown.size());
}

void con_flush() {
  if (!g_sink) std::fflush(stdout);
}

int con_getchar() { return std::getchar(); }
