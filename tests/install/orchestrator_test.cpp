// CDownloadInstaller with a scripted downloader and the real sample package
// and uninstaller: the chain, the relay and the package cleanup.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include <sddl.h>

#include <functional>

#include "install/download_installer.h"
#include "install/install_folders.h"
#include "install/own_files.h"
#include "install/uninstaller_copy.h"
#include "utils/private_folder.h"
#include "utils/probes.h"
#include "utils/unique_handle.h"
#include "tests/support/debug_capture.h"
#include "tests/support/unix_link.h"
#include "tests/install/install_test_support.h"
#include "tests/install/scripted_downloader.h"

namespace {

using InstallTest::Event;
using InstallTest::EventRecorder;
using InstallTest::FileExists;
using InstallTest::SampleProgram;
using TestSupport::Quoted;
using TestSupport::TempDirectory;
using InstallTest::Script;
using InstallTest::ScriptedDownloader;

// A code that is not found gives events.size(), so a result equal to the size means "never
// happened", and a missing event sorts after every event that came. With `from` a later run in the
// same list can be searched.
size_t IndexOf(const std::vector<Event>& events, int code, size_t from = 0) {
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i].code == code) return i;
  }
  return events.size();
}

// The folder must end in a backslash, because the search pattern is made by adding only the
// asterisk. Subfolders count as content; the entries "." and ".." do not.
bool EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const Utils::unique_hfind find(::FindFirstFileW((folder + L"*").c_str(), &found));
  // A folder that cannot be listed, a missing one included, is reported as not empty.
  if (!find) return false;
  do {
    if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) {
      return false;
    }
  } while (::FindNextFileW(find.get(), &found));
  return true;
}

size_t CountOf(const std::vector<Event>& events, int code) {
  return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                           [&](const Event& e) { return e.code == code; }));
}

// One orchestrator in a temporary tree, with a window callback that notes
// what was true on disk at the moment each event arrived.
class Orchestration : public ::testing::Test {
 protected:
  // The install directory is only named here, not made, so that a test can see when it appears.
  // The work folder must exist, and it keeps its trailing backslash because file names are added
  // to it directly.
  void SetUp() override {
    installDir_ = temp_.path() + L"\\Program Files\\Lumadeck AI";
    workFolder_ = temp_.path() + L"\\work dir\\";
    ::CreateDirectoryW(workFolder_.c_str(), nullptr);
  }
  void TearDown() override {
    // The workers call back into this fixture. Members declared after orchestrator_ would be
    // destroyed before it, so the workers are ended here while every member still lives.
    orchestrator_.reset();
  }

  void Make(Script script, const std::wstring& oldUninstaller = L"") {
    script_ = script;
    orchestrator_ = std::make_unique<CDownloadInstaller>(
        [this](int code, double value, const wchar_t* text) {
          if (code == DL_CODE_START) dirExistedAtStart_ = ::GetFileAttributesW(installDir_.c_str()) != INVALID_FILE_ATTRIBUTES;
          if (code == IST_CODE_SUCCESS || code == IST_CODE_FAIL || code == DL_CODE_FAIL) {
            packageExistedAtEnd_ = FileExists(orchestrator_->PackagePath());
          }
          if (code == UNIST_CODE_PROGRESS && value == 0 && probeAtRemovalStart_) {
            probeAtRemovalStart_();
          }
          if (code == IST_CODE_START && probeAtInstallStart_) probeAtInstallStart_();
          recorder_.Callback()(code, value, text);
        },
        options_);
    orchestrator_->SetDownloaderFactoryForTesting(
        [this](int, DownloadCallback callback, const std::wstring& url,
               const std::wstring& target) -> std::unique_ptr<CDownloader> {
          factoryUrl_ = url;
          targets_.push_back(target);
          return std::make_unique<ScriptedDownloader>(script_, std::move(callback), target,
                                                      &downloadStarts_);
        });
    orchestrator_->SetWorkFolderForTesting(workFolder_);
    orchestrator_->SetWorkingFolderParentForTesting(temp_.path());
    request_ = Request(installDir_, oldUninstaller);
    request_.choices.quickLaunch = false;
    request_.choices.language = L"zh-CN";
  }

  static InstallRequest Request(const std::wstring& dir, const std::wstring& oldUninstaller = L"",
                                const std::wstring& url = L"http://127.0.0.1:1/software/606") {
    InstallRequest request;
    request.url = url;
    request.oldUninstallerPath = oldUninstaller;
    request.choices.installDir = dir;
    request.processIsAdmin = true;
    return request;
  }

  // Installs the sample product as an earlier version; returns its
  // uninstaller path.
  std::wstring InstallOldVersion(const std::wstring& uninstScenario = L"") {
    oldDir_ = temp_.path() + L"\\Old Lumadeck";
    std::wstring line = Quoted(SampleProgram(L"sample_package.exe")) + L" /S";
    if (!uninstScenario.empty()) line += L" -uninstscenario=" + uninstScenario;
    // /D= comes last and stays unquoted although the path has a space, as is usual for NSIS
    // installers; a further switch belongs before it.
    const auto run = TestSupport::RunProgram(line + L" /D=" + oldDir_);
    EXPECT_EQ(run.exitCode, 0u);
    return oldDir_ + L"\\uninst.ep";
  }

