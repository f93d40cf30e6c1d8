/*
 * Creates windows from the skin's layouts and checks what the toolkit and the frame make of them:
 * style, size, Escape, shadow, archive cache, missing layouts and the progress animation. The
 * fixture gives the toolkit its own archive reader and drops the cached archive around each test,
 * because both are shared by the whole process. Tests that depend on posted messages or timers
 * pump the message queue for a fixed time before they look at the result. A test destroys its
 * windows itself, or has them closed, before the frame object goes out of scope.
 */
#include "ui/dui_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/res/resource.h"
#include "tests/ui/loose_skin.h"
#include "ui/sequence_controls.h"

namespace {

using UiTest::ConfigFor;
using UiTest::LooseSkinReader;
using UiTest::PumpFor;
using UiTest::TestFrame;

constexpr DWORD kInstallerStyle = WS_VISIBLE | WS_OVERLAPPEDWINDOW;  // 0x10CF0000
// Hidden windows build the same tree; under Wine without a window manager
// each shown window costs about a second to map and unmap.
constexpr DWORD kHiddenStyle = WS_OVERLAPPEDWINDOW;

class FrameTest : public ::testing::Test {
 protected:
  // The cache is emptied before the reader is set, so the first window of a test has to open the
  // archive through this reader. An archive left by an earlier test would hide that and spoil the
  // count of opens.
  void SetUp() override {
    DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader_);
  }
  // Runs after a failed ASSERT as well. The toolkit must not keep a pointer to the reader, a
  // member that dies with the fixture, nor a handler whose lambda refers to a finished test's
  // locals.
  void TearDown() override {
    DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
    DuiLib::WindowImplBase::SetLayoutFailureHandler(nullptr);
  }
  LooseSkinReader reader_;
};

// The toolkit's default answer to Escape, for comparison with the frame.
class PlainWindow : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"PlainTestWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"MessageBox1Wnd.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override {
    return DuiLib::UILIB_ZIPRESOURCE;
  }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE); }
};

