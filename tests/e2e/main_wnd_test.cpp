#include "ui/main_wnd.h"

#include <gtest/gtest.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/product_record.h"
#include "tests/support/run_program.h"
#include "tests/ui/loose_skin.h"
#include "app/settings.h"
#include "ui/message_box_wnd.h"

namespace {

using DuiLib::CPaintManagerUI;

// Every box the window opens is recorded and closed at once.
std::vector<std::wstring> g_boxTexts;
// Closing the box from the hook lets the test go on without a user. A box without a text label is
// recorded as its root control's name in angle brackets.
void CloseBox(CMessageBoxWnd& box) {
  g_boxTexts.push_back(box.textLabel ? box.textLabel->GetText() : L"<" + box.GetManager().GetRoot()->GetName() + L">");
  box.Close(1);
}

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cached archive is dropped first so that nothing cached by an earlier test is used in
    // place of this reader.
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader_);
    SetMessageBoxHookForTesting(&CloseBox);
    g_boxTexts.clear();
    ASSERT_NE(window_.Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
    // No installation runs in these tests.
    window_.SetOrchestratorForTesting(nullptr);
    // These pointers belong to the window's layout and must not be used once the window is
    // destroyed.
    label_ = window_.GetManager().FindControl(L"progressLb");
    bar_ = static_cast<DuiLib::CProgressUI*>(window_.GetManager().FindControl(L"installPrg"));
    tabs_ = static_cast<DuiLib::CTabLayoutUI*>(window_.GetManager().FindControl(L"mainTabLt"));
    ASSERT_TRUE(label_ && bar_ && tabs_);
  }
  void TearDown() override {
    // A test may have closed the window itself, and then tabs_ must not be touched.
    if (::IsWindow(window_.GetHWND())) {
      tabs_->SelectItem(0, true);
      ::DestroyWindow(window_.GetHWND());
    }
    SetMessageBoxHookForTesting(nullptr);
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
  }
  // Calls the handler directly instead of posting, so the effects can be checked without pumping
  // messages.
  void Event(int code, double value, const wchar_t* text = L"") {
    window_.OnInstallEvent(InstallEventRecord{code, value, text});
  }

  // Members are constructed in this order and destroyed in reverse, so the record is set aside and
  // the reader exists for the whole life of window_.
  TestSupport::ProductRecordAside recordAside_;  // no earlier installation
  UiTest::LooseSkinReader reader_;
  CMainWnd window_{InstallerSettings()};
  DuiLib::CControlUI* label_ = nullptr;
  DuiLib::CProgressUI* bar_ = nullptr;
  DuiLib::CTabLayoutUI* tabs_ = nullptr;
};

TEST_F(MainWndTest, DownloadAndInstallShareOneBar) {
  Event(1001, 1.0);
  // The download fills the first 70 percent of the bar, so half of it gives 35.
  Event(1002, 0.5);
  EXPECT_EQ(bar_->GetValue(), 35);
  EXPECT_EQ(label_->GetText(), L"正在安装中:35%，请稍候...");
  // An install event with value 0 adds 0.15 to the install fraction, up to 0.95, and the install
  // fills the last 30 percent of the bar. The first gives 70 + 0.15 * 30 = 74.5, shown as 74; the
  // seventh reaches the cap at 98.5, shown as 98, and the eighth changes nothing.
  const int expected[] = {74, 79, 83, 88, 92, 97, 98, 98};
  for (int percent : expected) {
    Event(2002, 0.0);
    EXPECT_EQ(bar_->GetValue(), percent);
  }
  EXPECT_DOUBLE_EQ(window_.Progress().InstallFraction(), 0.95);
  // A value above zero is taken as the fraction itself and may pass the 0.95 cap: 70 + 0.99 * 30 =
  // 99.7, shown as 99.
  Event(2002, 0.99);
  EXPECT_EQ(bar_->GetValue(), 99);
  EXPECT_EQ(label_->GetText(), L"正在安装中:99%，请稍候...");
  // Notices and unused codes leave the display alone.
  for (int code : {1003, 1005, 1006, 3002, 3006, 5001, 5002, 5003}) Event(code, 0.3);
  EXPECT_EQ(bar_->GetValue(), 99);
  EXPECT_TRUE(g_boxTexts.empty());
}

