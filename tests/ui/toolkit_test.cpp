// The toolkit's own behaviour that the windows rely on: keyboard focus, the
// modal loop, queued notifications, images and language strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/res/resource.h"
#include "tests/ui/loose_skin.h"

namespace {

using DuiLib::CControlUI;
using DuiLib::CDuiString;
using DuiLib::CPaintManagerUI;
using UiTest::ConfigFor;
using UiTest::PumpFor;

class RecordingFrame : public UiTest::TestFrame {
 public:
  using TestFrame::TestFrame;
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType != L"windowinit" && msg.sType != L"timer")
      seen.emplace_back(msg.sType, msg.pSender != nullptr ? msg.pSender->GetName() : L"");
    TestFrame::Notify(msg);
  }
  std::vector<std::pair<std::wstring, std::wstring>> seen;
};

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader_);
  }
  void TearDown() override {
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
  }
  static void Key(HWND hwnd, WPARAM key) {
    ::PostMessageW(hwnd, WM_KEYDOWN, key, 1);
    PumpFor(100);
  }
  UiTest::LooseSkinReader reader_;
};

std::wstring FocusName(CPaintManagerUI& manager) {
  return manager.GetFocus() != nullptr ? manager.GetFocus()->GetName() : L"(none)";
}

TEST_F(ToolkitTest, TabMovesTheFocusAndSpaceOrEnterPresses) {
  RecordingFrame frame(ConfigFor(L"NetworkTipWnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  HWND hwnd = frame.GetHWND();
  CPaintManagerUI& manager = frame.m_PaintManager;
  // Tab stops in tree order, wrapping round; labels are skipped.
  for (const wchar_t* expected : {L"closebtn", L"cancelBtn", L"okBtn", L"closebtn", L"cancelBtn"}) {
    Key(hwnd, VK_TAB);
    EXPECT_EQ(FocusName(manager), expected);
  }
  Key(hwnd, VK_SPACE);
  Key(hwnd, VK_TAB);
  Key(hwnd, VK_RETURN);
  using Seen = std::vector<std::pair<std::wstring, std::wstring>>;
  EXPECT_EQ(frame.seen, (Seen{{L"click", L"cancelBtn"}, {L"click", L"okBtn"}}));
  // A disabled button is passed over.
  manager.FindControl(L"closebtn")->SetEnabled(false);
  Key(hwnd, VK_TAB);
  EXPECT_EQ(FocusName(manager), L"cancelBtn");
  ::DestroyWindow(hwnd);
}

// A button disabled or hidden while it has the focus (as the install button
// is while its box is open) has it again once it is usable, unless the focus
// went elsewhere meanwhile.
TEST_F(ToolkitTest, FocusComesBackToAControlThatWasDisabledOrHidden) {
  RecordingFrame frame(ConfigFor(L"NetworkTipWnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  HWND hwnd = frame.GetHWND();
  CPaintManagerUI& manager = frame.m_PaintManager;
  CControlUI* cancel = manager.FindControl(L"cancelBtn");
  Key(hwnd, VK_TAB);
  Key(hwnd, VK_TAB);
  ASSERT_EQ(manager.GetFocus(), cancel);
  ASSERT_EQ(::GetFocus(), hwnd);

  cancel->SetEnabled(false);
  EXPECT_EQ(manager.GetFocus(), nullptr);
  cancel->SetEnabled(true);
  EXPECT_EQ(manager.GetFocus(), cancel);

  cancel->SetVisible(false);
  EXPECT_EQ(manager.GetFocus(), nullptr);
  cancel->SetVisible(true);
  EXPECT_EQ(manager.GetFocus(), cancel);

  // Still disabled when the window gets the focus back: later, when enabled.
  cancel->SetEnabled(false);
  ::SetFocus(nullptr);
  ::SetFocus(hwnd);
  EXPECT_EQ(manager.GetFocus(), nullptr);
  cancel->SetEnabled(true);
  EXPECT_EQ(manager.GetFocus(), cancel);

  // Enabled while the window has no focus: when the window gets it back.
  cancel->SetEnabled(false);
  ::SetFocus(nullptr);
  cancel->SetEnabled(true);
  EXPECT_EQ(manager.GetFocus(), nullptr);
  ::SetFocus(hwnd);
  EXPECT_EQ(manager.GetFocus(), cancel);

  // The focus moved on meanwhile: it stays where it went.
  cancel->SetEnabled(false);
  Key(hwnd, VK_TAB);
  ASSERT_EQ(FocusName(manager), L"closebtn");
  cancel->SetEnabled(true);
  EXPECT_EQ(FocusName(manager), L"closebtn");
  ::DestroyWindow(hwnd);
}

TEST_F(ToolkitTest, TabLeavesTheNativeEditFieldAndSpaceTogglesABox) {
  RecordingFrame frame(ConfigFor(L"MainWnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  HWND hwnd = frame.GetHWND();
  CPaintManagerUI& manager = frame.m_PaintManager;
  static_cast<DuiLib::CTabLayoutUI*>(manager.FindControl(L"mainTabLt"))->SelectItem(1, false);
  auto* edit = static_cast<DuiLib::CEditUI*>(manager.FindControl(L"installDirEdit"));
  PumpFor(100);
  manager.SetFocus(edit);
  ASSERT_NE(edit->GetNativeWindow(), nullptr);
  EXPECT_EQ(::GetFocus(), edit->GetNativeWindow());
  ::PostMessageW(edit->GetNativeWindow(), WM_KEYDOWN, VK_TAB, 1);
  PumpFor(100);
  EXPECT_EQ(FocusName(manager), L"chDirBtn");
  EXPECT_EQ(::GetFocus(), hwnd);
  Key(hwnd, VK_TAB);
  auto* box = static_cast<DuiLib::CCheckBoxUI*>(manager.FindControl(L"createDSCb"));
  ASSERT_EQ(manager.GetFocus(), box);
  ASSERT_TRUE(box->GetCheck());
  Key(hwnd, VK_SPACE);
  EXPECT_FALSE(box->GetCheck());
  ASSERT_FALSE(frame.seen.empty());
  EXPECT_EQ(frame.seen.front(), std::make_pair(std::wstring(L"selectchanged"), std::wstring(L"createDSCb")));
  // Hidden pages hide their field.
  static_cast<DuiLib::CTabLayoutUI*>(manager.FindControl(L"mainTabLt"))->SelectItem(0, false);
  EXPECT_FALSE(::IsWindowVisible(edit->GetNativeWindow()));
  ::DestroyWindow(hwnd);
}

struct ModalProbe {
  HWND owner;
  HWND box;
  bool ownerEnabledDuringModal = true;
};
ModalProbe* g_probe = nullptr;

// Runs inside the modal loop: looks at the owner, then closes the box.
void CALLBACK ProbeAndClose(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  g_probe->ownerEnabledDuringModal = ::IsWindowEnabled(g_probe->owner) != FALSE;
  ::PostMessageW(g_probe->box, WM_CLOSE, 2, 0);
}

TEST_F(ToolkitTest, ModalLoopDisablesTheOwnerAndCentresOverIt) {
  UiTest::TestFrame owner(ConfigFor(L"MainWnd.xml"));
  ASSERT_NE(owner.Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  ::SetWindowPos(owner.GetHWND(), nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  UiTest::TestFrame box(ConfigFor(L"ExitTipWnd.xml"));
  ASSERT_NE(box.Create(owner.GetHWND(), L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  box.CenterWindow();
  RECT rc;
  ::GetWindowRect(box.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 100 + (600 - 360) / 2);
  EXPECT_EQ(rc.top, 50 + (400 - 180) / 2);

  ModalProbe probe{owner.GetHWND(), box.GetHWND()};
  g_probe = &probe;
  ::SetTimer(nullptr, 0, 200, &ProbeAndClose);
  EXPECT_EQ(box.ShowModal(), 2u);
  g_probe = nullptr;
  EXPECT_FALSE(probe.ownerEnabledDuringModal);
  EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
  EXPECT_FALSE(::IsWindow(probe.box));

  // A quit message ends a modal loop and is posted again for the outer one.
  UiTest::TestFrame second(ConfigFor(L"MessageBox1Wnd.xml"));
  ASSERT_NE(second.Create(owner.GetHWND(), L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  ::PostQuitMessage(5);
  second.ShowModal();
  EXPECT_TRUE(::IsWindow(second.GetHWND()));
  MSG msg;
  EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
  ::DestroyWindow(second.GetHWND());
  ::DestroyWindow(owner.GetHWND());
}

TEST_F(ToolkitTest, QueuedNotificationsArriveLaterInOrder) {
  RecordingFrame frame(ConfigFor(L"MessageBox1Wnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0), nullptr);
  CPaintManagerUI& manager = frame.m_PaintManager;
  CControlUI* root = manager.GetRoot();
  manager.SendNotify(root, L"install", 1, 0, true);
  manager.SendNotify(root, L"checknet", 2, 0, true);
  manager.SendNotify(root, L"now", 0, 0, false);
  using Seen = std::vector<std::pair<std::wstring, std::wstring>>;
  EXPECT_EQ(frame.seen, (Seen{{L"now", L""}}));
  PumpFor(100);
  EXPECT_EQ(frame.seen, (Seen{{L"now", L""}, {L"install", L""}, {L"checknet", L""}}));

  // Workers queue theirs while the window thread drains the queue.
  frame.seen.clear();
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&manager, root, w] {
      for (int i = 0; i < 300; ++i) {
        manager.SendNotify(root, w == 0 ? L"a" : L"b", static_cast<WPARAM>(i), 0, true);
      }
    });
  }
  for (int i = 0; i < 20; ++i) PumpFor(5);
  for (std::thread& worker : workers) worker.join();
  PumpFor(100);
  ASSERT_EQ(frame.seen.size(), 600u);
  EXPECT_EQ(std::count(frame.seen.begin(), frame.seen.end(), Seen::value_type{L"a", L""}), 300);
  ::DestroyWindow(frame.GetHWND());
}

// The colours of `rect` of `dc`, copied into a 32-bit bitmap.
std::vector<DWORD> ColoursOf(HDC dc, const RECT& rect) {
  const int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
  void* bits = nullptr;
  const Utils::unique_hbitmap bitmap(DuiLib::CreateTopDownDib(cx, cy, &bits));
  const Utils::unique_hdc copy(::CreateCompatibleDC(dc));
  {
    const Utils::unique_selection selected = Utils::SelectInto(copy.get(), bitmap.get());
    ::BitBlt(copy.get(), 0, 0, cx, cy, dc, rect.left, rect.top, SRCCOPY);
    ::GdiFlush();
  }
  std::vector<DWORD> colours(static_cast<const DWORD*>(bits),
                             static_cast<const DWORD*>(bits) + static_cast<size_t>(cx) * cy);
  for (DWORD& colour : colours) colour &= 0x00FFFFFFu;
  return colours;
}

// The window is painted a band of rows at a time: what it shows, whole or
// repainted in part across the bands' edges, is one render of the window.
TEST_F(ToolkitTest, AWindowPaintedInBandsShowsOneWholeRender) {
  UiTest::TestFrame frame(ConfigFor(L"MainWnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_VISIBLE | WS_POPUP, 0), nullptr);
  const HWND hwnd = frame.GetHWND();
  ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::UpdateWindow(hwnd);
  PumpFor(200);
  RECT client;
  ::GetClientRect(hwnd, &client);
  ASSERT_GT(client.bottom, 300);  // several bands
  auto rendered = [&](const RECT& part) {
    const Utils::unique_window_dc screen = Utils::GetWindowDc(hwnd);
    void* bits = nullptr;
    const Utils::unique_hbitmap whole(
        DuiLib::CreateTopDownDib(client.right, client.bottom, &bits));
    const Utils::unique_hdc dc(::CreateCompatibleDC(screen.get()));
    std::vector<DWORD> colours;
    {
      const Utils::unique_selection selected = Utils::SelectInto(dc.get(), whole.get());
      frame.m_PaintManager.Render(dc.get(), client);
      colours = ColoursOf(dc.get(), part);
    }
    return colours;
  };
  auto shown = [&](const RECT& part) {
    const Utils::unique_window_dc screen = Utils::GetWindowDc(hwnd);
    return ColoursOf(screen.get(), part);
  };
  EXPECT_EQ(shown(client), rendered(client));
  // A repaint of some rows only, a band's edge through the button's text.
  const RECT across = {150, 130, 450, 300};
  frame.m_PaintManager.FindControl(L"defaultInstallBtn")->SetText(L"Lumadeck");
  ::InvalidateRect(hwnd, &across, FALSE);
  ::UpdateWindow(hwnd);
  PumpFor(100);
  EXPECT_EQ(shown(client), rendered(client));
  ::DestroyWindow(hwnd);
}

TEST_F(ToolkitTest, TabSelectionNotifiesWithNewAndOldPage) {
  struct TabFrame : UiTest::TestFrame {
    using TestFrame::TestFrame;
    void Notify(DuiLib::TNotifyUI& msg) override {
      if (msg.sType == L"tabselect") pages.emplace_back(msg.wParam, msg.lParam);
      TestFrame::Notify(msg);
    }
    std::vector<std::pair<WPARAM, LPARAM>> pages;
  } frame(ConfigFor(L"MainWnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0), nullptr);
  auto* tab = static_cast<DuiLib::CTabLayoutUI*>(frame.m_PaintManager.FindControl(L"mainTabLt"));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_TRUE(tab->SelectItem(2));
  EXPECT_TRUE(tab->SelectItem(3, false));
  EXPECT_FALSE(tab->SelectItem(4));
  EXPECT_EQ(tab->GetCurSel(), 3);
  EXPECT_EQ(frame.pages, (std::vector<std::pair<WPARAM, LPARAM>>{{2, 0}}));
  // Only the selected page is on show.
  EXPECT_TRUE(frame.m_PaintManager.FindControl(L"openProduceBtn")->IsVisible());
  EXPECT_FALSE(frame.m_PaintManager.FindControl(L"progressAnLb")->IsVisible());
  ::DestroyWindow(frame.GetHWND());
}

TEST_F(ToolkitTest, ControlTimersComeBackAsTimerNotifications) {
  struct TimerFrame : UiTest::TestFrame {
    using TestFrame::TestFrame;
    void Notify(DuiLib::TNotifyUI& msg) override {
      if (msg.sType == L"timer") ids.push_back(msg.wParam);
      TestFrame::Notify(msg);
    }
    std::vector<WPARAM> ids;
  } frame(ConfigFor(L"MessageBox1Wnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0), nullptr);
  CPaintManagerUI& manager = frame.m_PaintManager;
  CControlUI* root = manager.GetRoot();
  EXPECT_TRUE(manager.SetTimer(root, 10, 20));
  EXPECT_FALSE(manager.SetTimer(root, 10, 500));  // already running: left alone
  EXPECT_TRUE(manager.SetTimer(root, 11, 0xFFFFFFFF));
  PumpFor(150);
  ASSERT_FALSE(frame.ids.empty());
  for (WPARAM id : frame.ids) EXPECT_EQ(id, 10u);
  EXPECT_TRUE(manager.KillTimer(root, 10));
  PumpFor(30);
  const size_t fired = frame.ids.size();
  PumpFor(100);
  EXPECT_EQ(frame.ids.size(), fired);
  EXPECT_TRUE(manager.HasTimer(root, 11));
  ::DestroyWindow(frame.GetHWND());
}

TEST(ToolkitImages, DecodedPremultipliedWithMaskAndCachedPerWindow) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
  {
    CPaintManagerUI manager;
    manager.Init(window);
    const std::wstring path = std::wstring(LUMADECK_TEST_FIXTURES) + L"/alpha.png";
    const DuiLib::TImageInfo* plain = manager.GetImageEx(path);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(manager.GetImageEx(path), plain);  // decoded once
    EXPECT_EQ(plain->nX, 3);
    EXPECT_TRUE(plain->alphaChannel);
    DIBSECTION dib = {};
    ASSERT_NE(::GetObjectW(plain->hBitmap.get(), sizeof(dib), &dib), 0);
    const auto* px = static_cast<const DWORD*>(dib.dsBm.bmBits);
    EXPECT_EQ(px[0], 0x7F7F0000u);  // half-transparent red, premultiplied BGRA
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0xFF0000FFu);

    const DuiLib::TImageInfo* masked = manager.GetImageEx(path, true, 0xFFFF0000);
    ASSERT_NE(masked, nullptr);
    EXPECT_NE(masked, plain);
    ASSERT_NE(::GetObjectW(masked->hBitmap.get(), sizeof(dib), &dib), 0);
    px = static_cast<const DWORD*>(dib.dsBm.bmBits);
    EXPECT_EQ(px[1], 0u);  // the mask colour is keyed out
    EXPECT_EQ(px[2], 0xFF0000FFu);
    EXPECT_EQ(manager.GetImageEx(L"no\\such.png"), nullptr);
  }
  {
    // Names the archive lacks come from loose files: relative to the current
    // directory, else to the resource path.
    UiTest::LooseSkinReader reader;
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader);
    ASSERT_TRUE(CPaintManagerUI::AttachArchiveFromResource(::GetModuleHandleW(nullptr),
                                                           MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE)));
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    const CDuiString oldResources = CPaintManagerUI::GetResourcePath();
    CPaintManagerUI::SetResourcePath(L"C:\\");
    ::SetCurrentDirectoryW(LUMADECK_TEST_FIXTURES);
    CPaintManagerUI fromCurrent;
    fromCurrent.Init(window);
    EXPECT_NE(fromCurrent.GetImageEx(L"alpha.png"), nullptr);
    EXPECT_NE(fromCurrent.GetImageEx(L"res\\common\\closebtn1.png"), nullptr);  // archive
    ::SetCurrentDirectoryW(L"C:\\");
    CPaintManagerUI::SetResourcePath(LUMADECK_TEST_FIXTURES);
    CPaintManagerUI fromResources;
    fromResources.Init(window);
    EXPECT_NE(fromResources.GetImageEx(L"alpha.png"), nullptr);
    ::SetCurrentDirectoryW(previous);
    CPaintManagerUI::SetResourcePath(oldResources.c_str());
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
  }
  ::DestroyWindow(window);
}

TEST(ToolkitText, LanguageStringsReplaceTokens) {
  CPaintManagerUI::AddMultiLanguageString(12, L"安装");
  CPaintManagerUI::AddMultiLanguageString(12, L"Install");
  DuiLib::CLabelUI label;
  const struct {
    const wchar_t* text;
    const wchar_t* shown;
  } cases[] = {{L"%[12]", L"Install"},
               {L"a %[12] b %[12]", L"a Install b Install"},
               {L"%[13]", L"%[13]"},
               {L"正在安装中:0%，请稍候...", L"正在安装中:0%，请稍候..."},
               {L"%[x]", L"%[x]"}};
  for (const auto& c : cases) {
    label.SetText(c.text);
    EXPECT_EQ(label.GetText(), c.shown);
  }
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
}

TEST(ToolkitParsers, AttributeValues) {
  DWORD argb = 0;
  EXPECT_TRUE(DuiLib::ParseColor(L"#FF1890FF", argb));
  EXPECT_EQ(argb, 0xFF1890FFu);
  EXPECT_TRUE(DuiLib::ParseColor(L"0x26003B76", argb));
  EXPECT_EQ(argb, 0x26003B76u);
  EXPECT_FALSE(DuiLib::ParseColor(L"red", argb));
  RECT rc = {};
  EXPECT_TRUE(DuiLib::ParseRect(L"26,0,0,0", rc));
  EXPECT_EQ(rc.left, 26);
  EXPECT_FALSE(DuiLib::ParseRect(L"1,2,3", rc));
  DuiLib::TDrawInfo info;
  ASSERT_TRUE(DuiLib::CRenderEngine::ParseDrawInfo(
      L"file='res\\mainWnd\\Cb1.png' dest='0,2,15,16' mask='#FF0000' fade='200' hole='true'",
      info));
  EXPECT_EQ(info.sFile, L"res\\mainWnd\\Cb1.png");
  EXPECT_EQ(info.rcDest.bottom, 16);
  EXPECT_TRUE(info.hasMask);
  EXPECT_EQ(info.uFade, 200);
  EXPECT_TRUE(info.bHole);
  ASSERT_TRUE(DuiLib::CRenderEngine::ParseDrawInfo(L"res/mainWnd/chDirBtn1.png", info));
  EXPECT_EQ(info.sFile, L"res/mainWnd/chDirBtn1.png");
}

}  // namespace

namespace {

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

class CountingCallback : public DuiLib::IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR name) override {
    asked.push_back(name);
    return std::wstring(name) == L"Custom" ? new DuiLib::CLabelUI : nullptr;
  }
  std::vector<std::wstring> asked;
};

TEST(ToolkitBuilder, BuildsKnownElementsAndAsksForTheRest) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
  {
    CPaintManagerUI manager;
    manager.Init(window);
    CountingCallback callback;
    DuiLib::CDialogBuilder builder;
    const std::string layout =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Window size=\"300,200\" showshadow=\"true\" shadowcolor=\"#FFEDF0F4\">"
        "<Font id=\"0\" name=\"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91\" size=\"14\" default=\"true\"/>"
        "<VerticalLayout name=\"root\">"
        "<Custom name=\"custom\"/>"
        "<Unknown name=\"skipped\"><Label name=\"inside\"/></Unknown>"
        "<Combo name=\"languageCombo\"><ListLabelElement text=\"English\"/>"
        "<ListLabelElement text=\"\xE4\xB8\xAD\xE6\x96\x87\"/></Combo>"
        "</VerticalLayout></Window>";
    CControlUI* root = builder.CreateFromBytes(Bytes(layout), &callback, &manager);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(manager.AttachDialog(root));
    EXPECT_EQ(callback.asked, (std::vector<std::wstring>{L"Custom", L"Unknown"}));
    EXPECT_NE(manager.FindControl(L"custom"), nullptr);
    EXPECT_EQ(manager.FindControl(L"skipped"), nullptr);
    EXPECT_EQ(manager.FindControl(L"inside"), nullptr);
    EXPECT_EQ(manager.GetInitSize().cx, 300);
    EXPECT_EQ(manager.GetWindowCustomAttribute(L"ShowShadow"), L"true");
    EXPECT_EQ(manager.GetWindowCustomAttribute(L"shadowcolor"), L"#FFEDF0F4");
    EXPECT_EQ(manager.GetFontInfo(0)->sFontName, L"微软雅黑");

    auto* combo = static_cast<DuiLib::CComboUI*>(manager.FindControl(L"languageCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_FALSE(combo->SelectItem(20));
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_EQ(combo->GetText(), L"中文");

    // Not a layout: no root element, malformed, empty, or over the cap.
    for (const std::string& bad :
         {std::string("<Layout/>"), std::string("<Window><VerticalLayout>"), std::string(),
          "<Window>" + std::string(DuiLib::CDialogBuilder::kMaxLayoutBytes, ' ') +
              "<Control/></Window>"}) {
      EXPECT_EQ(builder.CreateFromBytes(Bytes(bad), &callback, &manager), nullptr);
    }
  }
  ::DestroyWindow(window);
}

}  // namespace
