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

}  // namespace

int errormes(int code, const char* label) {
  if (code >= kReported) return code;
  con_text(msg::kErrorPrefix);
  if (code <= -200) {
    if (!label) return errormes(kBadArgument, "errormes");
    con_text(labelled_text(code));
    con_name(label);
    con_bytes("\n");
  } else if (const char* text = unlabelled_text(code)) {
    con_text(text);
  }
  return kReported;
}
