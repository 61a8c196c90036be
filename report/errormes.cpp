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
thread_local ReportScope t_scope;
thread_local std::string t_cause;
thread_local std::vector<std::string> t_reasons;

// What a code means when no cause was given.
std::string meaning_of(int code, const char* label) {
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
      return routine + " was given what it cannot work on";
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

// A name from the disc as a terminal may show it: bytes 0x00-0x1F and 0x7F as \xNN.
std::string shown(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 0x0F];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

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

ReportScope& report_scope() { return t_scope; }
std::vector<std::string>& report_reasons() { return t_reasons; }
void report_in_english(bool on) { g_english = on; }
void report_cause(std::string why) { t_cause = std::move(why); }

std::string english_line(int code, const char* label, const std::string& cause) {
  std::string line;
  if (!t_scope.archive.empty()) line += shown(t_scope.archive) + ": ";
  if (t_scope.entry >= 0) {
    line += "entry " + std::to_string(t_scope.entry);
    line += t_scope.entry_name.empty() ? ": " : " (" + shown(t_scope.entry_name) + "): ";
  }
  if (!t_scope.picture.empty()) line += "picture " + shown(t_scope.picture) + ": ";
  line += cause.empty() ? meaning_of(code, label) : shown(cause);
  return line;
}

int errormes(int code, const char* label) {
  std::string cause = std::exchange(t_cause, {});
  if (code >= kReported) return code;
  const int r = print_message(code, label);
  // After the message, so that a log of both streams reads in order.
  if (g_english) {
    t_reasons.push_back(english_line(code, label, cause));
    con_error(t_reasons.back());
  }
  return r;
}
