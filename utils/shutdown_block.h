// ShutdownBlock: holds off the end of the Windows session (shutdown, restart,
// log-off) for one window, with a reason the system shows the user, from
// Hold() until Release() or destruction. The window must also answer
// WM_QUERYENDSESSION with FALSE while Held(): the reason only names why, and
// where the system has no reasons (found at run time) the answer is all.
// Used on the window's thread only.
#pragma once

#include <windows.h>

#include <string>

namespace Utils {

class ShutdownBlock {
 public:
  ShutdownBlock() = default;
  ShutdownBlock(const ShutdownBlock&) = delete;
  ShutdownBlock& operator=(const ShutdownBlock&) = delete;
  ~ShutdownBlock() { Release(); }

  // Held afterwards, also when the system did not take the reason (logged):
  // the answer to WM_QUERYENDSESSION still holds the session off. A second
  // Hold() replaces the reason.
  void Hold(HWND window, const std::wstring& reason);
  // Harmless when not held, and after the window is gone.
  void Release();
  bool Held() const { return window_ != nullptr; }

  // The reason the system keeps for `window` (empty: none); false when the
  // system cannot tell.
  static bool QueryReason(HWND window, std::wstring& reason);

 private:
  HWND window_ = nullptr;
};

}  // namespace Utils