TEST_F(FrameTest, BindsTheWindowToItsLayout) {
  TestFrame frame(ConfigFor(L"MessageBox1Wnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"消息框", kInstallerStyle, 0), nullptr);
  HWND hwnd = frame.GetHWND();

  wchar_t className[64] = {};
  ::GetClassNameW(hwnd, className, 64);
  EXPECT_STREQ(className, L"MessageBox1Wnd");

  const LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
  // The window was created with WS_OVERLAPPEDWINDOW, which contains both of these bits, so their
  // absence shows that the frame took them off.
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
  EXPECT_EQ(style & (WS_CLIPCHILDREN | WS_CLIPSIBLINGS), WS_CLIPCHILDREN | WS_CLIPSIBLINGS);

  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 360);
  EXPECT_EQ(rc.bottom - rc.top, 180);
  ::GetClientRect(hwnd, &rc);
  EXPECT_EQ(rc.right, 360);  // no frame: the layout covers the whole window
  // GetWindowRgn copies into a region that must already exist, hence the empty one. It returns
  // ERROR when the window has no region, so any other answer means that one was set.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(::GetWindowRgn(hwnd, region), ERROR);  // from roundcorner
  ::DeleteObject(region);
  EXPECT_NE(frame.m_PaintManager.FindControl(L"textLbl"), nullptr);
  ::DestroyWindow(hwnd);
}

TEST_F(FrameTest, EscapeNeverClosesAFrameWhileTheToolkitDefaultWould) {
  TestFrame frame(ConfigFor(L"ExitTipWnd.xml"));
  PlainWindow plain;
  ASSERT_NE(frame.Create(nullptr, L"frame", kInstallerStyle, 0), nullptr);
  ASSERT_NE(plain.Create(nullptr, L"plain", kInstallerStyle, 0), nullptr);
  HWND frameWnd = frame.GetHWND();
  HWND plainWnd = plain.GetHWND();
  // Both windows get the same keys, so the plain one proves that the messages arrive and would
  // close a window. Without it a lost message would look like a frame that ignores Escape.
  for (HWND hwnd : {frameWnd, plainWnd}) {
    ::PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    ::PostMessageW(hwnd, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  }
  // Posted messages wait in the queue, so nothing has happened to either window until it is
  // pumped.
  PumpFor(300);
  EXPECT_TRUE(::IsWindow(frameWnd));
  EXPECT_FALSE(::IsWindow(plainWnd));
  // A close request still closes the frame, and the modal loop gives its code.
  frame.Close(7);
  // The close was requested before this loop began, so the request and its code have to last until
  // the loop runs.
  EXPECT_EQ(frame.ShowModal(), 7u);
  EXPECT_FALSE(::IsWindow(frameWnd));
}

TEST_F(FrameTest, ShadowFollowsTheLayout) {
  // Start-up registers the class once per process; later calls refuse.
  static const bool registered = CWndShadow::RegisterShadowClass(::GetModuleHandleW(nullptr));
  // The static keeps the first answer, so the test can be repeated in one process although a
  // second registration would be refused.
  ASSERT_TRUE(registered);
  struct Case {
    const wchar_t* layout;
    int darkness;
    COLORREF color;
  };
  const Case cases[] = {{L"MainWnd.xml", 20, 0x003B76}, {L"MessageBox2Wnd.xml", 20, 0x003B76},
                        {L"InstalledPathTipWnd.xml", 10, 0xEDF0F4}};
  // Size, sharpness and offsets are the same for the three layouts; darkness and colour differ,
  // which shows that they are read per layout.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.layout, c.layout + wcslen(c.layout)));
    TestFrame frame(ConfigFor(c.layout));
    ASSERT_NE(frame.Create(nullptr, L"", kHiddenStyle, 0), nullptr);
    CWndShadow& shadow = frame.GetShadow();
    EXPECT_NE(shadow.GetShadowStatus() & CWndShadow::kStatusEnabled, 0);
    EXPECT_EQ(shadow.GetShadowSize(), 6);
    EXPECT_EQ(shadow.GetShadowSharpness(), 10);
    EXPECT_EQ(shadow.GetShadowDarkness(), c.darkness);
    EXPECT_EQ(shadow.GetShadowOffsetX(), 1);
    EXPECT_EQ(shadow.GetShadowOffsetY(), 1);
    // The mask leaves the top byte out of the comparison, so just the 24 colour bits count.
    EXPECT_EQ(shadow.GetShadowColor() & 0xFFFFFF, c.color);
    ::DestroyWindow(frame.GetHWND());
  }
}

TEST_F(FrameTest, LaterWindowsReuseTheCachedArchive) {
  // Each window is gone before the next is made, so the cached archive has to outlive the window
  // that opened it.
  for (const wchar_t* layout : {L"MessageBox1Wnd.xml", L"NetworkTipWnd.xml", L"MainWnd.xml"}) {
    TestFrame frame(ConfigFor(layout));
    ASSERT_NE(frame.Create(nullptr, L"", kHiddenStyle, 0), nullptr);
    EXPECT_NE(frame.m_PaintManager.GetRoot(), nullptr);
    ::DestroyWindow(frame.GetHWND());
  }
  EXPECT_EQ(reader_.opens, 1);
}

TEST_F(FrameTest, LayoutFailures) {
  std::wstring failed;
  DuiLib::WindowImplBase::SetLayoutFailureHandler(
      [&](LPCTSTR file) { failed = file; });
  {
    TestFrame frame(ConfigFor(L"NoSuchWnd.xml"));
    // A missing layout does not make creation fail: the handle is valid and the manager just has
    // no root control.
    ASSERT_NE(frame.Create(nullptr, L"", kHiddenStyle, 0), nullptr);
    EXPECT_EQ(failed, L"NoSuchWnd.xml");
    EXPECT_EQ(frame.m_PaintManager.GetRoot(), nullptr);
    ::DestroyWindow(frame.GetHWND());
  }
  // Without a handler the toolkit leaves the process alone: an empty window.
  DuiLib::WindowImplBase::SetLayoutFailureHandler(nullptr);
  {
    TestFrame frame(ConfigFor(L"NoSuchWnd.xml"));
    ASSERT_NE(frame.Create(nullptr, L"", kHiddenStyle, 0), nullptr);
    EXPECT_EQ(frame.m_PaintManager.GetRoot(), nullptr);
    ::DestroyWindow(frame.GetHWND());
  }
  // Set again so that the silence checked below is the toolkit's choice and not the lack of a
  // handler.
  DuiLib::WindowImplBase::SetLayoutFailureHandler([&](LPCTSTR file) { failed = file; });
  // Without any archive the window stays, without controls and silently.
  failed.clear();
  // Both steps are needed: with the reader alone removed, the archive cached by the windows above
  // could still supply the layout.
  DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
  DuiLib::SetArchiveReader(nullptr);
  TestFrame frame(ConfigFor(L"MessageBox1Wnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", kHiddenStyle, 0), nullptr);
  EXPECT_EQ(frame.m_PaintManager.GetRoot(), nullptr);
  EXPECT_TRUE(failed.empty());
  ::DestroyWindow(frame.GetHWND());
}

TEST_F(FrameTest, AnimationRunsFromTheMainLayoutAndFramesAreDecodedOnce) {
  TestFrame frame(ConfigFor(L"MainWnd.xml"));
  ASSERT_NE(frame.Create(nullptr, L"", kInstallerStyle, 0), nullptr);
  auto* label = static_cast<DuiLib::CSequenceLabelUI*>(
      frame.m_PaintManager.FindControl(L"progressAnLb"));
  ASSERT_NE(label, nullptr);
  // The cast above is unchecked; the class name confirms that the layout made the expected
  // control.
  EXPECT_EQ(std::wstring(label->GetClass()), L"SequenceLabel");
  EXPECT_EQ(frame.m_PaintManager.GetTimerIntervalForTesting(label, DuiLib::SequenceTimerId),
            24u);
  static_cast<DuiLib::CTabLayoutUI*>(frame.m_PaintManager.FindControl(L"mainTabLt"))
      ->SelectItem(2);
  frame.ShowWindow();
  // Two full cycles at 24 ms; each frame image is decoded once.
  PumpFor(1500);
  EXPECT_NE(label->GetBkImage().find(L"installBtnAnimate"), std::wstring::npos);
  // 1500 ms at 24 ms is at most 62 ticks. The 700 ms that follow give up to 29 more, and none of
  // them may add an image to the cache.
  const size_t cached = frame.m_PaintManager.GetImageCacheSizeForTesting();
  PumpFor(700);
  EXPECT_EQ(frame.m_PaintManager.GetImageCacheSizeForTesting(), cached);
  ::DestroyWindow(frame.GetHWND());
}

}  // namespace
