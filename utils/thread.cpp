/*
 * Runs a stored routine on a _beginthreadex thread that gets the Thread object itself as its
 * argument. The constructor creates the thread suspended, which gives the owner time to set
 * onFailure before CallBack reads it; CallBack then goes through RunGuarded, and Join closes the
 * handle. The name travels in an exception raised on the creating thread, not on the new one.
 */
#include "utils/thread.h"

#include <process.h>

#include <exception>
#include <new>

#include "utils/log.h"
#include "utils/text.h"

namespace Utils {

namespace {

constexpr DWORD kSetThreadNameException = 0x406D1388;

#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;        // 0x1000
  LPCSTR name;       // narrow name
  DWORD threadId;
  DWORD flags;       // 0
};
#pragma pack(pop)

// GCC has no __try/__except: a vectored handler swallows the naming
// exception once a debugger (if any) has seen it.
LONG CALLBACK SwallowThreadNameException(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == kSetThreadNameException) {
    // The naming exception is raised as continuable, so execution resumes after RaiseException as
    // if nothing had happened.
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void InstallNameHandlerOnce() {
  static const PVOID handler = ::AddVectoredExceptionHandler(0, &SwallowThreadNameException);
  (void)handler;
}

void Failed(const char* what, const std::function<void()>& onFailure) {
  LOG_LINE(L"THREAD FAILED: %S\r\n", what);
  if (!onFailure) return;
  try {
    onFailure();
  } catch (...) {
    LOG_LINE(L"THREAD FAILED: the failure could not be reported\r\n");
  }
}

}  // namespace

bool RunGuarded(const std::function<void()>& body, const std::function<void()>& onFailure) {
  // Memory first: that is what the run time still throws when a large
  // input meets a small machine.
  try {
    body();
    return true;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is a std::exception too, so its clause has to stand first to give this fixed
    // text.
    Failed("out of memory", onFailure);
  } catch (const std::exception& e) {
    Failed(e.what(), onFailure);
  } catch (...) {
    Failed("unknown exception", onFailure);
  }
  return false;
}

void SetThreadNameForDebugger(unsigned threadId, const std::string& name) {
  InstallNameHandlerOnce();
  // The argument count is in pointer-sized units: 16 / 4 = 4 in a 32-bit build, 24 / 8 = 3 in a
  // 64-bit one, where padding precedes the name pointer.
  ThreadNameInfo info = {0x1000, name.c_str(), threadId, 0};
  ::RaiseException(kSetThreadNameException, 0, sizeof(info) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
}

Thread::Thread(void* argument, const std::wstring& name, Routine routine)
    : routine(std::move(routine)), argument(argument), name(name) {
  handle.reset(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, &Thread::CallBack, this, CREATE_SUSPENDED, &threadId)));
  if (!handle) return;
  const std::string debuggerName =
      name.empty() ? "t" + std::to_string(threadId) : ToNarrow(name, CP_ACP);
  SetThreadNameForDebugger(threadId, debuggerName);
}

Thread::~Thread() { Join(); }

void Thread::Join() {
  if (!handle) return;
  ::WaitForSingleObject(handle.get(), INFINITE);
  handle.reset();
  threadId = 0xFFFFFFFFu;
}

unsigned __stdcall Thread::CallBack(void* self) {
  auto* thread = static_cast<Thread*>(self);
  LOG_LINE(L"THREAD BEGIN\r\n");
  RunGuarded([thread] { thread->routine(thread->argument); }, thread->onFailure);
  LOG_LINE(L"THREAD END\r\n");
  // Ends the thread without unwinding CallBack, so no local that needs its destructor may be alive
  // here. The routine's own result is dropped: the exit code is 0.
  _endthreadex(0);
  return 0;
}

}  // namespace Utils
