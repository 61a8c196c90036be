// UTF-8 texts of the tests turned into the Shift_JIS bytes the console prints
// where it does not expect UTF-8.
#pragma once

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

inline std::string sjis(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of 0, so empty text would be reported as bad UTF-8.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // UTF-16 never needs more units than UTF-8 has bytes: a hiragana letter is 3 bytes but one unit.
  std::wstring wide(utf8.size(), L'\0');
  const int wide_len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), size);
  if (wide_len == 0) throw std::runtime_error("text not in UTF-8");
  std::string out(utf8.size() * 2, '\0');
  BOOL lost = FALSE;
  const int len =
      WideCharToMultiByte(932, 0, wide.data(), wide_len, out.data(), static_cast<int>(out.size()), nullptr, &lost);
  // The call succeeds even when a character has no CP932 form and a default replaces it; only lost
  // tells.
  if (len == 0 || lost) throw std::runtime_error("text not in CP932");
  out.resize(static_cast<size_t>(len));
  return out;
}

#else
#include <iconv.h>

inline std::string sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 conversion");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* dst = out.data();
  const size_t r = iconv(cd, &in, &in_left, &dst, &out_left);
  // Closed before the check, so that the throw does not leak the descriptor.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("text not in CP932");
  // iconv lowers out_left by what it wrote: one hiragana letter has 3 * 2 + 8 = 14 bytes of room,
  // 12 stay unused, 2 are kept.
  out.resize(out.size() - out_left);
  return out;
}
#endif
