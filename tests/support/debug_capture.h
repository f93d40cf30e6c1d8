// Test helper: collects this process's debugger output records and thread
// names in memory, by seeing the exceptions that OutputDebugString and the
// thread-naming convention raise before anyone else does.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "utils/text.h"

namespace TestSupport {

struct CapturedRecord {
  DWORD threadId;
  std::wstring text;
};

// One capture is active at a time: the vectored handler is a plain function without a context
// argument, so it finds its object through one process-wide pointer. A second object would take
// the records over from the first.
class DebugCapture {
 public:
  DebugCapture() {
    Instance() = this;
    // The pointer is set before this call because another thread may raise an exception as soon as
    // the handler is in. The destructor goes the other way round: handler out first, then the
    // pointer cleared.
    handler_ = ::AddVectoredExceptionHandler(1, &DebugCapture::OnException);
  }
  ~DebugCapture() {
    ::RemoveVectoredExceptionHandler(handler_);
    Instance() = nullptr;
  }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  // Returns a copy made under the lock, so a test can walk the list while other threads still
  // write.
  std::vector<CapturedRecord> Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<CapturedRecord> ThreadNames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  static constexpr DWORD kPrintNarrow = 0x40010006;  // DBG_PRINTEXCEPTION_C
  static constexpr DWORD kPrintWide = 0x4001000A;    // DBG_PRINTEXCEPTION_WIDE_C
  static constexpr DWORD kThreadName = 0x406D1388;

  static DebugCapture*& Instance() {
    static DebugCapture* instance = nullptr;
    return instance;
  }

  static LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    DebugCapture* self = Instance();
    const EXCEPTION_RECORD& e = *info->ExceptionRecord;
    if (self == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    if (e.ExceptionCode == kPrintWide && e.NumberParameters >= 2) {
      self->Add(self->records_,
                reinterpret_cast<const wchar_t*>(e.ExceptionInformation[1]));
      // From here on narrow records are skipped, so a text raised in both forms is stored once.
      self->sawWide_ = true;
    } else if (e.ExceptionCode == kPrintNarrow && e.NumberParameters >= 2 && !self->sawWide_) {
      self->Add(self->records_,
                Utils::ToWide(reinterpret_cast<const char*>(e.ExceptionInformation[1]), CP_ACP));
    } else if (e.ExceptionCode == kThreadName && e.NumberParameters >= 3) {
      // The thread id comes from the exception and not from the current thread, since a thread may
      // name another one.
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->names_.push_back(
          {static_cast<DWORD>(e.ExceptionInformation[2]),
           Utils::ToWide(reinterpret_cast<const char*>(e.ExceptionInformation[1]), CP_ACP)});
    }
    // Recorded or not, the exception goes on to the handlers behind this one.
    return EXCEPTION_CONTINUE_SEARCH;
  }

  // A vectored handler runs on the thread that raised the exception, so the current id is the
  // writer's.
  void Add(std::vector<CapturedRecord>& into, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    into.push_back({::GetCurrentThreadId(), text});
  }

  PVOID handler_ = nullptr;
  std::mutex mutex_;
  std::vector<CapturedRecord> records_;
  std::vector<CapturedRecord> names_;
  bool sawWide_ = false;  // Windows 10 raises the wide form, then never the narrow one
};

}  // namespace TestSupport
