// The main window against hostile packages and uninstallers, for real: the
// window's own orchestrator callback, the real package runner and remover
// with the sample programs, a scripted download.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "install/child_process.h"
#include "install/own_files.h"
#include "tests/install/install_test_support.h"
#include "tests/install/scripted_downloader.h"
#include "tests/support/product_record.h"
#include "tests/ui/loose_skin.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"

namespace {

using DuiLib::CPaintManagerUI;
using InstallTest::FileExists;
using InstallTest::SampleProgram;
using InstallTest::Script;
using InstallTest::ScriptedDownloader;
using TestSupport::Quoted;
using TestSupport::TempDirectory;

// The texts of the boxes the window opened; each box gets `g_answer` and
// closes at once.
std::vector<std::wstring> g_boxes;
std::function<void(CMessageBoxWnd&)> g_answer;
void OnBox(CMessageBoxWnd& box) {
  g_boxes.push_back(box.textLabel ? box.textLabel->GetText()
                                  : L"<" + box.GetManager().GetRoot()->GetName() + L">");
  if (g_answer) {
    g_answer(box);
  } else {
    box.Close(1);
  }
}

class ChainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The analytics file goes where the test can clean it up.
    wchar_t appData[MAX_PATH] = {};
    savedAppData_ = ::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH) ? appData : L"";
    ::SetEnvironmentVariableW(L"APPDATA", temp_.path().c_str());
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader_);
    SetMessageBoxHookForTesting(&OnBox);
    g_boxes.clear();
    g_answer = nullptr;
    ASSERT_NE(window_.Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0),
              nullptr);
    outcome_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    workFolder_ = temp_.path() + L"\\work\\";
    ::CreateDirectoryW(workFolder_.c_str(), nullptr);
    UseOrchestrator(OrchestratorOptions());
    tabs_ = static_cast<DuiLib::CTabLayoutUI*>(window_.GetManager().FindControl(L"mainTabLt"));
    ASSERT_NE(tabs_, nullptr);
  }
  void TearDown() override {
    SetChildSilenceLimitForTesting(0);
    if (::IsWindow(window_.GetHWND())) {
      tabs_->SelectItem(0, true);
      ::DestroyWindow(window_.GetHWND());
    }
    window_.SetOrchestratorForTesting(nullptr);  // joins its workers
    SetMessageBoxHookForTesting(nullptr);
    g_answer = nullptr;
    CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
    ::SetEnvironmentVariableW(L"APPDATA", savedAppData_.empty() ? nullptr : savedAppData_.c_str());
  }

  // Gives the window an orchestrator with these options, relaying to the
  // window and noting outcomes; it replaces the one made before.
  void UseOrchestrator(const OrchestratorOptions& options) {
    const DownloadCallback toWindow = window_.WindowCallback();
    auto orchestrator = std::make_unique<CDownloadInstaller>(
        [this, toWindow](int code, double value, const wchar_t* text) {
          toWindow(code, value, text);
          if (code == IST_CODE_SUCCESS || code == IST_CODE_FAIL || code == DL_CODE_FAIL ||
              code == UNIST_CODE_FAIL || code == UNIST_CODE_ERROR) {
            ::SetEvent(outcome_.get());
          }
        },
        options);
    orchestrator->SetDownloaderFactoryForTesting(
        [this](int, DownloadCallback callback, const std::wstring&,
               const std::wstring& target) -> std::unique_ptr<CDownloader> {
          targets_.push_back(target);
          return std::make_unique<ScriptedDownloader>(script_, std::move(callback), target,
                                                      &downloadStarts_);
        });
    orchestrator->SetWorkFolderForTesting(workFolder_);
    orchestrator->SetWorkingFolderParentForTesting(temp_.path());
    window_.SetOrchestratorForTesting(std::move(orchestrator));
  }

  // Handles the window's messages until `done` or `seconds` have passed.
  template <typename F>
  bool PumpUntil(F done, int seconds = 60) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
      if (::GetTickCount() - start > static_cast<DWORD>(seconds) * 1000) return false;
      PumpMessagesFor(20);
    }
    return true;
  }
  // Once an outcome was raised: the window's reaction to it, and to
  // anything still on its way.
  bool PumpOutcome(int seconds = 60) {
    const bool raised = PumpUntil(
        [&] { return ::WaitForSingleObject(outcome_.get(), 0) == WAIT_OBJECT_0; }, seconds);
    PumpMessagesFor(500);
    return raised;
  }
  // Installs the sample product as an earlier version, with the scenario
  // its uninstaller plays; returns that uninstaller.
  std::wstring InstallOldVersion(const std::wstring& uninstScenario) {
    const std::wstring dir = temp_.path() + L"\\Old Lumadeck";
    const auto run = TestSupport::RunProgram(Quoted(SampleProgram(L"sample_package.exe")) +
                                             L" /S -uninstscenario=" + uninstScenario +
                                             L" /D=" + dir);
    EXPECT_EQ(run.exitCode, 0u);
    return dir + L"\\uninst.ep";
  }

  static InstallerSettings ChainSettings() {
    InstallerSettings settings;
    settings.DownloadUrl = L"http://127.0.0.1:1/software/606";
    return settings;
  }

  std::wstring savedAppData_;
  TempDirectory temp_;
  TestSupport::ProductRecordAside recordAside_;
  UiTest::LooseSkinReader reader_;
  CMainWnd window_{ChainSettings()};
  DuiLib::CTabLayoutUI* tabs_ = nullptr;
  Utils::unique_handle outcome_;
  std::wstring workFolder_;
  Script script_ = Script::kSuccess;
  std::vector<std::wstring> targets_;
  std::atomic<int> downloadStarts_{0};
};