  std::vector<Event> RunToEnd(std::initializer_list<int> finals) {
    orchestrator_->Start(request_);
    EXPECT_TRUE(recorder_.WaitFor(finals));
    orchestrator_.reset();  // joins every worker
    return recorder_.Events();
  }

  // Where the orchestrator keeps the package: the working folder made in
  // the work folder given for testing.
  std::wstring Package() const {
    return temp_.path() + L"\\" + OwnFiles::kWorkingFolder + L"\\" + OwnFiles::kPackage;
  }

  OrchestratorOptions options_;  // for the next orchestrator made
  InstallRequest request_;       // what Make() asks of it
  TempDirectory temp_;
  std::wstring installDir_, workFolder_, oldDir_, factoryUrl_;
  EventRecorder recorder_;
  std::atomic<int> downloadStarts_{0};
  std::unique_ptr<CDownloadInstaller> orchestrator_;
  std::atomic<bool> dirExistedAtStart_{true};
  Script script_ = Script::kSuccess;  // for the next downloader made
  std::vector<std::wstring> targets_;  // the package path of each downloader made
  std::function<void()> probeAtRemovalStart_;  // on the remover's thread
  std::function<void()> probeAtInstallStart_;  // on the installer's thread
  std::atomic<bool> packageExistedAtEnd_{false};
};

TEST_F(Orchestration, DownloadsThenInstallsAndRemovesThePackage) {
  TestSupport::DebugCapture capture;
  options_.downloadType = 7;
  Make(Script::kSuccess);
  const std::wstring package = Package();
  const auto events = RunToEnd({IST_CODE_SUCCESS, IST_CODE_FAIL});
  EXPECT_EQ(factoryUrl_, L"http://127.0.0.1:1/software/606");
  ASSERT_LT(IndexOf(events, DL_CODE_SUCCESS), IndexOf(events, IST_CODE_START));
  EXPECT_EQ(events.front().code, DL_CODE_START);
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  for (int code : {1001, 1003, 2001, 2003}) {
    EXPECT_EQ(CountOf(events, code), 1u) << code;
  }
  EXPECT_EQ(CountOf(events, DL_CODE_PROGRESS), 2u);
  // Relayed before the orchestrator's own work: the directory did not exist
  // yet at 1001, the package still did at 2003.
  EXPECT_FALSE(dirExistedAtStart_);
  EXPECT_TRUE(packageExistedAtEnd_);
  EXPECT_FALSE(FileExists(package));
  EXPECT_TRUE(FileExists(installDir_ + L"\\Lumadeck.exe"));
  EXPECT_NE(events[IndexOf(events, DL_CODE_START)].threadId,
            events[IndexOf(events, IST_CODE_START)].threadId);
  EXPECT_EQ(downloadStarts_, 1);

  // Each handler's records carry its own name.
  const auto logged = [&](const std::wstring& needle) {
    for (const auto& record : capture.Records()) {
      if (record.text.find(needle) != std::wstring::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(logged(L"(CDownloadInstaller::Start)<"));
  EXPECT_TRUE(logged(L"DL_TYPE=7\r\n"));
  EXPECT_TRUE(logged(L"(CDownloadInstaller::OnDownloadEvent)"));
  EXPECT_TRUE(logged(L"DOWNLOAD_SUCCESS\r\n"));
  EXPECT_TRUE(logged(L"(CDownloadInstaller::OnInstallEvent)"));
  EXPECT_TRUE(logged(L"INSTALL_SUCCESS\r\n"));
}

TEST_F(Orchestration, DownloadFailureStopsAndRemovesThePackage) {
  Make(Script::kFail);
  const auto events = RunToEnd({DL_CODE_FAIL});
  EXPECT_EQ(events.back().code, DL_CODE_FAIL);
  EXPECT_EQ(events.back().value, 28);
  EXPECT_EQ(IndexOf(events, IST_CODE_START), events.size());
  EXPECT_TRUE(packageExistedAtEnd_);
  EXPECT_FALSE(FileExists(Package()));
}

TEST_F(Orchestration, RetryStartsANewRunAfterItIsRelayed) {
  Make(Script::kRetryThenSuccess);
  const auto events = RunToEnd({IST_CODE_SUCCESS, IST_CODE_FAIL});
  const size_t retry = IndexOf(events, DL_CODE_RETRY);
  ASSERT_LT(retry, events.size());
  // The search starts at 1 to pass over the first run's start at index 0. If the retry is at index
  // 2, the new start must be at 3: nothing may come between them.
  EXPECT_EQ(IndexOf(events, DL_CODE_START, 1), retry + 1);  // the second run's 1001
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  // One start for the run that asked for the retry and one for the run that followed.
  EXPECT_EQ(downloadStarts_, 2);
}

// What a process of the user could do to the uninstaller copy before it runs.
struct CopyProbe {
  std::wstring path;
  // Each default is the bad answer, so a probe that never ran fails the test instead of passing
  // it.
  bool freshFolderInWorkFolder = false;
  bool writable = true;
  bool folderRenamable = true;
};

// The descriptor allows writing to SYSTEM and Administrators only and
// inherits nothing from the folder above.
bool OnlyAdministratorsWrite(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // A missing or null access list gives everyone full access, so both are refused. The protected
  // bit is what keeps entries of the parent folder from being inherited.
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
      dacl == nullptr || !(control & SE_DACL_PROTECTED)) {
    return false;
  }
  // DELETE, WRITE_DAC and WRITE_OWNER count as writing: with them a user could remove the folder
  // or grant himself the rest. The generic rights are listed too, because a descriptor made from a
  // string keeps them unmapped.
  const DWORD writing = GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA |
                        DELETE | WRITE_DAC | WRITE_OWNER;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // An entry that allows no writing, such as read access for users, does not matter here and may
    // name anyone.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !(allowed->Mask & writing)) continue;
    // The SID lies inside the entry and SidStart is its first part, so its address serves as the
    // pointer to the whole SID.
    PSID sid = &allowed->SidStart;
    if (!::IsWellKnownSid(sid, WinLocalSystemSid) &&
        !::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
      return false;
    }
  }
  return true;
}

// Wine keeps no descriptors of its own on files, so what the folder is
// created with is checked, not what the file system answers.
TEST(UninstallerCopy, TheFolderIsWritableForAdministratorsOnly) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      kUninstallerFolderSecurity, SDDL_REVISION_1, &descriptor, nullptr));
  // The conversion allocates the descriptor with LocalAlloc, so the owner must release it with
  // LocalFree.
  const Utils::unique_hlocal<void> owner(descriptor);
  EXPECT_TRUE(OnlyAdministratorsWrite(descriptor));
  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;AU)", SDDL_REVISION_1, &open, nullptr));
  const Utils::unique_hlocal<void> openOwner(open);
  EXPECT_FALSE(OnlyAdministratorsWrite(open));  // the check can fail
}

