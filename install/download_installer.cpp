#include "install/download_installer.h"

#include <shlwapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <mutex>
#include <vector>

#include "app/settings.h"
#include "install/install_folders.h"
#include "install/own_files.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/probes.h"

namespace {

std::wstring ParentDirectory(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  std::wcsncpy(buffer, path.c_str(), MAX_PATH - 1);
  ::PathRemoveFileSpecW(buffer);
  return buffer;
}

}  // namespace

CDownloadInstaller::CDownloadInstaller(DownloadCallback windowCallback, OrchestratorOptions options)
    : options(std::move(options)),
      windowCallback(std::move(windowCallback)),
      stopWaiting(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CDownloadInstaller::~CDownloadInstaller() {
  StopProductWait();
  // The remover goes first: its 5003 starts the downloader, which must
  // still exist then. The downloader's 1003 starts the installer likewise.
  uninstaller.reset();
  downloader.reset();
  installer.reset();
  // An installation abandoned on the way leaves no folder made for it.
  InstallFolders::RemoveUnused();
  // Nothing runs from it any more; a run that dies before this keeps its
  // part files there for the next one. The uninstaller copy lies inside.
  uninstallerCopy.Remove();
  workingFolder.Clear();
}

std::wstring CDownloadInstaller::WorkFolder() const {
  if (!workFolderForTesting.empty()) return workFolderForTesting;
  // The copy runs elevated like the package: from the working folder, which
  // only administrators can write, never from the user's %TEMP%.
  return workingFolder.IsHeld() ? workingFolder.Path() : std::wstring();
}

void CDownloadInstaller::PrepareWorkers() {
  // The package and the part files live in the working folder, never in
  // the install folder, which a user may be able to write.
  const std::wstring parent = workingFolderParentForTesting.empty()
                                   ? WorkingFolderParent()
                                   : workingFolderParentForTesting;
  if (!workingFolder.IsHeldIn(parent)) {
    // Their threads end first: none may touch the folder left.
    downloader.reset();
    installer.reset();
    workingFolder.Prepare(parent);
  }
  const bool held = workingFolder.IsHeld();
  const std::wstring path = workingFolder.PackagePath();
  // A new install folder gets a downloader of its own, as another package
  // would: nothing of an attempt elsewhere carries over.
  const std::wstring& url = request.url;
  const std::wstring& installDir = request.choices.installDir;
  if (downloader && (workersUrl != url || workersPackagePath != path || workersInstallDir != installDir)) {
    LOG_LINE(L"new downloader for %s\r\n", path.c_str());
    downloader.reset();  // waits for its threads: none may touch packagePath then
  }
  if (installer && workersPackagePath != path) installer.reset();
  if (packagePath != path) packagePath = path;
  workersUrl = url;
  workersPackagePath = path;
  workersInstallDir = installDir;
  if (!downloader && held) {
    downloader = downloaderFactory(
        options.downloadType,
        [this](int code, double value, const wchar_t* text) { OnDownloadEvent(code, value, text); },
        url, packagePath);
    if (downloader) downloader->RequireSigners(options.packageSigners);
  }
  if (!installer) {
    installer = std::make_unique<CInstaller>(
        [this](int code, double value, const wchar_t* text) { OnInstallEvent(code, value, text); },
        L"\"" + packagePath + L"\"", installDir, request.choices.desktopShortcut,
        request.choices.quickLaunch, request.consoleUserIsAdmin);
  }
}

void CDownloadInstaller::Start(const InstallRequest& next) {
  LOG_LINE(L"DL_TYPE=%d\r\n", options.downloadType);
  StopProductWait();  // an earlier start may still wait
  uninstaller.reset();
  request = next;
  PrepareWorkers();
  const InstallChoices& choices = request.choices;
  installer->SetInstallDir(choices.installDir);
  installer->SetDesktopShortcut(choices.desktopShortcut);
  installer->SetQuickLaunch(choices.quickLaunch);
  installer->SetConsoleUserIsAdmin(request.consoleUserIsAdmin);
  installer->SetProcessIsAdmin(request.processIsAdmin);
  installer->SetLanguage(choices.language);
  installer->SetPackageArguments(options.packageArguments);
  const std::wstring& oldUninstallerPath = request.oldUninstallerPath;

  if (oldUninstallerPath.empty() || !Utils::FileExists(oldUninstallerPath)) {
    StartDownload();
    return;
  }
  const std::wstring oldInstallDir = ParentDirectory(oldUninstallerPath);
  // A copy that could not be made leaves the path empty: the removal then
  // fails as for a missing file, and nothing found lying there runs.
  const std::wstring workFolder = WorkFolder();
  const std::wstring copyPath =
      workFolder.empty() ? std::wstring() : uninstallerCopy.Make(oldUninstallerPath, workFolder);
  ::InterlockedExchange(&downloadStartedByRemoval, 0);
  uninstaller = std::make_unique<UnInstaller>(
      [this](int code, double value, const wchar_t* text) { OnUninstallEvent(code, value, text); },
      copyPath, oldInstallDir);
  uninstaller->HoldUntilStarted(uninstallerCopy.TakeHolds());

  if (!options.insNew) {
    uninstaller->Start();
    return;
  }
  // The product may take its time to close; the window must not freeze
  // meanwhile, so the wait runs on its own thread.
  ::ResetEvent(stopWaiting.get());
  ::InterlockedExchange(&waitingForProduct, 1);
  productWait = std::make_unique<Utils::Thread>(this, L"UnInstallerWait", [](void* self) {
    return static_cast<CDownloadInstaller*>(self)->WaitForProductThenUninstall();
  });
  if (!productWait->handle) {
    productWait.reset();
    ::InterlockedExchange(&waitingForProduct, 0);
    uninstaller->Start();
    return;
  }
  productWait->onFailure = [this] {
    ::InterlockedExchange(&waitingForProduct, 0);
    OnUninstallEvent(UNIST_CODE_FAIL, kOutcomeWorkerFailed, L"");
  };
  ::ResumeThread(productWait->handle.get());
}

unsigned CDownloadInstaller::WaitForProductThenUninstall() {
  while (FindProcessId(OwnFiles::kProductExe) != 0) {
    if (::WaitForSingleObject(stopWaiting.get(), 100) == WAIT_OBJECT_0) {
      ::InterlockedExchange(&waitingForProduct, 0);
      return 0;
    }
  }
  ::InterlockedExchange(&waitingForProduct, 0);
  uninstaller->Start();
  return 0;
}

void CDownloadInstaller::StopProductWait() {
  if (!productWait) return;
  ::SetEvent(stopWaiting.get());
  productWait.reset();  // joins
}

bool CDownloadInstaller::IsWaitingForProduct() const {
  return ::InterlockedCompareExchange(const_cast<volatile LONG*>(&waitingForProduct), 0, 0) != 0;
}

void CDownloadInstaller::StartDownload() {
  if (downloader) {
    downloader->Start();
    return;
  }
  LOG_LINE(L"no downloader for DownloadType %d\r\n", options.downloadType);
  OnDownloadEvent(DL_CODE_FAIL, 0, L"");
}

DWORD CDownloadInstaller::FindProcessId(const std::wstring& exeName) {
  const Utils::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (std::wcscmp(entry.szExeFile, exeName.c_str()) == 0) return entry.th32ProcessID;
  }
  return 0;
}

