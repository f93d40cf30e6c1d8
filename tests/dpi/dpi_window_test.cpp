// The installer's windows at other screen scales: the main window and every
// box are their layout's size times dpi / 96, laid out and drawn at that
// scale, and a window told that its DPI changed takes the rectangle it is
// given and lays itself out anew.
//
// The DPI comes from a testing override here, or, with LUMADECK_SCREEN_DPI
// set (tests/dpi/at_dpi.sh runs the program in a prefix at that DPI), from
// the screen itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>
#include <string>

#include "app/settings.h"
#include "tests/support/product_record.h"
#include "tests/ui/loose_skin.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"
#include "utils/unique_handle.h"

namespace {

using DuiLib::CControlUI;
using DuiLib::CPaintManagerUI;
using DuiLib::ScaleForDpi;

void Pump() {
  MSG msg;
  for (int i = 0; i < 20; ++i) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(5);
  }
}

SIZE WindowSize(HWND window) {
  RECT rc = {};
  ::GetWindowRect(window, &rc);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

// Within 2 pixels of the layout's `length` at `dpi`.
::testing::AssertionResult Scaled(int actual, int length, int dpi) {
  const int expected = ScaleForDpi(length, dpi);
  if (std::abs(actual - expected) <= 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual << " where " << length << " at " << dpi << " DPI is " << expected;
}

// The pixel height of the font a native window was given.
int FontHeight(HWND window) {
  auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW lf = {};
  if (font == nullptr || ::GetObjectW(font, sizeof(lf), &lf) == 0) return 0;
  return std::abs(lf.lfHeight);
}

// Single-line texts wider than the room their control leaves them, by the
// control's place in the tree ("0/2/1"), on every page of the main window.
void CollectOverflows(CPaintManagerUI& pm, CControlUI* control, const std::wstring& path,
                      std::set<std::wstring>& out) {
  if (control == nullptr || !control->IsVisible()) return;
  auto* label = static_cast<DuiLib::CLabelUI*>(control->GetInterface(L"Label"));
  const std::wstring text = control->GetText();
  if (label != nullptr && !text.empty() && !label->IsMultiLine() &&
      control->GetInterface(L"Edit") == nullptr) {
    RECT rc = {0, 0, 0x7FFF, 0x7FFF};
    {
      const Utils::unique_window_dc dc = Utils::GetWindowDc(pm.GetPaintWindow());
      const Utils::unique_selection font = Utils::SelectInto(dc.get(), pm.GetFont(label->GetFont()));
      ::DrawTextW(dc.get(), text.c_str(), -1, &rc, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    }
    const RECT pad = pm.Scale(label->GetTextPadding());
    if (rc.right > control->GetWidth() - pad.left - pad.right) out.insert(path + L" " + text);
  }
  for (int i = 0; i < control->GetCount(); ++i)
    CollectOverflows(pm, control->GetItemAt(i), path + L"/" + std::to_wstring(i), out);
}

// Where a focus ring drawn on `control` is cut or covers its text: a ring
// edge outside the control's parent (or any container above it), or a
// single-line text that reaches under the ring's lines. One line per fault.
void CollectRingFaults(CPaintManagerUI& pm, CControlUI* control, std::vector<std::string>& out) {
  if (control == nullptr || !control->IsVisible()) return;
  const bool focusable = control->GetInterface(L"Button") != nullptr ||
                         control->GetInterface(L"Edit") != nullptr;
  if (focusable && control->GetWidth() > 0 && control->GetHeight() > 0) {
    const DuiLib::TFocusRing ring = DuiLib::FocusRingOf(*control);
    const std::wstring wide = control->GetName().empty() ? control->GetText() : control->GetName();
    const std::string name(wide.begin(), wide.end());
    for (CControlUI* parent = control->GetParent(); parent != nullptr;
         parent = parent->GetParent()) {
      const RECT& box = parent->GetPos();
      if (ring.outer.left < box.left || ring.outer.top < box.top ||
          ring.outer.right > box.right || ring.outer.bottom > box.bottom) {
        out.push_back(name + " ring " + std::to_string(ring.outer.left) + "," +
                      std::to_string(ring.outer.top) + "," + std::to_string(ring.outer.right) +
                      "," + std::to_string(ring.outer.bottom) + " outside " +
                      std::to_string(box.left) + "," + std::to_string(box.top) + "," +
                      std::to_string(box.right) + "," + std::to_string(box.bottom));
        break;
      }
    }
    auto* label = static_cast<DuiLib::CLabelUI*>(control->GetInterface(L"Label"));
    const std::wstring text = control->GetText();
    if (label != nullptr && !text.empty() && !label->IsMultiLine() &&
        control->GetInterface(L"Edit") == nullptr) {
      RECT measured = {0, 0, 0x7FFF, 0x7FFF};
      {
        const Utils::unique_window_dc dc = Utils::GetWindowDc(pm.GetPaintWindow());
        const Utils::unique_selection font =
            Utils::SelectInto(dc.get(), pm.GetFont(label->GetFont()));
        ::DrawTextW(dc.get(), text.c_str(), -1, &measured,
                    DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
      }
      const RECT pad = pm.Scale(label->GetTextPadding());
      const RECT& item = control->GetPos();
      const int room = item.right - pad.right - (item.left + pad.left);
      int left = item.left + pad.left;
      if ((label->GetTextStyle() & DT_RIGHT) != 0) left += room - measured.right;
      if ((label->GetTextStyle() & DT_CENTER) != 0) left += (room - measured.right) / 2;
      const int lines = ring.outerWidth + ring.innerWidth;
      if (left < ring.outer.left + lines || left + measured.right > ring.outer.right - lines)
        out.push_back(name + " text " + std::to_string(left) + ".." +
                      std::to_string(left + measured.right) + " under the ring inside " +
                      std::to_string(ring.outer.left + lines) + ".." +
                      std::to_string(ring.outer.right - lines));
    }
  }
  for (int i = 0; i < control->GetCount(); ++i)
    CollectRingFaults(pm, control->GetItemAt(i), out);
}

std::set<std::wstring> MainWindowOverflows(int dpi) {
  CPaintManagerUI::SetDpiOverrideForTesting(dpi);
  CMainWnd window{InstallerSettings()};
  window.Create(nullptr, L"Lumadeck AI", WS_OVERLAPPEDWINDOW, 0);
  window.SetOrchestratorForTesting(nullptr);
  CPaintManagerUI& pm = window.GetManager();
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"mainTabLt"));
  std::set<std::wstring> overflows;
  for (int page = 0; page < tabs->GetCount(); ++page) {
    tabs->SelectItem(page, false);
    pm.UpdateLayout();
    CollectOverflows(pm, pm.GetRoot(), L"", overflows);
  }
  ::DestroyWindow(window.GetHWND());
  return overflows;
}

class DpiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Once per process, as start-up does; false on later calls.
    CWndShadow::RegisterShadowClass(::GetModuleHandleW(nullptr));
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader_);
  }
  void TearDown() override {
    CPaintManagerUI::SetDpiOverrideForTesting(0);
    SetMessageBoxHookForTesting(nullptr);
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
  }

  // The main window, its controls and its shadow at `dpi`, then every box.
  void ExpectWindowsAt(int dpi) {
    {
      CMainWnd window{InstallerSettings()};
      ASSERT_NE(window.Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0),
                nullptr);
      window.SetOrchestratorForTesting(nullptr);
      window.ShowWindow(true, false);
      Pump();
      CPaintManagerUI& pm = window.GetManager();
      ASSERT_EQ(pm.GetDpi(), dpi);
      const SIZE size = WindowSize(window.GetHWND());
      EXPECT_TRUE(Scaled(size.cx, 600, dpi));
      EXPECT_TRUE(Scaled(size.cy, 400, dpi));
      ExpectControlsAt(window, dpi);
      // The shadow reaches 6 layout pixels beyond the window on every side.
      const SIZE shadow = WindowSize(window.GetShadow().GetShadowWindow());
      EXPECT_EQ(shadow.cx, size.cx + 2 * ScaleForDpi(6, dpi));
      EXPECT_EQ(shadow.cy, size.cy + 2 * ScaleForDpi(6, dpi));
      ::DestroyWindow(window.GetHWND());
    }
    struct Box {
      const wchar_t* layout;
      int width;
      int height;
    } boxes[] = {
        {L"MessageBox1Wnd.xml", 360, 180}, {L"MessageBox2Wnd.xml", 360, 180},
        {L"NetworkTipWnd.xml", 360, 180},  {L"ExitTipWnd.xml", 360, 180},
        {L"InstalledPathTipWnd.xml", 400, 180},
    };
    for (const Box& box : boxes) {
      SIZE seen = {0, 0};
      int boxDpi = 0;
      int titleHeight = 0;
      g_onShown = [&](CMessageBoxWnd& shown) {
        seen = WindowSize(shown.GetHWND());
        boxDpi = shown.GetManager().GetDpi();
        shown.GetManager().UpdateLayout();
        if (CControlUI* close = shown.GetManager().FindControl(L"closebtn"))
          titleHeight = close->GetHeight();
        shown.Close(1);
      };
      SetMessageBoxHookForTesting([](CMessageBoxWnd& shown) { g_onShown(shown); });
      ShowMessageBox(nullptr, BoxConfig(box.layout), L"TEXT", L"CAPTION");
      EXPECT_EQ(boxDpi, dpi) << box.layout;
      EXPECT_TRUE(Scaled(seen.cx, box.width, dpi)) << box.layout;
      EXPECT_TRUE(Scaled(seen.cy, box.height, dpi)) << box.layout;
      EXPECT_TRUE(Scaled(titleHeight, 24, dpi)) << box.layout << " close button";
    }
  }

  // Places and fonts of the welcome and custom pages.
  static void ExpectControlsAt(CMainWnd& window, int dpi) {
    CPaintManagerUI& pm = window.GetManager();
    CControlUI* install = pm.FindControl(L"defaultInstallBtn");
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(Scaled(install->GetWidth(), 200, dpi));
    EXPECT_TRUE(Scaled(install->GetHeight(), 46, dpi));
    EXPECT_TRUE(Scaled(install->GetPos().left, 200, dpi));
    EXPECT_TRUE(Scaled(pm.FindControl(L"closebtn")->GetPos().right, 586, dpi));
    // Text at the scaled size, not a stretched 14-pixel font.
    EXPECT_TRUE(Scaled(pm.GetFontInfo(0)->tm.tmHeight - pm.GetFontInfo(0)->tm.tmInternalLeading,
                       14, dpi));
    // The caption drags the window over its top 35 layout pixels.
    RECT rc = {};
    ::GetWindowRect(window.GetHWND(), &rc);
    const int below = ScaleForDpi(40, dpi);
    EXPECT_EQ(::SendMessageW(window.GetHWND(), WM_NCHITTEST, 0,
                             MAKELPARAM(rc.left + ScaleForDpi(100, dpi), rc.top + below)),
              HTCLIENT);
    EXPECT_EQ(::SendMessageW(window.GetHWND(), WM_NCHITTEST, 0,
                             MAKELPARAM(rc.left + ScaleForDpi(100, dpi), rc.top + ScaleForDpi(30, dpi))),
              HTCAPTION);
    // The native field sits in its frame with the font for the DPI.
    auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"mainTabLt"));
    tabs->SelectItem(1, true);
    pm.UpdateLayout();
    auto* edit = static_cast<DuiLib::CEditUI*>(pm.FindControl(L"installDirEdit")->GetInterface(L"Edit"));
    ASSERT_NE(edit->GetNativeWindow(), nullptr);
    EXPECT_EQ(FontHeight(edit->GetNativeWindow()), DuiLib::ScaleFontForDpi(14, dpi));
    RECT field = {};
    ::GetWindowRect(edit->GetNativeWindow(), &field);
    ::MapWindowPoints(nullptr, window.GetHWND(), reinterpret_cast<POINT*>(&field), 2);
    EXPECT_EQ(field.left, edit->GetPos().left + ScaleForDpi(9, dpi));
    EXPECT_EQ(field.right, edit->GetPos().right - ScaleForDpi(9, dpi));
    tabs->SelectItem(0, true);
  }

  static std::function<void(CMessageBoxWnd&)> g_onShown;
  TestSupport::ProductRecordAside recordAside_;  // no earlier installation
  UiTest::LooseSkinReader reader_;
};

