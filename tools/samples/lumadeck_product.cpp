// The demo product "Lumadeck.exe": one small window that says Lumadeck AI is
// installed. -exitafter=<ms> closes it by itself (tests).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kClass[] = L"LumadeckDemoProduct";
constexpr UINT_PTR kExitTimer = 1;
// Both fonts are created in wWinMain before the window exists, selected by each WM_PAINT, and
// deleted only after the message loop has ended, so painting never meets a deleted font.
HFONT titleFont = nullptr;
HFONT bodyFont = nullptr;

// Closing runs in a chain: the exit timer or the default WM_CLOSE handling destroys the window,
// WM_DESTROY posts the quit message, and that ends the loop in wWinMain.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT client;
      ::GetClientRect(window, &client);
      HBRUSH background = ::CreateSolidBrush(RGB(0x1E, 0x3A, 0x8A));
      ::FillRect(dc, &client, background);
      ::DeleteObject(background);
      ::SetBkMode(dc, TRANSPARENT);
      ::SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      RECT title = client;
      // The two texts share the window's middle: with a client height of 260 the title ends at 140
      // and the body starts at 150, leaving a gap of 10 pixels.
      title.bottom = client.bottom / 2 + 10;
      ::SelectObject(dc, titleFont);
      ::DrawTextW(dc, L"Lumadeck AI", -1, &title, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
      RECT body = client;
      body.top = client.bottom / 2 + 20;
      ::SelectObject(dc, bodyFont);
      ::DrawTextW(dc, L"Lumadeck AI 已安装 / is installed", -1, &body, DT_CENTER | DT_TOP | DT_SINGLELINE);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kExitTimer) ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

// Gives 0 when the switch is absent or its value is not a number, which callers take as "no time
// limit". If the switch is repeated, the last one wins.
UINT ExitAfterMs() {
  int count = 0;
  wchar_t** items = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  UINT result = 0;
  for (int i = 1; items != nullptr && i < count; ++i) {
    // 11 is the length of "-exitafter=", so "-exitafter=1500" is read from "1500" on.
    if (std::wcsncmp(items[i], L"-exitafter=", 11) == 0) result = static_cast<UINT>(_wtoi(items[i] + 11));
  }
  ::LocalFree(items);
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const UINT exitAfter = ExitAfterMs();
  titleFont = ::CreateFontW(36, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                            CLEARTYPE_QUALITY, 0, L"微软雅黑");
  bodyFont = ::CreateFontW(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                           CLEARTYPE_QUALITY, 0, L"微软雅黑");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.lpszClassName = kClass;
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowExW(0, kClass, L"Lumadeck AI", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 480, 300, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    // No display: stay a running product for as long as asked.
    if (exitAfter) ::Sleep(exitAfter);
    // Without a window, a run with a time limit counts as success after its sleep; one without a
    // limit ends at once with 1.
    return exitAfter ? 0 : 1;
  }
  if (exitAfter) ::SetTimer(window, kExitTimer, exitAfter, nullptr);
  ::ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  ::UpdateWindow(window);
  MSG message;
  // The comparison with 0 ends the loop both on the quit message (0) and on an error (-1).
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::DeleteObject(titleFont);
  ::DeleteObject(bodyFont);
  return 0;
}