TEST_F(MainWndTest, InstallFailureShowsItsTextAndResetsABarPastTheDownload) {
  struct Case {
    int bar;
    const wchar_t* text;
    const wchar_t* shown;
    int barAfter;
  } cases[] = {
      {69, L"", L"安装失败", 69},
      {70, L"安装目录不可写", L"安装目录不可写", 0},
  };
  for (const Case& c : cases) {
    g_boxTexts.clear();
    // Each case starts on page 2, so that page 0 at the end proves the failure moved the window.
    tabs_->SelectItem(2, true);
    bar_->SetValue(c.bar);
    Event(2004, 0.0, c.text);
    ASSERT_EQ(g_boxTexts.size(), 1u);
    EXPECT_EQ(g_boxTexts[0], c.shown);
    EXPECT_EQ(bar_->GetValue(), c.barAfter);
    EXPECT_EQ(window_.CurrentPage(), 0);
  }
  EXPECT_EQ(label_->GetText(), L"正在安装中:0%，请稍候...");
}

TEST_F(MainWndTest, PackageFactsAreKeptAndTheCloseRequestIsRefusedWhileInstalling) {
  Event(3001, 0, L"C:\\P\\Lumadeck.exe");
  Event(3004, 0, L"https://x");
  Event(3005, 2.9);
  Event(3007, 0);
  Event(3008, 5000);
  EXPECT_EQ(window_.Progress().Facts().productExePath, L"C:\\P\\Lumadeck.exe");
  EXPECT_EQ(window_.Progress().Facts().startUrl, L"https://x");
  // The value 2.9 is cut to 2, not rounded.
  EXPECT_EQ(window_.Progress().Facts().startupStyle, 2);
  EXPECT_EQ(window_.Progress().Facts().topShowDelay, 0u);
  EXPECT_EQ(window_.Progress().Facts().finishCloseDelay, 5000u);
  Event(3009, 0, L"来自安装包的消息");
  ASSERT_EQ(g_boxTexts.size(), 1u);
  EXPECT_EQ(g_boxTexts[0], L"来自安装包的消息");

  // WM_CLOSE is refused on page 2 and accepted on page 1. The messages are sent, not posted, so
  // the window's state can be checked right after each.
  tabs_->SelectItem(2, true);
  ::SendMessageW(window_.GetHWND(), WM_CLOSE, 1, 0);
  EXPECT_TRUE(::IsWindow(window_.GetHWND()));
  tabs_->SelectItem(1, true);
  ::SendMessageW(window_.GetHWND(), WM_CLOSE, 1, 0);
  EXPECT_FALSE(::IsWindow(window_.GetHWND()));
}

