// Painting benchmark of the toolkit on the main window's progress page:
// what one animation tick repaints (the 160x160 frame) against a repaint of
// the whole window, and how long a posted message waits while the 24 ms
// animation runs against the same window with the animation stopped.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "duilib/UIlib.h"
#include "ui/dui_frame.h"
#include "ui/sequence_controls.h"
#include "ui/skin_archive.h"
#include "utils/unique_handle.h"

namespace {

constexpr UINT kProbeMessage = WM_APP + 7;
// Counter reading taken when the probe message is handled; zero means it is still under way.
// MessageWaitMs clears it before each post, and the window procedure runs on the same thread, so
// no lock is needed.
LARGE_INTEGER g_handled = {};

class BenchWindow : public CDuiFrame {
 public:
  // Config() is static because it runs before the base class, and so before this object, is
  // constructed.
  BenchWindow() : CDuiFrame(Config()) {}
  static FrameConfig Config() {
    FrameConfig config;
    config.skinFile = L"MainWnd.xml";
    config.windowClassName = L"MainWnd";
    return config;
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return DuiLib::CreateSequenceControl(name);
  }
  // The counter is read before anything else, so the sample ends at delivery and holds no handling
  // time.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
    if (uMsg == kProbeMessage) {
      ::QueryPerformanceCounter(&g_handled);
      bHandled = true;
      return 0;
    }
    return CDuiFrame::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }
  using CDuiFrame::m_PaintManager;
};

double Now() {
  LARGE_INTEGER now, frequency;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Puts a raw counter reading on the same millisecond scale as Now(), which is what lets the two be
// subtracted.
double Ms(LARGE_INTEGER ticks) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Mean time of one Render call over `area`; `rounds` must be above zero.
double RenderMs(DuiLib::CPaintManagerUI& manager, HDC dc, const RECT& area, int rounds) {
  const double start = Now();
  for (int i = 0; i < rounds; ++i) manager.Render(dc, area);
  return (Now() - start) / rounds;
}

// Keeps the window's timers and paints running for at least `ms` milliseconds. The one-millisecond
// sleep comes only once the queue is empty, so the loop neither spins nor leaves messages waiting
// behind it.
void Pump(double ms) {
  const double end = Now() + ms;
  MSG msg;
  while (Now() < end) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(1);
  }
}

// Median wait of a posted message, in milliseconds.
double MessageWaitMs(HWND hwnd, int samples) {
  std::vector<double> waits;
  for (int i = 0; i < samples; ++i) {
    g_handled.QuadPart = 0;
    const double posted = Now();
    ::PostMessageW(hwnd, kProbeMessage, 0, 0);
    MSG msg;
    // Whatever else is dispatched before the probe, such as animation work, counts towards its
    // wait.
    while (g_handled.QuadPart == 0 && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    waits.push_back(Ms(g_handled) - posted);
    // The gap spreads the samples over different moments of the 24 ms animation period: 150
    // samples take at least 150 x 7 = 1050 ms, some 43 ticks.
    Pump(7);
  }
  std::sort(waits.begin(), waits.end());
  // With 150 samples this is index 75, the upper of the two middle values. A few long stalls
  // hardly move it, as they would a mean.
  return waits[waits.size() / 2];
}

}  // namespace

int main() {
  DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
  Use7zSkin(true);
  BenchWindow window;
  if (window.Create(nullptr, L"bench", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0) == nullptr) return 1;
  DuiLib::CPaintManagerUI& manager = window.m_PaintManager;
  static_cast<DuiLib::CTabLayoutUI*>(manager.FindControl(L"mainTabLt"))->SelectItem(2);
  DuiLib::CControlUI* animation = manager.FindControl(L"progressAnLb");
  // The page was just switched; the layout is brought up to date so that GetPos below gives the
  // animation's rectangle on it.
  manager.UpdateLayout();

  const Utils::unique_window_dc screen = Utils::GetScreenDc();
  BITMAPINFO bmi = {};
  // The negative height makes the bitmap top-down, and its 600x400 pixels match `whole` below.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 600, -400, 1, 32, BI_RGB};
  void* bits = nullptr;
  // Declared so that the bitmap leaves the DC before either goes.
  const Utils::unique_hbitmap buffer(
      ::CreateDIBSection(screen.get(), &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
  const Utils::unique_hdc memory(::CreateCompatibleDC(screen.get()));
  const Utils::unique_selection selected = Utils::SelectInto(memory.get(), buffer.get());
  const HDC dc = memory.get();
  const RECT whole = {0, 0, 600, 400};
  RenderMs(manager, dc, whole, 5);  // images decoded, caches warm
  const double full = RenderMs(manager, dc, whole, 200);
  // Same DC and same number of rounds as the full repaint, so only the area differs between the
  // two figures.
  const double tick = RenderMs(manager, dc, animation->GetPos(), 200);

  // Lets the messages left from creating the window and switching the page drain before the waits
  // are sampled.
  Pump(300);
  const double busy = MessageWaitMs(window.GetHWND(), 150);
  // The timer is not started again, so the animated case has to be measured first. The pump that
  // follows clears ticks already under way.
  manager.KillTimer(animation, DuiLib::SequenceTimerId);
  Pump(100);
  const double idle = MessageWaitMs(window.GetHWND(), 150);

  std::printf("paint, whole window      %8.3f ms  (reference)\n", full);
  std::printf("paint, one animation tick %7.3f ms  ratio %.2f of the whole window\n", tick,
              tick / full);
  std::printf("posted message, idle     %8.3f ms  (reference)\n", idle);
  std::printf("posted message, animating %7.3f ms  ratio %.2f\n", busy,
              idle > 0 ? busy / idle : 0.0);
  ::DestroyWindow(window.GetHWND());
  return 0;
}
