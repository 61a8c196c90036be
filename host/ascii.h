// ASCII case for names on discs and of files: the system's own rules ignore
// the case of ASCII letters only, whatever the locale.
#pragma once

#include <string>
#include <string_view>

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// The one wildcard match of the program, ASCII case ignored: '?' stands for
// one character and '*' for any run. Where within_components, neither
// matches a '/', as in the shell; for a bare name it makes no difference.
// The greedy match with one point to go back to (the last '*'): linear in
// practice and never worse than pattern length × text length.
inline bool wildcard_matches(std::string_view pattern, std::string_view text, bool within_components) {
  const auto crosses = [&](char c) { return within_components && c == '/'; };
  size_t p = 0, t = 0, star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() &&
               ((pattern[p] == '?' && !crosses(text[t])) || lower_ascii(pattern[p]) == lower_ascii(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos && !crosses(text[star_text])) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A name from the disc as a terminal may show it: bytes 0x00-0x1F and 0x7F
// as \xNN, so that no name can move the cursor or end a line.
inline std::string escape_control_bytes(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 0x0F];
    } else {
      text += ch;
    }
  }
  return text;
}
