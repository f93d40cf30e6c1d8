// A layout shown in a real frame window: the frame is created from
// "Fuzz.xml" (the input) in the shipped skin, shown, painted, and closed. A
// layout that does not build must be refused through the layout-failure
// path, never by a half-built window.
#include <windows.h>

#include "duilib/UIlib.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/skin_with_input.h"
#include "ui/dui_frame.h"
#include "ui/sequence_controls.h"
#include "ui/wnd_shadow.h"

namespace {

bool g_layoutRefused = false;

class FuzzFrame : public CDuiFrame {
 public:
  FuzzFrame() : CDuiFrame(Config()) {}
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return DuiLib::CreateSequenceControl(name);
  }
  DuiLib::CPaintManagerUI& Manager() { return m_PaintManager; }

 private:
  static FrameConfig Config() {
    FrameConfig config;
    config.skinFile = Fuzz::kFuzzLayoutName;
    config.windowClassName = L"FuzzFrameWnd";
    return config;
  }
};

void SetUp() {
  Fuzz::Check(Fuzz::AttachSkinWithInput(), "the shipped skin cannot be attached");
  // As start-up does, so layouts that ask for the shadow get one.
  CWndShadow::RegisterShadowClass(::GetModuleHandleW(nullptr));
  DuiLib::WindowImplBase::SetLayoutFailureHandler(
      [](LPCTSTR) { g_layoutRefused = true; });
}

void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (DuiLib::CPaintManagerUI::TranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void RunOne(const Fuzz::Input& input) {
  Fuzz::SetLayoutInput(input);
  g_layoutRefused = false;
  FuzzFrame frame;
  HWND window = frame.Create(nullptr, L"fuzz", WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW);
  Fuzz::Check(window != nullptr, "the frame window was not created");
  Fuzz::Check(g_layoutRefused == (frame.Manager().GetRoot() == nullptr),
              "a layout neither built nor refused");
  frame.CenterWindow();
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  ::UpdateWindow(window);
  Pump();
  ::DestroyWindow(window);
  Pump();
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"frame", 5000, 256 * 1024, SetUp, RunOne};
  return target;
}
