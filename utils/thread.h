// Utils::Thread: the one way the installer runs background work.
//
// The thread is created suspended and named for debuggers; the owner starts
// it with ResumeThread(handle.get()) when handle is set (null means creation
// failed, and nothing will run). The routine runs between the log records
// "THREAD BEGIN" and "THREAD END". An exception that leaves the routine
// (std::bad_alloc and the other exceptions the run time still throws, or any
// other) is caught there: it is logged as "THREAD FAILED: <what>" and
// `onFailure`, when set, runs on the thread, so its owner can report the
// failure as the end of its work rather than the process ending without a
// word. Join() and the destructor wait without time-out, so they must not be
// called from the thread itself. Owned by one thread, never copied.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "utils/unique_handle.h"

namespace Utils {

class Thread {
 public:
  using Routine = std::function<unsigned(void*)>;
  // Called on the thread after the routine threw; must not throw itself
  // (what it throws is logged and dropped).
  using FailureHandler = std::function<void()>;

  Thread(void* argument, const std::wstring& name, Routine routine);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  // Waits for the thread, closes the handle, sets threadId to 0xFFFFFFFF.
  // Harmless when already joined or never created.
  void Join();

  static unsigned __stdcall CallBack(void* self);

  unsigned threadId = 0;
  unique_handle handle;  // null when creation failed or after Join
  Routine routine;
  FailureHandler onFailure;  // set before the thread is resumed
  void* argument = nullptr;
  std::wstring name;
};

// Raises the debugger's thread-naming exception (0x406D1388) for `threadId`;
// the exception is swallowed whether or not a debugger is attached.
void SetThreadNameForDebugger(unsigned threadId, const std::string& name);

// Runs `body`; an exception that leaves it is logged ("THREAD FAILED") and
// `onFailure` (when set) runs instead of letting the exception end the
// process. True when `body` returned normally. For threads that are not a
// Utils::Thread.
bool RunGuarded(const std::function<void()>& body, const std::function<void()>& onFailure);

}  // namespace Utils
