// The reference of the start-up benchmark: the smallest Win32 window
// program, built by the same toolchain with the same options: a 600x400
// popup in the middle of the work area, painted white. It is DPI-aware like
// the installer: on a screen above 100 % the popup is 600x400 times the
// scale, as the installer's window is.
#include <windows.h>

#include <cwchar>

static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    ::FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// With the argument "--hidden" the window is never shown: the benchmark runs
// one such program throughout so that Wine's desktop stays up between runs.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  const bool hidden = commandLine != nullptr && ::wcsstr(commandLine, L"--hidden") != nullptr;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"StartupReference";
  ::RegisterClassW(&wc);
  // Aware of the screen's DPI, as the installer's manifest makes it.
  ::SetProcessDPIAware();
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  const int width = ::MulDiv(600, dpi, 96);
  const int height = ::MulDiv(400, dpi, 96);
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - width) / 2;
  const int y = work.top + (work.bottom - work.top - height) / 2;
  HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"reference",
                                WS_POPUP | (hidden ? 0 : WS_VISIBLE), x, y, width, height, nullptr,
                                nullptr, instance, nullptr);
  ::UpdateWindow(hwnd);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
