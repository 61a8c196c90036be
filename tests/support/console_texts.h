// The program's console texts as the tests expect them, in UTF-8.
#pragma once

#include <string>

inline const std::string kBanner =
    "Skyrune -PlayStation2-  Image Extractor v1.01\n"
    "Pictures are written as BMP files into the current directory.\n"
    "\n"
    "ゲームディスクが入っているドライブ名を入力して下さい。\n"
    "drive letter >\n";

// Message heads; the label and line end follow where the message has them.
inline const std::string kNoFile = "Error!  ファイルが存在しません。\n";
inline const std::string kNotFound = "Error!  ファイルが見つかりません。> ";
inline const std::string kNotSupported = "Error!  このファイルは非対応です。> ";