// The text of the item the folder dialog's tree has chosen.
std::wstring SelectedTreeItem(HWND dialog) {
  HWND tree = ::FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
  if (tree == nullptr) return std::wstring();
  TVITEMW item = {};
  item.hItem = reinterpret_cast<HTREEITEM>(
      ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item.hItem == nullptr) return std::wstring();
  wchar_t text[MAX_PATH] = {};
  item.mask = TVIF_TEXT;
  item.pszText = text;
  item.cchTextMax = MAX_PATH;
  if (!::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return std::wstring();
  return text;
}

// The folder dialog opens at the folder the field names (the deepest part
// of it that exists), not at the Desktop: OK at once keeps the field.
TEST_F(MainWndTest, TheFolderDialogOpensAtTheFolderInTheField) {
  // Right below the drive's root: the fewer levels the dialog walks, the
  // sooner it is there on a loaded machine (below the user's profile Wine's
  // shell was seen to stop at the profile folder).
  const std::wstring picked = L"C:\\lumadeck-picked-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(::CreateDirectoryW(picked.c_str(), nullptr));
  struct Removed {
    const std::wstring& path;
    ~Removed() { ::RemoveDirectoryW(path.c_str()); }
  } removed{picked};
  tabs_->SelectItem(1, true);
  DuiLib::CControlUI* edit = window_.GetManager().FindControl(L"installDirEdit");
  DuiLib::CControlUI* button = window_.GetManager().FindControl(L"chDirBtn");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(button, nullptr);
  // The field names a folder still to be made inside an existing one.
  edit->SetText((picked + L"\\Lumadeck").c_str());
  std::atomic<bool> done{false};
  std::thread dialogUser([&] {
    HWND dialog = nullptr;
    while (!done && (dialog = ::FindWindowW(nullptr, L"Browse for Folder")) == nullptr) ::Sleep(10);
    // The dialog walks its tree down to the folder it is told a step at a
    // time: OK once the walk has reached it (or after 30 s, when it never
    // does).
    const std::wstring name = picked.substr(3);
    for (int i = 0; i < 600 && !done && SelectedTreeItem(dialog) != name; ++i) ::Sleep(50);
    while (!done && ::IsWindow(dialog)) {
      ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      ::Sleep(300);
    }
  });
  button->Activate();  // returns once the dialog is gone
  done = true;
  dialogUser.join();
  EXPECT_EQ(edit->GetText(), picked + L"\\Lumadeck");
}

// The system's folder dialog runs its own loop over the window; whatever
// happens to the window meanwhile, it is back, shown and usable, once the
// dialog is gone.
TEST_F(MainWndTest, TheWindowComesBackWhateverTheFolderDialogDid) {
  struct Case {
    const char* what;
    // Runs on the helper thread while the main thread is inside the dialog's loop, so the acts
    // post their requests instead of waiting for that thread.
    void (*act)(HWND main, HWND dialog);
  } cases[] = {
      {"cancelled", [](HWND, HWND) {}},
      {"minimised meanwhile",
       [](HWND main, HWND) { ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0); }},
      {"hidden meanwhile", [](HWND main, HWND) { ::ShowWindowAsync(main, SW_HIDE); }},
      {"closed by its system menu",
       [](HWND, HWND dialog) { ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  tabs_->SelectItem(1, true);
  DuiLib::CControlUI* button = window_.GetManager().FindControl(L"chDirBtn");
  ASSERT_NE(button, nullptr);
  const HWND main = window_.GetHWND();
  for (const Case& c : cases) {
    // Tells the helper to stop looking if Activate returns without its having found a dialog;
    // otherwise the join below would never finish.
    std::atomic<bool> done{false};
    std::thread dialogUser([&] {
      HWND dialog = nullptr;
      while (!done && (dialog = ::FindWindowW(nullptr, L"Browse for Folder")) == nullptr) ::Sleep(10);
      if (done) return;
      ::Sleep(200);
      c.act(main, dialog);
      ::Sleep(300);
      // Most acts leave the dialog open, so cancel is posted again until the dialog has gone.
      while (!done && ::IsWindow(dialog)) {
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        ::Sleep(300);
      }
    });
    button->Activate();  // returns once the dialog is gone
    done = true;
    dialogUser.join();
    // Lets requests still queued from the act reach the window before its state is checked.
    PumpMessagesFor(300);
    EXPECT_TRUE(::IsWindowVisible(main)) << c.what;
    EXPECT_FALSE(::IsIconic(main)) << c.what;
    EXPECT_TRUE(::IsWindowEnabled(main)) << c.what;
    EXPECT_EQ(window_.CurrentPage(), 1) << c.what;
    ::ShowWindow(main, SW_RESTORE);
  }
}

}  // namespace

namespace {

// A skin with a language list and a language.json: the layout and the file
// come from tests/e2e/language_skin, everything else from the shipped skin.
class LanguageSkinReader : public UiTest::LooseSkinReader {
 public:
  bool Read(void* archive, const std::wstring& name, std::vector<unsigned char>& out) override {
    const std::wstring path = std::wstring(LUMADECK_LANGUAGE_SKIN_DIR) + L"/" + name;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened here is taken from the shipped skin, so the language folder
    // needs to hold only what differs.
    if (file == INVALID_HANDLE_VALUE) return LooseSkinReader::Read(archive, name, out);
    out.resize(::GetFileSize(file, nullptr));
    DWORD read = 0;
    const bool ok = ::ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
    ::CloseHandle(file);
    // A short read counts as a failure, since `out` already has the full size and its tail would
    // be zeros.
    return ok && read == out.size();
  }
};

class LanguageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    // The language strings are shared by the whole process, so they are cleared before and after
    // each test to keep one test's texts out of the next.
    CPaintManagerUI::RemoveAllMultiLanguageStrings();
    DuiLib::SetArchiveReader(&reader_);
  }
  void TearDown() override {
    CPaintManagerUI::RemoveAllMultiLanguageStrings();
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
  }
  TestSupport::ProductRecordAside recordAside_;  // no earlier installation
  LanguageSkinReader reader_;
};

TEST_F(LanguageWindowTest, TheOptionChoosesTheListEntryAndTheTexts) {
  struct Case {
    int option;
    int selected;
    // `code` is what the window reports for the selection, and `indexAfter` is the language index
    // left in its settings. An option outside the list, such as 20, falls back to index 0 and the
    // English text but selects no entry.
    const wchar_t* code;
    int indexAfter;
    const wchar_t* text;
  } cases[] = {
      {1, 1, L"zh-CN", 1, L"语言："},
      {10, 10, L"ko-KR", 10, L"언어:"},
      {20, -1, L"", 0, L"Language:"},  // not in the list: nothing selected
  };
  for (const Case& c : cases) {
    InstallerSettings settings;
    settings.LanguageIndex = c.option;
    CMainWnd window(settings);
    ASSERT_NE(window.Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
    window.SetOrchestratorForTesting(nullptr);
    auto* combo = static_cast<DuiLib::CComboUI*>(
        window.GetManager().FindControl(L"languageCombo")->GetInterface(L"Combo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCurSel(), c.selected) << c.option;
    EXPECT_EQ(window.GetSelectedLanguageCode(), c.code) << c.option;
    EXPECT_EQ(window.SettingsInUse().LanguageIndex, c.indexAfter) << c.option;
    EXPECT_EQ(window.GetManager().FindControl(L"lbLanguage")->GetText(), c.text) << c.option;

    // Choosing in the list applies the language at once.
    combo->SelectItem(10, false);
    // In the second case entry 10 was already selected, so only the other two cases show a change
    // here.
    EXPECT_EQ(window.SettingsInUse().LanguageIndex, 10);
    EXPECT_EQ(window.GetManager().FindControl(L"lbLanguage")->GetText(), L"언어:");
    ::DestroyWindow(window.GetHWND());
  }
}

// The list sits in the caption band: it takes clicks, the label beside it
// drags the window.
TEST_F(LanguageWindowTest, TheListInTheCaptionTakesClicks) {
  CMainWnd window{InstallerSettings()};
  ASSERT_NE(window.Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
  window.SetOrchestratorForTesting(nullptr);
  // Positions come from the layout pass, so it has to run before hitAt reads them.
  window.GetManager().UpdateLayout();
  // Asks the window what lies at the centre of the named control, moved down by `dy` pixels.
  // WM_NCHITTEST carries screen coordinates, hence the conversion.
  const auto hitAt = [&](const wchar_t* name, int dy) {
    const RECT rc = window.GetManager().FindControl(name)->GetPos();
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 + dy};
    ::ClientToScreen(window.GetHWND(), &pt);
    return ::SendMessageW(window.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  };
  EXPECT_EQ(hitAt(L"languageCombo", 0), HTCLIENT);
  EXPECT_EQ(hitAt(L"lbLanguage", 0), HTCAPTION);
  EXPECT_EQ(hitAt(L"lbLanguage", 30), HTCLIENT) << "below the caption band";
  ::DestroyWindow(window.GetHWND());
}

}  // namespace