TEST_F(Orchestration, RemovesTheOldVersionFirst) {
  const std::wstring oldUninstaller = InstallOldVersion();
  Make(Script::kSuccess, oldUninstaller);
  CopyProbe probe;
  probeAtRemovalStart_ = [&] {
    probe.path = orchestrator_->UninstallerCopyPath();
    const std::wstring folder = probe.path.substr(0, probe.path.rfind(L'\\'));
    const std::wstring name = folder.substr(folder.rfind(L'\\') + 1);
    probe.freshFolderInWorkFolder = folder == workFolder_ + name && name.size() == 32 &&
                                    name.find_first_not_of(L"0123456789ABCDEFabcdef") ==
                                        std::wstring::npos &&
                                    probe.path == folder + L"\\Lumadeck_un_asa.exe";
    const Utils::unique_hfile writer(::CreateFileW(
        probe.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    probe.writable = static_cast<bool>(writer);
    probe.folderRenamable = ::MoveFileW(folder.c_str(), (folder + L"-moved").c_str()) != 0;
  };
  const auto events = RunToEnd({IST_CODE_SUCCESS, IST_CODE_FAIL, UNIST_CODE_FAIL, UNIST_CODE_ERROR});
  EXPECT_EQ(events.front().code, UNIST_CODE_PROGRESS);
  EXPECT_LT(IndexOf(events, UNIST_CODE_SUCCESS), IndexOf(events, DL_CODE_START));
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  EXPECT_EQ(::GetFileAttributesW(oldDir_.c_str()), INVALID_FILE_ATTRIBUTES);  // removed
  EXPECT_TRUE(FileExists(installDir_ + L"\\Lumadeck.exe"));
  // The copy ran from a folder of its own that nobody else could change.
  EXPECT_TRUE(probe.freshFolderInWorkFolder) << probe.path;
  EXPECT_FALSE(probe.writable);
  EXPECT_FALSE(probe.folderRenamable);
  // ... and is gone with its folder, and the work folder it left empty.
  EXPECT_EQ(::GetFileAttributesW(workFolder_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The copy fails while a program of the user lies where the copy used to
// go: the removal fails, and that program does not run.
TEST_F(Orchestration, AFailedCopyIsARemovalFailureAndRunsNothingFound) {
  const std::wstring oldUninstaller = InstallOldVersion();
  // Puts a program that can run under the plain name, directly in the work folder. It has to be
  // copied before the exclusive handle below is opened, since that handle would stop this copy
  // too.
  ASSERT_TRUE(::CopyFileW(oldUninstaller.c_str(), (workFolder_ + L"Lumadeck_un_asa.exe").c_str(),
                          FALSE));
  // Sharing mode 0 refuses every other open. The uninstaller still exists but cannot be read, so
  // the orchestrator's copy fails at the file and not at the path.
  const Utils::unique_hfile exclusive(::CreateFileW(oldUninstaller.c_str(), GENERIC_READ, 0,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(exclusive);
  Make(Script::kSuccess, oldUninstaller);
  const auto events = RunToEnd({UNIST_CODE_FAIL, UNIST_CODE_SUCCESS, UNIST_CODE_ERROR});
  // Exactly one event: not even a progress event comes before the failure. The assertion also
  // guards the access to events[0].
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, UNIST_CODE_FAIL);
  EXPECT_EQ(events[0].value, 1);
  EXPECT_EQ(downloadStarts_, 0);
  EXPECT_TRUE(FileExists(oldDir_ + L"\\Lumadeck.exe"));  // nothing removed it
}

// Between the download's success and the package's start, nobody can
// write, rename or delete the verified package.
TEST_F(Orchestration, ThePackageIsHeldUnchangedUntilItRuns) {
  Make(Script::kSuccess);
  const std::wstring package = Package();
  bool writable = true, renamable = true, deletable = true;
  // What runs elevated lies in a folder only administrators can write: it
  // reads back as one made with that security does.
  Utils::HeldFolder reference;
  ASSERT_TRUE(reference.Create(temp_.path(), L"reference", Utils::kPrivateFolderSecurity));
  std::wstring packageFolderSecurity;
  probeAtInstallStart_ = [&] {
    const Utils::unique_hfile folder(::CreateFileW(
        package.substr(0, package.rfind(L'\\')).c_str(), READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    packageFolderSecurity = Utils::SecurityTextOf(folder.get());
    const Utils::unique_hfile writer(::CreateFileW(
        package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    writable = static_cast<bool>(writer);
    renamable = ::MoveFileW(package.c_str(), (package + L".moved").c_str()) != 0;
    deletable = ::DeleteFileW(package.c_str()) != 0;
  };
  const auto events = RunToEnd({IST_CODE_SUCCESS, IST_CODE_FAIL});
  EXPECT_FALSE(writable);
  EXPECT_FALSE(renamable);
  EXPECT_FALSE(deletable);
  EXPECT_FALSE(packageFolderSecurity.empty());
  EXPECT_EQ(packageFolderSecurity, Utils::SecurityTextOf(reference.Handle()));
  EXPECT_NE(package.compare(0, installDir_.size(), installDir_), 0) << "not in the install folder";
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  EXPECT_EQ(events.back().value, 0);
  EXPECT_FALSE(FileExists(package));
}

// A new start into another directory downloads, installs and cleans up there.
TEST_F(Orchestration, ARetryIntoAnotherDirectoryUsesIt) {
  Make(Script::kFail);
  const std::wstring first = installDir_;
  auto& orchestrator = *orchestrator_;
  orchestrator.Start(request_);
  ASSERT_TRUE(recorder_.WaitFor({DL_CODE_FAIL}));
  ::Sleep(200);  // the orchestrator's own work after the relay
  const std::wstring second = temp_.path() + L"\\second";
  script_ = Script::kSuccess;
  InstallRequest retry = Request(second);
  retry.choices.quickLaunch = false;
  orchestrator.Start(retry);
  EXPECT_TRUE(recorder_.WaitFor({IST_CODE_SUCCESS, IST_CODE_FAIL}));
  orchestrator_.reset();
  // A downloader of its own, for the same package in the working folder.
  EXPECT_EQ(targets_, (std::vector<std::wstring>{Package(), Package()}));
  EXPECT_EQ(recorder_.Events().back().code, IST_CODE_SUCCESS);
  EXPECT_TRUE(FileExists(second + L"\\Lumadeck.exe"));
  EXPECT_FALSE(FileExists(Package()));
  EXPECT_FALSE(FileExists(first + L"\\Lumadeck.exe"));
}

TEST_F(Orchestration, RemovalFailuresLeaveTheDownloaderUntouched) {
  // This old version comes with an uninstaller that fails when it is run.
  const std::wstring oldUninstaller = InstallOldVersion(L"fail");
  Make(Script::kSuccess, oldUninstaller);
  auto events = RunToEnd({UNIST_CODE_ERROR, UNIST_CODE_FAIL});
  // A removal that ran and failed ends with UNIST_CODE_ERROR. UNIST_CODE_FAIL is what the tests
  // with no usable copy expect.
  EXPECT_EQ(CountOf(events, UNIST_CODE_ERROR), 1u);
  EXPECT_EQ(CountOf(events, UNIST_CODE_SUCCESS), 0u);
  // A failed removal ends the chain, so the new version is not downloaded next to the old one.
  EXPECT_EQ(downloadStarts_, 0);
  EXPECT_TRUE(FileExists(oldDir_ + L"\\Lumadeck.exe"));
}

TEST_F(Orchestration, NoWorkFolderCopyMeansTheRemovalFails) {
  const std::wstring oldUninstaller = InstallOldVersion();
  Make(Script::kSuccess, oldUninstaller);
  // Replaces the folder that Make set. This one is never created, so there is no place for the
  // copy.
  orchestrator_->SetWorkFolderForTesting(temp_.path() + L"\\missing folder\\");
  const auto events = RunToEnd({UNIST_CODE_FAIL, UNIST_CODE_SUCCESS});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, UNIST_CODE_FAIL);
  // The whole text is compared, so a change of the message has to be made here as well.
  EXPECT_EQ(events[0].text, L"可执行卸载文件不存在");
  EXPECT_EQ(downloadStarts_, 0);
}

// With InsNew, Start() returns at once and the removal waits on its own
// thread until the product has ended; only the exact name counts.
TEST_F(Orchestration, InsNewWaitsForTheProductWithoutBlockingStart) {
  const std::wstring oldUninstaller = InstallOldVersion();
  options_.insNew = true;
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  std::wstring line = Quoted(oldDir_ + L"\\Lumadeck.exe") + L" -exitafter=60000";
  ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
  ::CloseHandle(info.hThread);
  for (int i = 0; i < 100 && CDownloadInstaller::FindProcessId(L"Lumadeck.exe") == 0; ++i) {
    ::Sleep(50);
  }
  ASSERT_EQ(CDownloadInstaller::FindProcessId(L"Lumadeck.exe"), info.dwProcessId);
  EXPECT_EQ(CDownloadInstaller::FindProcessId(L"lumadeck.exe"), 0u);

  Make(Script::kSuccess, oldUninstaller);
  orchestrator_->Start(request_);  // returns while the product still runs
  EXPECT_TRUE(orchestrator_->IsWaitingForProduct());
  EXPECT_FALSE(recorder_.WaitFor({UNIST_CODE_PROGRESS}, 500));

  ::TerminateProcess(info.hProcess, 0);
  ::WaitForSingleObject(info.hProcess, 10000);
  ::CloseHandle(info.hProcess);
  EXPECT_TRUE(recorder_.WaitFor({IST_CODE_SUCCESS, IST_CODE_FAIL}));
  EXPECT_FALSE(orchestrator_->IsWaitingForProduct());
  orchestrator_.reset();
  EXPECT_EQ(recorder_.Events().back().code, IST_CODE_SUCCESS);
}

TEST_F(Orchestration, DestroyingDuringTheProductWaitEndsIt) {
  const std::wstring oldUninstaller = InstallOldVersion();
  options_.insNew = true;
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  std::wstring line = Quoted(oldDir_ + L"\\Lumadeck.exe") + L" -exitafter=60000";
  ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
  ::CloseHandle(info.hThread);
  for (int i = 0; i < 100 && CDownloadInstaller::FindProcessId(L"Lumadeck.exe") == 0; ++i) {
    ::Sleep(50);
  }
  Make(Script::kSuccess, oldUninstaller);
  orchestrator_->Start(request_);
  orchestrator_.reset();  // must not wait for the product
  EXPECT_TRUE(recorder_.Events().empty());
  ::TerminateProcess(info.hProcess, 0);
  ::WaitForSingleObject(info.hProcess, 10000);
  ::CloseHandle(info.hProcess);
}

// A package still in use when it should go is deleted by the next cleanup
// of the process, from whichever orchestrator.
TEST_F(Orchestration, APackageInUseIsDeletedByTheNextCleanup) {
  Make(Script::kFail);
  const std::wstring first = Package();
  HANDLE held = INVALID_HANDLE_VALUE;
  orchestrator_ = std::make_unique<CDownloadInstaller>(
      [&](int code, double value, const wchar_t* text) {
        // Hold the package open, without sharing deletion, when it fails.
        if (code == DL_CODE_FAIL) {
          held = ::CreateFileW(first.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        }
        recorder_.Callback()(code, value, text);
      },
      OrchestratorOptions());
  orchestrator_->SetDownloaderFactoryForTesting(
      [this](int, DownloadCallback callback, const std::wstring&, const std::wstring& target)
          -> std::unique_ptr<CDownloader> {
        return std::make_unique<ScriptedDownloader>(Script::kFail, std::move(callback), target,
                                                    &downloadStarts_);
      });
  orchestrator_->SetWorkingFolderParentForTesting(temp_.path());
  request_ = Request(installDir_, L"", L"u");
  request_.consoleUserIsAdmin = true;
  RunToEnd({DL_CODE_FAIL});
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FileExists(first));
  ::CloseHandle(held);

  const std::wstring secondDir = temp_.path() + L"\\second";
  auto second = std::make_unique<CDownloadInstaller>(recorder_.Callback());
  second->SetDownloaderFactoryForTesting(
      [this](int, DownloadCallback callback, const std::wstring&, const std::wstring& target)
          -> std::unique_ptr<CDownloader> {
        return std::make_unique<ScriptedDownloader>(Script::kFail, std::move(callback), target,
                                                    &downloadStarts_);
      });
  second->SetWorkingFolderParentForTesting(temp_.path());
  InstallRequest secondRequest = Request(secondDir, L"", L"u");
  secondRequest.consoleUserIsAdmin = true;
  second->Start(secondRequest);
  EXPECT_TRUE(recorder_.WaitFor({DL_CODE_FAIL}));
  second.reset();
  EXPECT_FALSE(FileExists(first));
  EXPECT_EQ(::GetFileAttributesW((temp_.path() + L"\\" + OwnFiles::kWorkingFolder).c_str()),
            INVALID_FILE_ATTRIBUTES)
      << "emptied, then removed";
}

TEST(OrchestratorNames, PackagePathAndDownloaderChoice) {
  EXPECT_EQ(OwnFiles::PackagePathIn(L"C:\\Apps\\Lumadeck"),
            L"C:\\Apps\\Lumadeck\\__Package_Lumadeck.exe");
  EXPECT_EQ(OwnFiles::PackagePathIn(L"C:\\Apps\\"), L"C:\\Apps\\\\__Package_Lumadeck.exe");

  TempDirectory temp;
  const std::wstring target = temp.path() + L"\\pkg.exe";
  const auto noEvents = [](int, double, const wchar_t*) {};
  for (int type : {0, 1, 4, 7, -1}) {
    auto made = MakeDownloader(type, noEvents, L"http://127.0.0.1:1/x", target);
    EXPECT_NE(dynamic_cast<CCurlDownloader*>(made.get()), nullptr) << type;
  }
  EXPECT_NE(dynamic_cast<WinHttpDownloader*>(
                MakeDownloader(2, noEvents, L"http://127.0.0.1:1/x", target).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CMTCurlDownloader*>(
                MakeDownloader(3, noEvents, L"http://127.0.0.1:1/x", target).get()),
            nullptr);
}

}  // namespace

namespace {

// Each worker whose routine throws ends its phase with that phase's failure
// event instead of ending the process; the throw comes from the receiver of
// the worker's first event, so it happens on the worker thread.
TEST(WorkerFailures, EachWorkerEndsWithItsPhaseFailure) {
  TempDirectory temp;
  const std::wstring target = temp.path() + L"\\__Package_Lumadeck.exe";
  const std::wstring url = L"http://127.0.0.1:1/software/606";
  struct Case {
    const char* name;
    // The code whose first arrival makes the receiver throw. It differs from failCode in every
    // case, so the failure event itself gets through.
    int throwOn;
    int failCode;
    double failValue;
    // Makes and starts the worker. The function it returns destroys the worker, which joins its
    // thread.
    std::function<std::function<void()>(DownloadCallback)> start;  // returns the join
  };
  // std::function needs something it can copy, and a unique_ptr cannot be copied, so the worker is
  // moved into a shared_ptr of the same type. Resetting it runs the destructor at a moment the
  // test chooses.
  const auto keep = [](auto worker) {
    auto shared = std::shared_ptr<typename decltype(worker)::element_type>(std::move(worker));
    return std::function<void()>([shared]() mutable { shared.reset(); });
  };
  // The entries refer to the locals above, which therefore must outlive the loop below.
  const std::vector<Case> cases = {
      {"single-stream download", DL_CODE_START, DL_CODE_FAIL, kRunFailedValue,
       [&](DownloadCallback cb) {
         auto d = std::make_unique<CCurlDownloader>(cb, url, target);
         d->Start();
         return keep(std::move(d));
       }},
      {"multi-part download", DL_CODE_START, DL_CODE_FAIL, kRunFailedValue,
       [&](DownloadCallback cb) {
         auto d = std::make_unique<CMTCurlDownloader>(cb, url, target);
         d->Start();
         return keep(std::move(d));
       }},
      {"platform download", DL_CODE_START, DL_CODE_FAIL, kRunFailedValue,
       [&](DownloadCallback cb) {
         auto d = std::make_unique<WinHttpDownloader>(cb, url, target);
         d->Start();
         return keep(std::move(d));
       }},
      {"package", IST_CODE_START, IST_CODE_FAIL, kOutcomeWorkerFailed,
       [&](DownloadCallback cb) {
         auto i = std::make_unique<CInstaller>(cb, Quoted(SampleProgram(L"sample_package.exe")),
                                               temp.path() + L"\\p", true, true, true);
         i->Start();
         return keep(std::move(i));
       }},
      // The package already runs when the throw comes: it is ended.
      {"package while it runs", IST_INFO_INST_PATH, IST_CODE_FAIL, kOutcomeWorkerFailed,
       [&](DownloadCallback cb) {
         auto i = std::make_unique<CInstaller>(cb, Quoted(SampleProgram(L"sample_package.exe")),
                                               temp.path() + L"\\p2", true, true, true);
         // The slow scenario keeps the package running, so that there is a process to end when the
         // throw comes.
         i->SetPackageArguments(L"-scenario=slow");
         i->Start();
         return keep(std::move(i));
       }},
      {"old-version removal", UNIST_CODE_PROGRESS, UNIST_CODE_FAIL, kOutcomeWorkerFailed,
       [&](DownloadCallback cb) {
         auto u = std::make_unique<UnInstaller>(cb, SampleProgram(L"sample_uninstaller.exe"),
                                                temp.path() + L"\\old");
         u->Start();
         return keep(std::move(u));
       }},
  };
  for (const Case& c : cases) {
    EventRecorder recorder;
    std::atomic<bool> thrown{false};
    const DownloadCallback record = recorder.Callback();
    const auto join = c.start([&](int code, double value, const wchar_t* text) {
      // Recorded before the throw, so the event that caused it is in the list too.
      record(code, value, text);
      // Throws only once. A code such as UNIST_CODE_PROGRESS can come again, and the worker must
      // be able to report its failure undisturbed.
      if (code == c.throwOn && !thrown.exchange(true)) throw std::bad_alloc();
    });
    // The name of the case is added to each check, since all cases share these lines.
    EXPECT_TRUE(recorder.WaitFor({c.failCode}, 30000)) << c.name;
    join();  // the worker has ended: nothing follows
    const auto events = recorder.Events();
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back().code, c.failCode) << c.name;
    // The value tells this ending from an ordinary failure with the same code.
    EXPECT_EQ(events.back().value, c.failValue) << c.name;
    // The failure must not be reported twice, once where the throw is caught and again at the end
    // of the worker.
    EXPECT_EQ(CountOf(events, c.failCode), 1u) << c.name;
  }
  // The package that was ended no longer holds its folder's files.
  EXPECT_EQ(CDownloadInstaller::FindProcessId(L"sample_package.exe"), 0u);
}

}  // namespace

namespace {

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first or a missing path would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadText(const std::wstring& path) {
  const Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  char buffer[64] = {};
  DWORD got = 0;
  if (!file || !::ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr)) return "<none>";
  return std::string(buffer, got);
}

// The list belongs to the whole process and may hold folders of other tests, so only those below
// this test's root are returned, without the root.
std::vector<std::wstring> RememberedBelow(const std::wstring& root) {
  std::vector<std::wstring> below;
  for (const auto& folder : InstallFolders::Remembered()) {
    // rfind with position 0 tests only the beginning: with root C:\t, C:\t\a gives \a and D:\x\C
    // is left out.
    if (folder.rfind(root, 0) == 0) below.push_back(folder.substr(root.size()));
  }
  return below;
}

// Only folders this process made are removed, only once they hold nothing
// but the files it noted as its own, and never those of an installation
// that happened.
TEST(InstallFolders, WhatWasMadeForNothingGoesAndNothingElse) {
  TempDirectory temp;
  const std::wstring root = temp.path();
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\existed").c_str(), nullptr));
  ASSERT_TRUE(InstallFolders::Make(root + L"\\existed"));      // made by nobody here
  ASSERT_TRUE(InstallFolders::Make(root + L"\\a\\b\\Lumadeck"));  // three levels made
  ASSERT_TRUE(InstallFolders::Make(root + L"\\foreign"));
  EXPECT_EQ(RememberedBelow(root),
            (std::vector<std::wstring>{L"\\a", L"\\a\\b", L"\\a\\b\\Lumadeck", L"\\foreign"}));
  // The files noted as the installer's own do not keep a folder; anything
  // else does, a set.ini nobody noted included.
  const std::wstring dir = root + L"\\a\\b\\Lumadeck";
  ASSERT_TRUE(TestSupport::WriteTextFile(dir + L"\\set.ini", "x"));
  InstallFolders::NoteOwnFile(dir + L"\\set.ini");
  ASSERT_TRUE(TestSupport::WriteTextFile(root + L"\\foreign\\product.dat", "x"));
  ASSERT_TRUE(TestSupport::WriteTextFile(root + L"\\foreign\\set.ini", "x"));
  InstallFolders::RemoveUnused();
  EXPECT_FALSE(IsFolder(root + L"\\a"));
  EXPECT_TRUE(IsFolder(root + L"\\existed"));
  EXPECT_TRUE(FileExists(root + L"\\foreign\\product.dat"));
  EXPECT_TRUE(FileExists(root + L"\\foreign\\set.ini"));
  EXPECT_EQ(RememberedBelow(root), std::vector<std::wstring>{L"\\foreign"});
  // Emptied later, it goes with the next call.
  ::DeleteFileW((root + L"\\foreign\\product.dat").c_str());
  ::DeleteFileW((root + L"\\foreign\\set.ini").c_str());
  InstallFolders::RemoveUnused();
  EXPECT_FALSE(IsFolder(root + L"\\foreign"));

  // A success keeps its folder and those above it; an attempt elsewhere goes.
  ASSERT_TRUE(InstallFolders::Make(root + L"\\first try"));
  ASSERT_TRUE(InstallFolders::Make(root + L"\\kept/Lumadeck"));
  InstallFolders::Keep(root + L"\\KEPT\\Lumadeck\\");
  EXPECT_FALSE(IsFolder(root + L"\\first try"));
  EXPECT_TRUE(IsFolder(root + L"\\kept\\Lumadeck"));
  EXPECT_TRUE(RememberedBelow(root).empty());
  InstallFolders::RemoveUnused();
  EXPECT_TRUE(IsFolder(root + L"\\kept\\Lumadeck"));
}

// What a user can do in a folder they may write while the installer holds
// folders it made below it: rename or replace those is refused; swapping a
// folder above them for a link, or the noted set.ini for a link or another
// file, makes the clean-up delete nothing of theirs.
TEST(InstallFolders, TheCleanUpDeletesThroughNothingSwappedOrPlanted) {
  TempDirectory temp;
  const std::wstring root = temp.path();
  const std::wstring victim = root + L"\\victim";
  for (const wchar_t* folder : {L"", L"\\sub", L"\\sub\\Lumadeck"}) {
    ASSERT_TRUE(::CreateDirectoryW((victim + folder).c_str(), nullptr));
    ASSERT_TRUE(TestSupport::WriteTextFile(victim + folder + L"\\set.ini", "the user's"));
  }
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\lab").c_str(), nullptr));

  // The folders made cannot be renamed or replaced while they are held.
  ASSERT_TRUE(InstallFolders::Make(root + L"\\lab\\sub\\Lumadeck"));
  EXPECT_FALSE(::MoveFileW((root + L"\\lab\\sub").c_str(), (root + L"\\lab\\sub.moved").c_str()));
  EXPECT_FALSE(::MoveFileW((root + L"\\lab\\sub\\Lumadeck").c_str(), (root + L"\\elsewhere").c_str()));

  // set.ini written and noted, then a link put in its place.
  const std::wstring made = root + L"\\lab\\sub\\Lumadeck";
  ASSERT_TRUE(TestSupport::WriteTextFile(made + L"\\set.ini", "ours"));
  InstallFolders::NoteOwnFile(made + L"\\set.ini");
  ASSERT_TRUE(::DeleteFileW((made + L"\\set.ini").c_str()));
  ASSERT_TRUE(TestSupport::MakeUnixLink(victim + L"\\set.ini", made + L"\\set.ini"));
  InstallFolders::RemoveUnused();
  EXPECT_EQ(ReadText(victim + L"\\set.ini"), "the user's");
  EXPECT_TRUE(IsFolder(made)) << "the link keeps it";

  // The folder above, which the user may rename (Wine lets a folder above an
  // open one be renamed), swapped for a link to the user's tree.
  ASSERT_TRUE(InstallFolders::Make(root + L"\\lab2\\sub\\Lumadeck"));
  const std::wstring made2 = root + L"\\lab2\\sub\\Lumadeck";
  ASSERT_TRUE(TestSupport::WriteTextFile(made2 + L"\\set.ini", "ours"));
  InstallFolders::NoteOwnFile(made2 + L"\\set.ini");
  if (::MoveFileW((root + L"\\lab2").c_str(), (root + L"\\lab2.moved").c_str())) {
    ASSERT_TRUE(TestSupport::MakeUnixLink(victim, root + L"\\lab2"));
  }
  InstallFolders::RemoveUnused();
  for (const wchar_t* folder : {L"", L"\\sub", L"\\sub\\Lumadeck"}) {
    EXPECT_EQ(ReadText(victim + folder + L"\\set.ini"), "the user's") << folder;
  }
  EXPECT_TRUE(IsFolder(victim + L"\\sub\\Lumadeck"));
  // Let go, so that the temporary tree can go.
  InstallFolders::Keep(made);
  InstallFolders::Keep(made2);
  EXPECT_TRUE(RememberedBelow(root).empty());
}

// Through the orchestrator: a failed download or package removes the
// folders its start made; a folder that was there before stays.
TEST_F(Orchestration, AFailedDownloadLeavesNoFolderItMade) {
  Make(Script::kFail);
  RunToEnd({DL_CODE_FAIL});
  // SetUp makes neither Program Files nor the folder in it, so both levels come from the start and
  // both must go.
  EXPECT_FALSE(IsFolder(temp_.path() + L"\\Program Files"));
}

TEST_F(Orchestration, AFailedPackageLeavesNoFolderItMade) {
  // Passed on to the real sample package, so here the download succeeds and the installation is
  // what fails.
  options_.packageArguments = L"-scenario=fail";
  Make(Script::kSuccess);
  const auto events = RunToEnd({IST_CODE_FAIL, IST_CODE_SUCCESS});
  EXPECT_EQ(events.back().code, IST_CODE_FAIL);
  // The package lay in this folder, so it must be deleted before the folder can be removed.
  EXPECT_FALSE(IsFolder(temp_.path() + L"\\Program Files"));
}

TEST_F(Orchestration, AFolderThatWasThereStaysAfterAFailure) {
  // Made by the test and not by a start, so the orchestrator has no claim to it, even though it is
  // empty after the failure.
  ASSERT_EQ(Utils::CreateDirectoryTree(installDir_), 1);
  Make(Script::kFail);
  RunToEnd({DL_CODE_FAIL});
  EXPECT_TRUE(IsFolder(installDir_));
}

}  // namespace