void CDownloadInstaller::CleanupPackage() {
  // By handle, in the held folder; a package still in use stays for the
  // next clean-up (at the latest the working folder's).
  if (workingFolder.IsHeld() && !workingFolder.Folder().DeleteFile(OwnFiles::kPackage)) {
    LOG_LINE(L"package stays for now, code=%lu\r\n", ::GetLastError());
  }
}

void CDownloadInstaller::OnDownloadEvent(int code, double value, const wchar_t* text) {
  windowCallback(code, value, text);
  switch (code) {
    case DL_CODE_START:
      InstallFolders::Make(request.choices.installDir);
      LOG_LINE(L"DL_CODE_START\r\n");
      break;
    case DL_CODE_PROGRESS:
      LOG_LINE(L"DL_CODE_PROGRESS\r\n");
      break;
    case DL_CODE_SUCCESS: {
      LOG_LINE(L"DOWNLOAD_SUCCESS\r\n");
      // The verified package may lie in a folder other users can write to:
      // the downloader held it from its first byte and hands it over still
      // held, shared for reading only, so it cannot be changed, renamed or
      // deleted until the package runs. Reopened by name it could be.
      Utils::unique_hfile hold = downloader->TakePackage();
      if (!hold) {
        LOG_LINE(L"package not handed over held\r\n");
        OnInstallEvent(IST_CODE_FAIL, 2, L"");
        break;
      }
      installer->Start(std::move(hold));
      LOG_LINE(L"DL_CODE_SUCCESS\r\n");
      break;
    }
    case DL_CODE_FAIL:
      CleanupPackage();
      InstallFolders::RemoveUnused();
      LOG_LINE(L"DL_CODE_FAIL\r\n");
      break;
    case DL_CODE_RETRY:
      LOG_LINE(L"DL_CODE_RETRY\r\n");
      downloader->Start();
      break;
    default:
      break;
  }
}

void CDownloadInstaller::OnUninstallEvent(int code, double value, const wchar_t* text) {
  windowCallback(code, value, text);
  switch (code) {
    case UNIST_CODE_PROGRESS:
      LOG_LINE(L"UNIST_CODE_PROGRESS\r\n");
      break;
    case UNIST_CODE_SUCCESS:
      LOG_LINE(L"UNIST_CODE_SUCCESS\r\n");
      uninstallerCopy.Remove();  // the uninstaller has ended
      // A second "State=Success" of the same removal must not start a
      // second download.
      if (::InterlockedExchange(&downloadStartedByRemoval, 1) == 0) StartDownload();
      break;
    case UNIST_CODE_FAIL:
      LOG_LINE(L"UNIST_CODE_FAIL\r\n");
      uninstallerCopy.Remove();
      InstallFolders::RemoveUnused();
      break;
    case UNIST_CODE_ERROR:
      LOG_LINE(L"UNIST_CODE_ERROR\r\n");
      uninstallerCopy.Remove();
      InstallFolders::RemoveUnused();
      break;
    default:
      break;
  }
}

void CDownloadInstaller::OnInstallEvent(int code, double value, const wchar_t* text) {
  windowCallback(code, value, text);
  switch (code) {
    case IST_CODE_START:
      LOG_LINE(L"IST_CODE_START\r\n");
      break;
    case IST_CODE_PROGRESS:
      LOG_LINE(L"IST_CODE_PROGRESS %.3f\r\n", value);
      break;
    case IST_CODE_SUCCESS:
      CleanupPackage();
      InstallFolders::Keep(request.choices.installDir);
      LOG_LINE(L"INSTALL_SUCCESS\r\n");
      break;
    case IST_CODE_FAIL:
      CleanupPackage();
      InstallFolders::RemoveUnused();
      LOG_LINE(L"IST_CODE_FAIL\r\n");
      break;
    default:
      break;
  }
}