std::function<void(CMessageBoxWnd&)> DpiWindowTest::g_onShown;

TEST_F(DpiWindowTest, WindowsScaleWithTheirDpi) {
  for (int dpi : {120, 144, 192}) {
    SCOPED_TRACE(dpi);
    CPaintManagerUI::SetDpiOverrideForTesting(dpi);
    ExpectWindowsAt(dpi);
  }
}

// A text its box holds at 100 % is not cut at another scale: the fonts grow
// no faster than the boxes.
TEST_F(DpiWindowTest, TextsThatFitAtOneHundredPercentFitAtEveryScale) {
  const std::set<std::wstring> atLayoutDpi = MainWindowOverflows(96);
  for (int dpi : {120, 144, 168, 192}) {
    for (const std::wstring& overflow : MainWindowOverflows(dpi)) {
      EXPECT_TRUE(atLayoutDpi.count(overflow) == 1) << dpi << " DPI cuts " << overflow.c_str();
    }
  }
}

// Run by tests/dpi/at_dpi.sh in a prefix at that DPI: the windows take the
// screen's DPI with no override.
TEST_F(DpiWindowTest, WindowsTakeTheScreensDpi) {
  const char* wanted = std::getenv("LUMADECK_SCREEN_DPI");
  if (wanted == nullptr) GTEST_SKIP() << "run through tests/dpi/at_dpi.sh";
  const int dpi = std::atoi(wanted);
  ASSERT_GT(dpi, 0);
  ExpectWindowsAt(dpi);
}

