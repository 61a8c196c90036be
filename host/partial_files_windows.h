// Windows: how the threads that write temporary files meet the console
// handler, which runs on a thread of its own while they go on.
#pragma once

#include <windows.h>

#include <string>

#include "host/partial_files.h"
#include "host/utf16_windows.h"

namespace partial_files {

// Waits for the console handler to end the process.
[[noreturn]] inline void park() {
  for (;;) Sleep(INFINITE);
}

// A thread makes, names or moves a temporary file inside a guard: once the
// handler has begun, the thread parks instead, and the handler waits for the
// guarded ones before it removes what is held. A thread parks with its file
// closed (`held`, when given): a folder that holds an open file cannot be
// removed, and a parked thread never closes it.
class EndingGuard {
 public:
  explicit EndingGuard(HANDLE* held = nullptr) : held_(held) {
    busy.fetch_add(1);
    if (ending.load()) {
      busy.fetch_sub(1);
      close_and_park();
    }
  }
  ~EndingGuard() {
    if (ending.load()) close_held();
    busy.fetch_sub(1);
    if (ending.load()) close_and_park();
  }
  EndingGuard(const EndingGuard&) = delete;
  EndingGuard& operator=(const EndingGuard&) = delete;

 private:
  void close_held() {
    if (!held_ || *held_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(*held_);
    *held_ = INVALID_HANDLE_VALUE;
  }
  [[noreturn]] void close_and_park() {
    close_held();
    park();
  }
  HANDLE* held_;
};

// A new temporary file at path. CREATE_NEW never opens what is already
// there, a link included. It is shared only for deletion: no other run can
// open it while it is ours (their clean-up opens with no sharing, which
// fails), and the handler can delete it while it is open; it goes when the
// last handle closes.
inline HANDLE create_temporary(const std::string& path, DWORD access) {
  return CreateFileW(wide_of(path).c_str(), access, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace partial_files