// A package that floods progress: the window's queue stays short while the
// window thread is busy elsewhere, and the outcome still arrives.
TEST_F(ChainWindowTest, AProgressFloodKeepsTheQueueShortAndTheOutcomeArrives) {
  OrchestratorOptions flood;
  flood.packageArguments = L"-scenario=flood";
  UseOrchestrator(flood);
  window_.StartInstall(temp_.path() + L"\\Lumadeck", true, true);
  ASSERT_TRUE(PumpUntil([&] { return window_.CurrentPage() == 2; }));
  // The window thread does not look at its queue until the package is done.
  ASSERT_EQ(::WaitForSingleObject(outcome_.get(), 120000), WAIT_OBJECT_0);
  ::Sleep(200);
  int queued = 0;
  MSG msg;
  while (::PeekMessageW(&msg, window_.GetHWND(), WM_INSTALL_EVENT, WM_INSTALL_EVENT, PM_REMOVE)) {
    ++queued;
    ::DispatchMessageW(&msg);
  }
  EXPECT_LT(queued, 100) << "events waiting in the queue";
  PumpMessagesFor(500);
  EXPECT_EQ(window_.CurrentPage(), 3);
  EXPECT_TRUE(g_boxes.empty());
}

// A download that fails, then "重新安装" after the folder was changed: the
// second start on the same orchestrator downloads into the new folder.
TEST_F(ChainWindowTest, ARetryAfterChangingTheFolderInstallsThere) {
  const std::wstring first = temp_.path() + L"\\first";
  const std::wstring second = temp_.path() + L"\\second";
  DuiLib::CControlUI* edit = window_.GetManager().FindControl(L"installDirEdit");
  ASSERT_NE(edit, nullptr);
  tabs_->SelectItem(1, true);
  edit->SetText(first.c_str());
  script_ = Script::kFail;
  g_answer = [&](CMessageBoxWnd& box) {
    script_ = Script::kSuccess;
    edit->SetText(second.c_str());
    box.GetManager().FindControl(L"okBtn")->Activate();
  };
  window_.StartInstall(window_.GetCustomInstallDir(), true, true);
  ASSERT_TRUE(PumpUntil([&] { return window_.CurrentPage() == 3; }));
  PumpMessagesFor(300);
  EXPECT_EQ(g_boxes.size(), 1u);  // the network box
  // A downloader for each folder, both for the package in the working folder.
  const std::wstring package = temp_.path() + L"\\" + OwnFiles::kWorkingFolder + L"\\" + OwnFiles::kPackage;
  EXPECT_EQ(targets_, (std::vector<std::wstring>{package, package}));
  EXPECT_TRUE(FileExists(second + L"\\Lumadeck.exe"));
  EXPECT_FALSE(FileExists(package));
  EXPECT_EQ(window_.Records().installDir, second);
}