// Every button, box and field of every page and box shows its focus ring
// whole, clear of its text, at every scale the screens come in.
TEST_F(DpiWindowTest, EveryFocusRingIsWholeAndClearOfItsText) {
  for (int dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(dpi);
    CPaintManagerUI::SetDpiOverrideForTesting(dpi);
    std::vector<std::string> faults;
    {
      CMainWnd window{InstallerSettings()};
      ASSERT_NE(window.Create(nullptr, L"Lumadeck AI", WS_OVERLAPPEDWINDOW, 0), nullptr);
      window.SetOrchestratorForTesting(nullptr);
      CPaintManagerUI& pm = window.GetManager();
      auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"mainTabLt"));
      auto* title = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"titleTabLt"));
      for (int page = 0; page < tabs->GetCount(); ++page) {
        tabs->SelectItem(page, false);
        title->SelectItem(1, false);  // the back button
        pm.UpdateLayout();
        std::vector<std::string> onPage;
        CollectRingFaults(pm, pm.GetRoot(), onPage);
        for (const std::string& fault : onPage)
          faults.push_back("MainWnd page " + std::to_string(page) + ": " + fault);
      }
      ::DestroyWindow(window.GetHWND());
    }
    for (const wchar_t* layout : {L"MessageBox1Wnd.xml", L"MessageBox2Wnd.xml",
                                  L"NetworkTipWnd.xml", L"ExitTipWnd.xml",
                                  L"InstalledPathTipWnd.xml"}) {
      static std::vector<std::string>* s_faults;
      static std::string s_layout;
      s_faults = &faults;
      s_layout = std::string(layout, layout + wcslen(layout));
      SetMessageBoxHookForTesting([](CMessageBoxWnd& shown) {
        CPaintManagerUI& pm = shown.GetManager();
        pm.UpdateLayout();
        std::vector<std::string> inBox;
        CollectRingFaults(pm, pm.GetRoot(), inBox);
        for (const std::string& fault : inBox) s_faults->push_back(s_layout + ": " + fault);
        shown.Close(1);
      });
      ShowMessageBox(nullptr, BoxConfig(layout), L"TEXT", L"CAPTION");
    }
    for (const std::string& fault : faults) ADD_FAILURE() << dpi << " DPI: " << fault;
  }
}

