// Windows: the program works in UTF-8; the system's own calls take UTF-16.
// Every path goes through these on its way to the system and back.
#pragma once

#include <string>
#include <string_view>

// UTF-16 of UTF-8 text (a byte that is not UTF-8 becomes U+FFFD).
std::wstring wide_of(std::string_view utf8);
// UTF-8 of UTF-16 text (a lone surrogate becomes U+FFFD).
std::string utf8_of(std::wstring_view wide);