// A package that never ends: after the silence limit the window shows the
// failure and goes back to the first page, where the user can try again.
TEST_F(ChainWindowTest, APackageThatNeverEndsEndsInTheFailureBox) {
  SetChildSilenceLimitForTesting(1500);
  OrchestratorOptions hang;
  hang.packageArguments = L"-scenario=hang";
  UseOrchestrator(hang);
  window_.StartInstall(temp_.path() + L"\\Lumadeck", true, true);
  ASSERT_TRUE(PumpOutcome(30));
  ASSERT_EQ(g_boxes.size(), 2u);  // the package's message about its grandchild, then the failure
  EXPECT_EQ(g_boxes[1], L"安装包长时间无响应");
  EXPECT_EQ(window_.CurrentPage(), 0);
}

// While the package runs, the end of the session is held off with a reason
// and refused; once it has ended, both are gone.
TEST_F(ChainWindowTest, TheSessionWaitsWhileThePackageRuns) {
  SetChildSilenceLimitForTesting(2500);
  OrchestratorOptions hang;
  hang.packageArguments = L"-scenario=hang";
  UseOrchestrator(hang);
  const HWND hwnd = window_.GetHWND();
  EXPECT_NE(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);  // nothing runs yet
  window_.StartInstall(temp_.path() + L"\\Lumadeck", true, true);
  // Windows keeps the reason; Wine has none to ask, and the answer alone
  // holds the session off there.
  std::wstring reason;
  const bool reasons = Utils::ShutdownBlock::QueryReason(hwnd, reason);
  ASSERT_TRUE(PumpUntil(
      [&] { return ::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0) == FALSE; }, 30));
  ASSERT_FALSE(::WaitForSingleObject(outcome_.get(), 0) == WAIT_OBJECT_0);  // still running
  if (reasons) {
    Utils::ShutdownBlock::QueryReason(hwnd, reason);
    EXPECT_EQ(reason, L"正在安装中，请稍候...");
  }
  ASSERT_TRUE(PumpOutcome(30));
  EXPECT_NE(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);
  if (reasons) {
    Utils::ShutdownBlock::QueryReason(hwnd, reason);
    EXPECT_EQ(reason, L"");
  }
}

// However many failures the old uninstaller reports, and however it fails,
// the window reacts once, after the uninstaller has ended.
TEST_F(ChainWindowTest, ARemovalFailureGetsOneReaction) {
  SetChildSilenceLimitForTesting(1500);
  for (const wchar_t* scenario : {L"twoerrors", L"hang"}) {
    g_boxes.clear();
    ::ResetEvent(outcome_.get());
    // The removal before removes the work folder with the copy it made.
    ::CreateDirectoryW(workFolder_.c_str(), nullptr);
    const std::wstring oldUninstaller = InstallOldVersion(scenario);
    // As an earlier installation elsewhere that the new one replaces.
    window_.Records().existingInstallDir = temp_.path() + L"\\Old Lumadeck";
    window_.Records().existingUninstaller = oldUninstaller;
    window_.StartInstall(temp_.path() + L"\\New", true, true);
    EXPECT_TRUE(PumpUntil([&] { return window_.CurrentPage() == 2; }, 10)) << scenario;
    ASSERT_TRUE(PumpOutcome(30)) << scenario;
    EXPECT_EQ(g_boxes, std::vector<std::wstring>{kProductRunningText}) << scenario;
    EXPECT_EQ(window_.CurrentPage(), 0) << scenario;
    EXPECT_EQ(downloadStarts_, 0) << scenario;
  }
}

// A queue that is full for a while: the post fails until the test lets it.
std::atomic<int> g_refusedPosts{0};
std::atomic<bool> g_queueFull{false};
BOOL WINAPI PostIntoFullQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_queueFull) {
    ++g_refusedPosts;
    ::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  return ::PostMessageW(window, message, wParam, lParam);
}

// Windows drops posts past a thread's queue limit: progress may go, an
// outcome waits for room and arrives.
TEST_F(ChainWindowTest, AnOutcomeWaitsForRoomInAFullQueue) {
  CInstallEventRelay& relay = *window_.Relay();
  relay.SetPostForTesting(&PostIntoFullQueue);
  tabs_->SelectItem(2, true);
  g_queueFull = true;
  relay.Post(IST_CODE_PROGRESS, 0.5, L"");  // dropped, and not left marked as queued
  std::thread worker([&] { relay.Post(IST_CODE_FAIL, 1000, L"磁盘已满"); });
  PumpUntil([&] { return g_refusedPosts >= 5; }, 10);
  g_queueFull = false;
  worker.join();
  relay.Post(IST_CODE_PROGRESS, 0.6, L"");
  PumpMessagesFor(300);
  relay.SetPostForTesting(nullptr);
  EXPECT_GE(g_refusedPosts, 5);
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"磁盘已满"});
  EXPECT_EQ(window_.CurrentPage(), 0);
  EXPECT_DOUBLE_EQ(window_.Progress().InstallFraction(), 0.6);  // the later progress got through
}

}  // namespace

