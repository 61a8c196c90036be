// Result codes and the one error reporter. Every layer above the host
// returns these codes and hands its callees' results to errormes; the
// messages are the system's own Shift_JIS texts (report/messages.h), printed
// through the host's console.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// What this thread's messages are about: the archive (as its messages name
// it), the entry being walked (counted from 0, with its stored name) and the
// picture once it is named. Argument mode adds to each message one line of
// plain English on standard error built from them.
struct ReportScope {
  std::string archive;
  int64_t entry = -1;  // none below 0
  std::string entry_name;
  std::string picture;
};
ReportScope& report_scope();

// Sets this thread's scope for as long as it lives, then puts the old one back.
class ScopedReport {
 public:
  explicit ScopedReport(ReportScope scope) : saved_(std::exchange(report_scope(), std::move(scope))) {}
  ~ScopedReport() { report_scope() = std::move(saved_); }
  ScopedReport(const ScopedReport&) = delete;
  ScopedReport& operator=(const ScopedReport&) = delete;

 private:
  ReportScope saved_;
};

// From now on every message also gets its English line
// ("skyrune-extract: ARCHIVE: entry 4 (NAME): WHY") on standard error.
void report_in_english(bool on);
// Why the next message of this thread is given, in plain English; without
// one the line says what the message's code means.
void report_reason(std::string why);
// The English lines this thread has given since they were last taken.
std::vector<std::string>& report_reasons();
// The English line of a message in this thread's scope, without its ending.
std::string reason_line(int code, const char* label, const std::string& cause);
// The one English text of a result code (label: the routine that gave it),
// for where no cause says more.
std::string result_text(int code, const char* label = nullptr);
