// Linux: the system's Shift_JIS texts are converted to UTF-8 (iconv from code
// page 932) when the locale's codeset is UTF-8, else printed as stored.
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <mutex>
#include <string>

#include "host/console_out.h"
#include "host/host.h"

namespace {

bool g_utf8 = false;

// The one converter of the process, opened at con_init: a worker that
// opened its own could find no descriptor left for it. A converter keeps
// state between calls, so one thread uses it at a time.
struct Converter {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::mutex mutex;
};
Converter& converter() {
  static Converter* const shared = new Converter;  // never closed: threads may print until the end
  return *shared;
}

// Empty when the conversion is not available; the caller then prints the
// stored bytes.
std::string sjis_to_utf8(const char* sjis) {
  Converter& c = converter();
  if (c.cd == reinterpret_cast<iconv_t>(-1)) return {};
  const std::lock_guard lock(c.mutex);
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  size_t in_left = std::strlen(sjis);
  std::string out(in_left * 2 + 8, '\0');
  char* in = const_cast<char*>(sjis);
  char* dst = out.data();
  size_t out_left = out.size();
  if (iconv(c.cd, &in, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

void console_convert_texts(bool utf8) { g_utf8 = utf8; }

void con_init() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  g_utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  if (g_utf8) converter();
}

void con_text(const char* sjis) {
  if (g_utf8) {
    const std::string utf8 = sjis_to_utf8(sjis);
    if (!utf8.empty()) {
      console_write(utf8.data(), utf8.size());
      return;
    }
  }
  console_write(sjis, std::strlen(sjis));
}
