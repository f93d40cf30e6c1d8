// Utils::Thread: the one way the installer runs background work.
//
// The thread is created suspended and named for debuggers; the owner starts
// it with ResumeThread(handle.get()) when handle is set (null means creation
// failed, and nothing will run). The routine runs between the log records
// "THREAD BEGIN" and "THREAD END". Join() and the destructor wait without
// time-out, so they must not be called from the thread itself. Owned by one
// thread, never copied.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "utils/unique_handle.h"

namespace Utils {

class Thread {
 public:
  using Routine = std::function<unsigned(void*)>;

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
  void* argument = nullptr;
  std::wstring name;
};

// Raises the debugger's thread-naming exception (0x406D1388) for `threadId`;
// the exception is swallowed whether or not a debugger is attached.
void SetThreadNameForDebugger(unsigned threadId, const std::string& name);

}  // namespace Utils
