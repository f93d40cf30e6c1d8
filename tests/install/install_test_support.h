// What the install tests share: an event recorder that can be waited on,
// and where the sample programs are.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "tests/support/run_program.h"
#include "utils/file_system.h"

namespace InstallTest {

// One call of the callback. The text is copied into a std::wstring, so it stays valid after the
// caller's buffer has gone, and threadId is the thread the call came on.
struct Event {
  int code;
  double value;
  std::wstring text;
  DWORD threadId;
};

class EventRecorder {
 public:
  // The function returned points back at this recorder, so the recorder must outlive every worker
  // that holds a copy.
  DownloadCallback Callback() {
    return [this](int code, double value, const wchar_t* text) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({code, value, text, ::GetCurrentThreadId()});
      changed_.notify_all();
    };
  }
  // Returns a copy, so a test can walk the list while workers still add to it.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const auto& e : Events()) codes.push_back(e.code);
    return codes;
  }
  // Waits until an event with one of `codes` has arrived; false on time-out.
  bool WaitFor(std::initializer_list<int> codes, int timeoutMs = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The list is tested before any waiting and is never cleared, so an event that came earlier
    // counts as well.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& e : events_) {
        for (int c : codes) {
          if (e.code == c) return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// <build>\tools\samples\<name>; the tests run from <build>\tests\install.
inline std::wstring SampleProgram(const wchar_t* name) {
  const std::wstring dir = TestSupport::ThisProgramDirectory();
  // Cuts two levels: the inner rfind finds the last backslash, the outer one the backslash before
  // it. C:\b\tests\install gives C:\b.
  const std::wstring build = dir.substr(0, dir.rfind(L'\\', dir.rfind(L'\\') - 1));
  return build + L"\\tools\\samples\\" + name;
}

using Utils::FileExists;

inline bool ProcessAlive(DWORD pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  // A process handle is signalled once the process has ended, so a time-out after 0 ms means it
  // still runs.
  const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return alive;
}

inline void EndProcess(DWORD pid) {
  // SYNCHRONIZE is for the wait: TerminateProcess returns before the process is gone.
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;
  ::TerminateProcess(process, 0);
  ::WaitForSingleObject(process, 10000);
  ::CloseHandle(process);
}

}  // namespace InstallTest