TEST_F(DpiWindowTest, DpiChangeTakesTheSuggestedRectangleAndLaysOutAgain) {
  CPaintManagerUI::SetDpiOverrideForTesting(96);
  CMainWnd window{InstallerSettings()};
  ASSERT_NE(window.Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  window.SetOrchestratorForTesting(nullptr);
  window.ShowWindow(true, false);
  Pump();
  CPaintManagerUI& pm = window.GetManager();
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"mainTabLt"));
  tabs->SelectItem(1, true);
  Pump();
  auto* edit = static_cast<DuiLib::CEditUI*>(pm.FindControl(L"installDirEdit")->GetInterface(L"Edit"));
  ASSERT_NE(edit->GetNativeWindow(), nullptr);
  EXPECT_EQ(FontHeight(edit->GetNativeWindow()), 14);

  for (int dpi : {144, 192, 120}) {
    SCOPED_TRACE(dpi);
    RECT suggested = {40, 30, 40 + ScaleForDpi(600, dpi), 30 + ScaleForDpi(400, dpi)};
    ::SendMessageW(window.GetHWND(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    Pump();
    RECT now = {};
    ::GetWindowRect(window.GetHWND(), &now);
    EXPECT_TRUE(::EqualRect(&now, &suggested));
    EXPECT_EQ(pm.GetDpi(), dpi);
    CControlUI* button = pm.FindControl(L"customeInstallBtn");
    EXPECT_TRUE(Scaled(button->GetWidth(), 200, dpi));
    EXPECT_TRUE(Scaled(button->GetPos().top, 300, dpi));
    EXPECT_EQ(FontHeight(edit->GetNativeWindow()), DuiLib::ScaleFontForDpi(14, dpi));
    RECT field = {};
    ::GetWindowRect(edit->GetNativeWindow(), &field);
    ::MapWindowPoints(nullptr, window.GetHWND(), reinterpret_cast<POINT*>(&field), 2);
    EXPECT_EQ(field.left, edit->GetPos().left + ScaleForDpi(9, dpi));
    // The round corners are cut at the new size and the shadow follows.
    RECT box = {};
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(::GetWindowRgn(window.GetHWND(), region), ERROR);
    ::GetRgnBox(region, &box);
    ::DeleteObject(region);
    EXPECT_EQ(box.right - box.left, suggested.right - suggested.left);
    const SIZE shadow = WindowSize(window.GetShadow().GetShadowWindow());
    EXPECT_EQ(shadow.cx, suggested.right - suggested.left + 2 * ScaleForDpi(6, dpi));
  }
  ::DestroyWindow(window.GetHWND());
}

}  // namespace
