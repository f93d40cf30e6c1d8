// The reference of the start-up benchmark: the smallest Win32 window
// program, built by the same toolchain with the same options: a 600x400
// popup in the middle of the work area, painted white.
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
  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - 600) / 2;
  const int y = work.top + (work.bottom - work.top - 400) / 2;
  HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"reference",
                                WS_POPUP | (hidden ? 0 : WS_VISIBLE), x, y, 600, 400, nullptr,
                                nullptr, instance, nullptr);
  ::UpdateWindow(hwnd);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
