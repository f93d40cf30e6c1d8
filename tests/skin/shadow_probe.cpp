// shadow_probe [seconds]: shows a white 200x120 window with rounded corners
// at (100,100) and the layouts' shadow (size 6, sharpness 10, darkness 150,
// offset 1,1, black) for the given time, so that a screenshot can show
// whether the display blends per-pixel alpha. Prints "click <x> <y> <window>"
// for every left click that reaches the backdrop or the window, and at the
// end "focus-on-shadow <0|1>".
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "ui/wnd_shadow.h"

static LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    RECT rect;
    GetClientRect(hwnd, &rect);
    // The window white, the backdrop behind it a light grey-blue.
    const bool backdrop = GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0;
    HBRUSH brush = CreateSolidBrush(backdrop ? RGB(0xC0, 0xD0, 0xE0) : RGB(0xFF, 0xFF, 0xFF));
    FillRect(reinterpret_cast<HDC>(wParam), &rect, brush);
    DeleteObject(brush);
    return 1;
  }
  if (message == WM_LBUTTONDOWN) {
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(hwnd, &point);
    std::printf("click %ld %ld %s\n", point.x, point.y,
                GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0 ? "backdrop" : "window");
    std::fflush(stdout);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int wmain(int argc, wchar_t** argv) {
  const int seconds = argc > 1 ? _wtoi(argv[1]) : 5;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!CWndShadow::RegisterShadowClass(instance)) return 1;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"ShadowProbe";
  RegisterClassW(&wc);
  HWND backdrop = CreateWindowExW(0, L"ShadowProbe", L"backdrop", WS_POPUP, 0, 0, 500, 400,
                                  nullptr, nullptr, instance, nullptr);
  SetWindowLongPtrW(backdrop, GWLP_USERDATA, 1);
  ShowWindow(backdrop, SW_SHOWNOACTIVATE);
  UpdateWindow(backdrop);
  HWND hwnd = CreateWindowExW(0, L"ShadowProbe", L"probe", WS_POPUP, 100, 100, 200, 120,
                              nullptr, nullptr, instance, nullptr);
  SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, 201, 121, 6, 6), FALSE);
  CWndShadow shadow;
  shadow.CreateShadow(hwnd);
  shadow.SetShadowSize(6);
  shadow.SetShadowSharpness(10);
  shadow.SetShadowDarkness(150);
  shadow.SetShadowPosition(1, 1);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  const DWORD end = GetTickCount() + seconds * 1000;
  MSG msg;
  while (GetTickCount() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(20);
  }
  HWND focus = GetForegroundWindow();
  std::printf("focus-on-shadow %d\n", focus != nullptr && focus == shadow.GetShadowWindow() ? 1 : 0);
  std::fflush(stdout);
  DestroyWindow(hwnd);
  return 0;
}
