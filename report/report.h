// Result codes and the one error reporter. Every layer above the host
// returns these codes and hands its callees' results to errormes; the
// messages are the system's own Shift_JIS texts (report/messages.h), printed
// through the host's console.
#pragma once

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
