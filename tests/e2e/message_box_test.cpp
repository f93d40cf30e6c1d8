#include "ui/message_box_wnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/ui/loose_skin.h"

namespace {

using DuiLib::CPaintManagerUI;

// The hook is a plain function; the test's reaction lives here.
std::function<void(CMessageBoxWnd&)> g_onShown;
void OnShown(CMessageBoxWnd& box) {
  if (g_onShown) g_onShown(box);
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader_);
    SetMessageBoxHookForTesting(&OnShown);
  }
  void TearDown() override {
    SetMessageBoxHookForTesting(nullptr);
    g_onShown = nullptr;
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    // reader_ is a member of the fixture and is destroyed after TearDown, so the pointer given out
    // in SetUp is withdrawn here.
    DuiLib::SetArchiveReader(nullptr);
  }
  UiTest::LooseSkinReader reader_;
};

DuiLib::CControlUI* Find(CMessageBoxWnd& box, const wchar_t* name) {
  return box.GetManager().FindControl(name);
}

TEST_F(MessageBoxTest, AnswersByTheButtonThatEndedIt) {
  // The same button name is tried in several layouts because the answer must depend on the button,
  // not on the layout. closebtn has an answer of its own, distinct from cancelBtn.
  struct Case {
    const wchar_t* layout;
    const wchar_t* button;
    int expected;
  } cases[] = {
      {L"NetworkTipWnd.xml", L"okBtn", kBoxOk},
      {L"NetworkTipWnd.xml", L"cancelBtn", kBoxCancel},
      {L"NetworkTipWnd.xml", L"closebtn", kBoxOther},
      {L"ExitTipWnd.xml", L"okBtn", kBoxOk},
      {L"InstalledPathTipWnd.xml", L"cancelBtn", kBoxCancel},
      {L"InstalledPathTipWnd.xml", L"closebtn", kBoxOther},
      {L"MessageBox2Wnd.xml", L"closebtn", kBoxOther},
  };
  for (const Case& c : cases) {
    g_onShown = [&](CMessageBoxWnd& box) {
      DuiLib::CControlUI* button = Find(box, c.button);
      ASSERT_NE(button, nullptr);
      button->Activate();
    };
    EXPECT_EQ(ShowMessageBox(nullptr, BoxConfig(c.layout), nullptr, nullptr), c.expected)
        << c.layout << " " << c.button;
  }
}

TEST_F(MessageBoxTest, EscapeKeepsItOpenAndAltF4AnswersCancel) {
  bool stillOpenAfterEscape = false;
  g_onShown = [&](CMessageBoxWnd& box) {
    HWND hwnd = box.GetHWND();
    ::SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    // Empties the thread's queue first, so that a close the key press might have posted has taken
    // effect before the window is looked at.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    stillOpenAfterEscape = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd);
    // What Alt+F4 becomes in the default window procedure.
    ::PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  };
  EXPECT_EQ(ShowMessageBox(nullptr, BoxConfig(L"ExitTipWnd.xml"), nullptr, nullptr), kBoxCancel);
  EXPECT_TRUE(stillOpenAfterEscape);
}

TEST_F(MessageBoxTest, FillsOnlyTheTextsItIsGiven) {
  std::wstring caption, text, title;
  g_onShown = [&](CMessageBoxWnd& box) {
    caption = box.captionLabel ? box.captionLabel->GetText() : L"<none>";
    text = box.textLabel ? box.textLabel->GetText() : L"<none>";
    wchar_t buffer[64] = {};
    ::GetWindowTextW(box.GetHWND(), buffer, 64);
    title = buffer;
    box.Close(1);
  };
  // Null leaves a label alone: the expected words below are not passed in by this call.
  ShowMessageBox(nullptr, BoxConfig(L"MessageBox1Wnd.xml"), nullptr, nullptr);
  EXPECT_EQ(caption, L"CAPTION");
  EXPECT_EQ(text, L"TEXT");
  EXPECT_EQ(title, L"消息框");

  ShowMessageBox(nullptr, BoxConfig(L"MessageBox2Wnd.xml"), L"无效路径", L"温馨提示");
  EXPECT_EQ(caption, L"温馨提示");
  EXPECT_EQ(text, L"无效路径");
  // A tip has no labels: the texts are dropped.
  EXPECT_EQ(ShowMessageBox(nullptr, BoxConfig(L"ExitTipWnd.xml"), L"x", L"y"), kBoxCancel);
  EXPECT_EQ(caption, L"<none>");
}

// A timer callback has no parameter for user data, so it shares these two with the test. The flag
// is only ever raised by the callback, so one sighting of the disabled owner is enough.
bool s_disabledInLoop = false;
HWND s_owner = nullptr;
void CALLBACK LookAtOwner(HWND, UINT, UINT_PTR, DWORD) {
  if (!::IsWindowEnabled(s_owner)) s_disabledInLoop = true;
}
// Kills its timer first so that the close is posted once. The 300 ms delay leaves the loop running
// long enough for LookAtOwner to fire.
void CALLBACK CloseLater(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  ::PostMessageW(hwnd, WM_CLOSE, 1, 0);
}

