#include "utils/shutdown_block.h"

#include "utils/log.h"
#include "utils/system_library.h"

namespace Utils {

namespace {

// Looked up at run time: systems without them (Wine stubs the first two and
// lacks the third) then hold the session off by the answer alone.
using ReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
using ReasonDestroy = BOOL(WINAPI*)(HWND);
using ReasonQuery = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);

template <typename F>
F User32Function(const char* name) {
  return Utils::ModuleFunction<F>(::GetModuleHandleW(L"user32.dll"), name);
}

}  // namespace

void ShutdownBlock::Hold(HWND window, const std::wstring& reason) {
  if (window_ != nullptr && window_ != window) Release();
  window_ = window;
  static const auto create = User32Function<ReasonCreate>("ShutdownBlockReasonCreate");
  if (create == nullptr || !create(window, reason.c_str())) {
    LOG_LINE(L"the session's end is held off without a reason, code=%lu\r\n",
             create == nullptr ? ERROR_PROC_NOT_FOUND : ::GetLastError());
    return;
  }
  LOG_LINE(L"the session's end is held off\r\n");
}

void ShutdownBlock::Release() {
  if (window_ == nullptr) return;
  static const auto destroy = User32Function<ReasonDestroy>("ShutdownBlockReasonDestroy");
  // Once the window is gone its reason went with it.
  if (destroy != nullptr && ::IsWindow(window_)) destroy(window_);
  window_ = nullptr;
  LOG_LINE(L"the session may end\r\n");
}

bool ShutdownBlock::QueryReason(HWND window, std::wstring& reason) {
  static const auto query = User32Function<ReasonQuery>("ShutdownBlockReasonQuery");
  if (query == nullptr) return false;
  wchar_t text[256] = {};
  DWORD length = 256;
  reason = query(window, text, &length) ? text : L"";
  return true;
}

}  // namespace Utils
