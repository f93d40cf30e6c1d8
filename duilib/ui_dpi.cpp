/*
 * Tries the window's own DPI, its monitor's and the system's in turn and returns the first
 * positive answer. The looked-up function pointers sit in function-local statics, so each lookup
 * is made once per process.
 */
#include "duilib/ui_dpi.h"

#include "utils/system_library.h"
#include "utils/unique_handle.h"

namespace DuiLib {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
// shcore's GetDpiForMonitor; MDT_EFFECTIVE_DPI is 0.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

int SystemDpi() {
  const Utils::unique_window_dc screen = Utils::GetScreenDc();
  if (!screen) return kLayoutDpi;
  const int dpi = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
  return dpi > 0 ? dpi : kLayoutDpi;
}

}  // namespace

int GetWindowDpi(HWND window) {
  // Newer than Windows 7: looked up at run time, the older way as fallback.
  static const auto forWindow = Utils::ModuleFunction<GetDpiForWindowFn>(
      ::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (forWindow != nullptr && window != nullptr) {
    const UINT dpi = forWindow(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  // The monitor is asked only where the per-window function does not exist. Where it exists but
  // returns 0, the system's DPI is the answer.
  if (window != nullptr && forWindow == nullptr) {
    // Static as well, so the module stays loaded for as long as `forMonitor` points into it.
    static const Utils::unique_hmodule shcore = Utils::LoadSystemLibrary(L"shcore.dll");
    static const auto forMonitor =
        Utils::ModuleFunction<GetDpiForMonitorFn>(shcore.get(), "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    if (forMonitor != nullptr &&
        SUCCEEDED(forMonitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &x, &y)) &&
        y > 0)
      return static_cast<int>(y);
  }
  return SystemDpi();
}

}  // namespace DuiLib