namespace {

// Records still queued when the window goes are freed with it, and nothing
// is posted to it afterwards.
TEST_F(ChainWindowTest, EventsStillQueuedAreFreedWithTheWindow) {
  CInstallEventRelay& relay = *window_.Relay();
  relay.Post(IST_CODE_PROGRESS, 0.5, L"");
  relay.Post(IST_INFO_MESSAGE, 0, L"排队中");
  relay.Post(IST_CODE_FAIL, 0, L"排队中");
  EXPECT_EQ(relay.InFlight(), 3);
  ::DestroyWindow(window_.GetHWND());
  EXPECT_EQ(relay.InFlight(), 0);
  relay.Post(IST_CODE_FAIL, 0, L"too late");
  EXPECT_EQ(relay.InFlight(), 0);
  EXPECT_TRUE(g_boxes.empty());
}

BOOL CALLBACK CountBox(HWND window, LPARAM counter) {
  wchar_t title[16] = {};
  ::GetWindowTextW(window, title, 16);
  if (::IsWindowVisible(window) && std::wstring(title) == L"消息框") {
    ++*reinterpret_cast<int*>(counter);
  }
  return TRUE;
}

// The boxes of this thread that are shown.
int OpenBoxes() {
  int count = 0;
  ::EnumThreadWindows(::GetCurrentThreadId(), &CountBox, reinterpret_cast<LPARAM>(&count));
  return count;
}

void CALLBACK CloseBoxLater(HWND window, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(window, id);
  ::PostMessageW(window, WM_CLOSE, 1, 0);
}

// A package that floods "Message=" lines while its first box is still
// being read: one box at a time, never one over another, and every line
// in its turn, in the order sent.
TEST_F(ChainWindowTest, AMessageFloodShowsEveryLineOneBoxAtATime) {
  OrchestratorOptions flood;
  flood.packageArguments = L"-scenario=messageflood";
  UseOrchestrator(flood);
  static int mostOpen;
  mostOpen = 0;
  g_answer = [](CMessageBoxWnd& box) {
    mostOpen = std::max(mostOpen, OpenBoxes());
    // The first is read for a while, as a user would; the flood comes
    // meanwhile.
    ::SetTimer(box.GetHWND(), 1, g_boxes.size() == 1 ? 1500 : 20, &CloseBoxLater);
  };
  window_.StartInstall(temp_.path() + L"\\Lumadeck", true, true);
  ASSERT_TRUE(PumpOutcome(60));
  PumpUntil([] { return OpenBoxes() == 0 && g_boxes.size() >= 50; }, 60);
  EXPECT_EQ(mostOpen, 1);
  std::vector<std::wstring> sent;
  for (int i = 1; i <= 50; ++i) sent.push_back(L"message " + std::to_wstring(i));
  EXPECT_EQ(g_boxes, sent);
  EXPECT_EQ(window_.CurrentPage(), 3);
}

// Install progress events merged while the window was busy move the bar as
// far as the same events one by one.
TEST_F(ChainWindowTest, MergedInstallProgressMovesTheBarAsFarAsEachEvent) {
  CInstallEventRelay& relay = *window_.Relay();
  tabs_->SelectItem(2, true);
  CInstallProgressView oneByOne(window_.SettingsInUse().DownloadScale);
  for (double value : {0.0, 0.0, 0.5, 0.0, 0.0}) {
    relay.Post(IST_CODE_PROGRESS, value, L"");
    oneByOne.Take(InstallEventRecord{IST_CODE_PROGRESS, value, L""});
  }
  EXPECT_EQ(relay.InFlight(), 1) << "merged into one record";
  PumpMessagesFor(300);
  EXPECT_DOUBLE_EQ(oneByOne.InstallFraction(), 0.8);
  EXPECT_DOUBLE_EQ(window_.Progress().InstallFraction(), oneByOne.InstallFraction());
  auto* bar = static_cast<DuiLib::CProgressUI*>(window_.GetManager().FindControl(L"installPrg"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetValue(), 94);
}

}  // namespace
