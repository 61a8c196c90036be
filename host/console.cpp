#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "host/host.h"

namespace {

bool g_utf8 = false;
std::string* g_sink = nullptr;

void emit(const char* data, size_t len) {
  if (len == 0) return;
  if (g_sink) {
    g_sink->append(data, len);
  } else {
    std::fwrite(data, 1, len, stdout);
  }
}

// Shift_JIS (code page 932) to UTF-8; empty when the conversion is not
// available, and the caller then prints the stored bytes.
std::string sjis_to_utf8(const char* sjis) {
  static iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t in_left = std::strlen(sjis);
  std::string out(in_left * 2 + 8, '\0');
  char* in = const_cast<char*>(sjis);
  char* dst = out.data();
  size_t out_left = out.size();
  if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

void con_init() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  g_utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
}

void con_capture(std::string* sink, bool utf8) {
  g_sink = sink;
  g_utf8 = utf8;
}

void con_text(const char* sjis) {
  if (g_utf8) {
    const std::string utf8 = sjis_to_utf8(sjis);
    if (!utf8.empty()) {
      emit(utf8.data(), utf8.size());
      return;
    }
  }
  emit(sjis, std::strlen(sjis));
}

void con_bytes(std::string_view bytes) { emit(bytes.data(), bytes.size()); }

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
  emit(shown.data(), shown.size());
}

void con_flush() {
  if (!g_sink) std::fflush(stdout);
}

int con_getchar() { return std::getchar(); }