TEST_F(MessageBoxTest, DisablesTheOwnerWhileOpenAndCentresOverIt) {
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                 100, 600, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  RECT boxRect = {};
  HWND boxOwner = nullptr;
  // The owner is disabled by the modal loop: look from a timer that fires
  // inside it.
  s_owner = owner;
  s_disabledInLoop = false;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 1, &LookAtOwner);
  g_onShown = [&](CMessageBoxWnd& box) {
    ::GetWindowRect(box.GetHWND(), &boxRect);
    boxOwner = ::GetWindow(box.GetHWND(), GW_OWNER);
    ::SetTimer(box.GetHWND(), 77, 300, &CloseLater);
  };
  ShowMessageBox(owner, BoxConfig(L"MessageBox1Wnd.xml"), L"t", L"c");
  ::KillTimer(nullptr, timer);
  EXPECT_EQ(boxOwner, owner);
  EXPECT_TRUE(s_disabledInLoop);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_EQ(::GetFocus(), owner);
  RECT ownerRect;
  ::GetWindowRect(owner, &ownerRect);
  // A window from 100 to 700 has its centre at 400. The 2 pixels allow for halving odd sums.
  EXPECT_NEAR((boxRect.left + boxRect.right) / 2, (ownerRect.left + ownerRect.right) / 2, 2);
  EXPECT_NEAR((boxRect.top + boxRect.bottom) / 2, (ownerRect.top + ownerRect.bottom) / 2, 2);
  ::DestroyWindow(owner);
}

// Each box opens with the button that goes on focused and ringed, as the
// system's own boxes do: Enter presses it, and Tab goes on from it in the
// box's order.
TEST_F(MessageBoxTest, OpensWithItsDefaultButtonFocusedAndRinged) {
  struct Case {
    const wchar_t* layout;
    const wchar_t* focused;
    const wchar_t* afterTab;
    int tabStops;
    int answerOnEnter;
  } cases[] = {
      {L"ExitTipWnd.xml", L"okBtn", L"cancelBtn", 3, kBoxOk},
      {L"NetworkTipWnd.xml", L"okBtn", L"closebtn", 3, kBoxOk},
      {L"InstalledPathTipWnd.xml", L"okBtn", L"closebtn", 3, kBoxOk},
      {L"MessageBox1Wnd.xml", L"closebtn", L"closebtn", 1, kBoxOther},
      {L"MessageBox2Wnd.xml", L"closebtn", L"closebtn", 1, kBoxOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout, c.layout + wcslen(c.layout)));
    std::wstring focused, afterTab;
    bool ringed = false;
    g_onShown = [&](CMessageBoxWnd& box) {
      CPaintManagerUI& pm = box.GetManager();
      auto focusName = [&] { return pm.GetFocus() ? pm.GetFocus()->GetName() : L"<none>"; };
      focused = focusName();
      ringed = pm.IsFocusCueShown();
      const HWND hwnd = box.GetHWND();
      ::SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
      afterTab = focusName();
      // Round the whole cycle, back to the default button for Enter.
      for (int i = 1; i < c.tabStops; ++i) ::SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
      ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    };
    EXPECT_EQ(ShowMessageBox(nullptr, BoxConfig(c.layout), nullptr, nullptr), c.answerOnEnter);
    EXPECT_EQ(focused, c.focused);
    EXPECT_TRUE(ringed);
    EXPECT_EQ(afterTab, c.afterTab);
  }
}

// A box opened inside another one over the same owner (a message, then the
// failure): the owner stays disabled until the outer box closes, and the
// outer box has the keyboard again in between.
HWND s_nestedOwner = nullptr;
bool s_ownerEnabledBetween = true;
HWND s_focusBetween = nullptr;
HWND s_outerBox = nullptr;
void CALLBACK OpenInnerBox(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  ShowMessageBox(s_nestedOwner, BoxConfig(L"MessageBox2Wnd.xml"), L"inner", L"c");
  s_ownerEnabledBetween = ::IsWindowEnabled(s_nestedOwner) != FALSE;
  s_focusBetween = ::GetFocus();
  ::PostMessageW(hwnd, WM_CLOSE, 1, 0);
}

TEST_F(MessageBoxTest, NestedBoxesGiveTheOwnerBackWithTheOutermost) {
  HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                 100, 600, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  s_nestedOwner = owner;
  s_ownerEnabledBetween = true;
  s_focusBetween = nullptr;
  g_onShown = [&](CMessageBoxWnd& box) {
    if (box.textLabel != nullptr && box.textLabel->GetText() == L"inner") {
      ::SetTimer(box.GetHWND(), 78, 100, &CloseLater);
    } else {
      s_outerBox = box.GetHWND();
      ::SetTimer(box.GetHWND(), 79, 100, &OpenInnerBox);
    }
  };
  ShowMessageBox(owner, BoxConfig(L"MessageBox1Wnd.xml"), L"outer", L"c");
  EXPECT_FALSE(s_ownerEnabledBetween) << "the owner took input behind the outer box";
  EXPECT_EQ(s_focusBetween, s_outerBox);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_EQ(::GetFocus(), owner);
  ::DestroyWindow(owner);
}

}  // namespace
