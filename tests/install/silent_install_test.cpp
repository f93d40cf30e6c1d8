// The -silent run in-process: which sequence of the chain's events (and of
// close requests from outside) ends it with which exit code. The run's own
// window, relay and chain are real; the orchestrator is left out and the
// events are queued ahead, in the order the workers would post them.
#include "install/silent_install.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/downloader.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "tests/support/environment_aside.h"
#include "tests/support/run_program.h"

namespace {

constexpr wchar_t kTestKey[] = L"Software\\LumadeckTest\\SilentRun";
// Not events: what reaches the run's window from outside.
constexpr int kCloseRequest = -1;  // a plain taskkill
constexpr int kSessionEnds = -2;
// A network check's result whose verdict is "no connection".
constexpr double kOffline = 0x00010000;

struct Step {
  int code;
  double value = 0;
  const wchar_t* text = L"";
};

struct Row {
  const char* name;
  std::vector<Step> steps;
  ExitCode code;
  bool recorded = false;  // the registry record of a success written
};

const Row kRows[] = {
    {"the package succeeds",
     {{DL_CODE_START}, {DL_CODE_PROGRESS, 0.5}, {DL_CODE_SUCCESS}, {IST_CODE_START},
      {IST_CODE_PROGRESS, 0.5}, {IST_CODE_SUCCESS}},
     kExitSuccess, true},
    {"the download fails", {{DL_CODE_START}, {DL_CODE_FAIL, 28}}, kExitDownloadFailed},
    {"the package fails",
     {{DL_CODE_SUCCESS}, {IST_CODE_START}, {IST_CODE_FAIL, 0, L"磁盘已满"}},
     kExitPackageFailed},
    {"the old version's uninstaller fails", {{UNIST_CODE_FAIL, 1}}, kExitOldVersionNotRemoved},
    {"the old version's uninstaller reports an error", {{UNIST_CODE_ERROR}},
     kExitOldVersionNotRemoved},
    {"the network check finds no connection", {{NET_CODE_CHECKED, kOffline}},
     kExitNetworkCheckFailed},
    {"a connection, then the download fails", {{NET_CODE_CHECKED, 0}, {DL_CODE_FAIL}},
     kExitDownloadFailed},
    {"a close request while downloading",
     {{DL_CODE_START}, {DL_CODE_PROGRESS, 0.3}, {IST_INFO_MESSAGE, 0, L"消息"}, {kCloseRequest},
      {DL_CODE_SUCCESS}},
     kExitUserEnded},
    {"the session ends before the package", {{kSessionEnds}}, kExitUserEnded},
    {"close and session end are refused from the download's success on",
     {{DL_CODE_SUCCESS}, {kCloseRequest}, {IST_CODE_START}, {kSessionEnds}, {IST_CODE_SUCCESS}},
     kExitSuccess, true},
    {"the first outcome counts, later events change nothing",
     {{IST_CODE_FAIL}, {IST_CODE_SUCCESS}, {UNIST_CODE_FAIL}, {kCloseRequest}},
     kExitPackageFailed},
};

class SilentRun : public ::testing::Test {
 protected:
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }

  // One run into `folder` with `steps` queued ahead; the record of the
  // run's relay comes back in `relay`.
  ExitCode Run(const std::wstring& folder, const std::vector<Step>& steps,
               std::shared_ptr<CInstallEventRelay>& relay) {
    SilentInstallSettings settings;
    settings.chain.downloadUrl = L"http://127.0.0.1:1/software/606";
    settings.chain.targetDir = folder;
    CSilentInstall run(settings);
    run.SetChainMadeHookForTesting([&](CInstallChainHost& host, HWND window) {
      host.Chain().SetOrchestratorForTesting(nullptr);
      host.Chain().Records().SetProductKeyForTesting(kTestKey);
      relay = host.Relay();
      for (const Step& step : steps) {
        if (step.code == kCloseRequest) {
          ::PostMessageW(window, WM_CLOSE, 0, 0);
        } else if (step.code == kSessionEnds) {
          ::PostMessageW(window, WM_ENDSESSION, TRUE, 0);
        } else {
          relay->Post(step.code, step.value, step.text);
        }
      }
    });
    return run.Run();
  }

  std::wstring RecordedFolder() {
    CInstallRecords records;
    records.SetProductKeyForTesting(kTestKey);
    std::wstring folder;
    records.ReadRegistryValue(L"InstallPath", folder);
    return folder;
  }

  TestSupport::TempDirectory temp_;
  // set.ini's analytics stamp goes under APPDATA.
  TestSupport::EnvironmentAside appData_{L"APPDATA", temp_.path()};
};

TEST_F(SilentRun, EachSequenceOfEventsEndsWithItsCode) {
  int round = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    const std::wstring folder = temp_.path() + L"\\Lumadeck" + std::to_wstring(++round);
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    std::shared_ptr<CInstallEventRelay> relay;
    EXPECT_EQ(Run(folder, row.steps, relay), row.code);
    ASSERT_TRUE(relay);
    // Also the records still queued at the end went back through the relay.
    EXPECT_EQ(relay->InFlight(), 0) << "records never taken back";
    EXPECT_EQ(RecordedFolder(), row.recorded ? folder : std::wstring());
  }
}

// Before anything starts: a folder the checks refuse ends the run at once,
// whatever was queued.
TEST_F(SilentRun, ARefusedFolderEndsBeforeAnyEvent) {
  std::shared_ptr<CInstallEventRelay> relay;
  EXPECT_EQ(Run(L"relative\\Lumadeck", {{DL_CODE_SUCCESS}, {IST_CODE_SUCCESS}}, relay),
            kExitFolderRefused);
  EXPECT_EQ(relay->InFlight(), 0);
  EXPECT_EQ(RecordedFolder(), L"");
}

}  // namespace
