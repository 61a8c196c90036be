#include <list>
#include <mutex>

#include "host/ascii.h"
#include "host/host.h"
#include "report/messages.h"
#include "report/report.h"

namespace {

// Text before the label of a code of -200 and below; every one of them ends
// with the label and a line end.
const char* labelled_text(int code) {
  switch (code) {
    case kFileNotFound:
      return msg::kFileNotFound;
    case kNotSupported:
      return msg::kNotSupported;
    case kBadArgument:
      return msg::kBadArgument;
    case kNoMemory:
      return msg::kNoMemory;
    case kReadFailed:
      return msg::kReadFailed;
    case kWriteFailed:
      return msg::kWriteFailed;
    default:
      return msg::kGenericIn;
  }
}

// Whole line of a code from -199 to -2; null for the codes without one.
const char* unlabelled_text(int code) {
  switch (code) {
    case kPathTooLong:
      return msg::kPathTooLong;
    case kNameTooLong:
      return msg::kNameTooLong;
    case kExtTooLong:
      return msg::kExtTooLong;
    case kNoFileExists:
      return msg::kNoFileExists;
    case kDriveInvalid:
      return msg::kDriveInvalid;
    default:
      return nullptr;
  }
}

bool g_english = false;

// What a thread's messages are about. Kept in a list that lives until the
// program ends, not in thread_local objects: with the Windows toolchain the
// destructors of thread_local objects run after their storage is gone.
struct ThreadReports {
  ReportScope scope;
  std::string cause;
  std::vector<std::string> reasons;
};

ThreadReports& mine() {
  static std::mutex mutex;
  static std::list<ThreadReports> all;
  thread_local ThreadReports* reports = nullptr;
  if (!reports) {
    const std::lock_guard lock(mutex);
    reports = &all.emplace_back();
  }
  return *reports;
}

}  // namespace

std::string result_text(int code, const char* label) {
  const std::string routine = label ? label : "?";
  switch (code) {
    case kPathTooLong:
      return "the path is too long";
    case kNameTooLong:
      return "the name is too long";
    case kExtTooLong:
      return "the extension is too long";
    case kNoFileExists:
      return "no archive matches";
    case kDriveInvalid:
      return "not a drive letter";
    case kFileNotFound:
      return "the archive is not on the disc or cannot be opened";
    case kNotSupported:
      return "the archive's layout is not supported";
    case kBadArgument:
      return routine + " was given what it cannot work on (sides, a palette or sizes it does not take)";
    case kNoMemory:
      return "not enough memory";
    case kReadFailed:
      return "it could not be read from the disc (input/output error)";
    case kWriteFailed:
      return "the picture could not be written";
    default:
      return routine + " failed with code " + std::to_string(code);
  }
}

namespace {

std::string shown(const std::string& name) { return escape_control_bytes(name); }

// Prints the system's message for an error code; -1.
int print_message(int code, const char* label) {
  con_text(msg::kErrorPrefix);
  if (code <= -200) {
    if (!label) return print_message(kBadArgument, "errormes");
    con_text(labelled_text(code));
    con_name(label);
    con_bytes("\n");
  } else if (const char* text = unlabelled_text(code)) {
    con_text(text);
  }
  return kReported;
}

}  // namespace

ReportScope& report_scope() { return mine().scope; }
std::vector<std::string>& report_reasons() { return mine().reasons; }
void report_in_english(bool on) { g_english = on; }
void report_reason(std::string why) { mine().cause = std::move(why); }

std::string reason_line(int code, const char* label, const std::string& cause) {
  const ReportScope& scope = mine().scope;
  std::string line;
  if (!scope.archive.empty()) line += shown(scope.archive) + ": ";
  if (scope.entry >= 0) {
    line += "entry " + std::to_string(scope.entry);
    line += scope.entry_name.empty() ? ": " : " (" + shown(scope.entry_name) + "): ";
  }
  if (!scope.picture.empty()) line += "picture " + shown(scope.picture) + ": ";
  line += cause.empty() ? result_text(code, label) : shown(cause);
  return line;
}

int errormes(int code, const char* label) {
  ThreadReports& reports = mine();
  std::string cause = std::exchange(reports.cause, {});
  if (code >= kReported) return code;
  const int r = print_message(code, label);
  // After the message, so that a log of both streams reads in order.
  if (g_english) {
    reports.reasons.push_back(reason_line(code, label, cause));
    con_error(reports.reasons.back());
  }
  return r;
}
