// Front end: the entry dialogue, the batch driver and the one error reporter
// through which every routine's result passes.
#pragma once

#include <string>

// Result codes. 0 is success, -1 an error already reported, anything below
// an error not yet reported.
enum ResultCode : int {
  kOk = 0,
  kReported = -1,
  kPathTooLong = -101,
  kNameTooLong = -102,
  kExtTooLong = -103,
  kNoFileExists = -104,
  kDriveInvalid = -105,
  kFileNotFound = -201,
  kNotSupported = -202,
  kBadArgument = -501,
  kNoMemory = -503,
  kReadFailed = -601,
  kWriteFailed = -602,
};

// Prints the message for an error code (label: the failing routine, or the
// path for -201) and answers -1; results of -1 and above pass unchanged.
int errormes(int code, const char* label);

// Splits "dir\name.ext". Each output may be null; dir holds 256 characters,
// name 64, ext 16 (terminators included). dir may be path itself.
int split_path(const char* path, char* dir, char* name, char* ext);

// One folder pass: every archive matching root + "ILLUST\" + pattern.
int dec_illust(const std::string& root, const std::string& pattern);
// The fixed archives of the image root.
int dec_fixed(const std::string& root);

// The whole program: dialogue, batch, exit status.
int extractor_main();
