// CDownloadInstaller: one installation from the window's click to the
// package's last word: remove the old version (UnInstaller), download the
// package (the CDownloader that DownloadType picks), run it (CInstaller).
//
// Every event of the three workers is passed to the window's callback once,
// unchanged, on the thread that raised it and before the orchestrator's own
// reaction (starting the next worker, a new download run on 1005, deleting
// the package on 1004, 2003 and 2004). The window's callback must therefore
// accept calls from any thread. The orchestrator raises no event of its own,
// except a 1004 (0, "") when no downloader could be made. On 1003 it takes
// the package the downloader hands over held (CDownloader::TakePackage) and
// gives that hold to the package runner; without one nothing runs and the
// outcome is 2004 (2, "").
//
// The package and every part file are written, verified and run in the
// working folder (WorkingFolder), held from Start() to destruction, when
// what is inside is deleted. Folders made for the installation
// (InstallFolders) are removed again when
// it does not happen: on 1004, 2004, 5004 and 5005, and on destruction; on
// 2003 the install folder and those above it stay.
//
// Start() runs on the window thread and returns at once: with InsNew, the wait for a running product ("Lumadeck.exe") before the
// removal happens on a helper thread, so the window keeps serving messages.
#pragma once

#include <memory>
#include <string>

#include "download/downloader.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "install/uninstaller_copy.h"
#include "install/working_folder.h"
#include "utils/thread.h"
#include "utils/unique_handle.h"

// Makes the downloader for a DownloadType (2 WinHTTP, 3 multi-part, other
// values single-stream); null when that downloader is not available.
using DownloaderFactory = std::function<std::unique_ptr<CDownloader>(
    int downloadType, DownloadCallback callback, const std::wstring& url,
    const std::wstring& targetPath)>;
std::unique_ptr<CDownloader> MakeDownloader(int downloadType, DownloadCallback callback,
                                            const std::wstring& url,
                                            const std::wstring& targetPath);

// What the orchestrator takes from the installer's settings; the window
// hands them in, so nothing here reads the process-wide settings.
struct OrchestratorOptions {
  int downloadType = 1;      // DownloadType: picks the downloader
  bool insNew = false;       // InsNew: wait for a running product, no questions
  std::wstring packageArguments;  // InstCmd: appended to the package's line
  Download::SignerPins packageSigners;  // PackageSigners: who must have signed the package
};

// What the user chose for one installation (a -silent run: the defaults).
struct InstallChoices {
  std::wstring installDir;
  bool desktopShortcut = true;
  bool quickLaunch = true;
  std::wstring language;  // the package's language code; empty: its own
};

// One installation, as Start() runs it.
struct InstallRequest {
  std::wstring url;                 // the package's download address
  std::wstring oldUninstallerPath;  // the old version to remove first; empty: none
  InstallChoices choices;
  // Who is an administrator, which the package is told.
  bool consoleUserIsAdmin = false;
  bool processIsAdmin = false;
};

class CDownloadInstaller {
 public:
  CDownloadInstaller(DownloadCallback windowCallback, OrchestratorOptions options = {});
  CDownloadInstaller(const CDownloadInstaller&) = delete;
  CDownloadInstaller& operator=(const CDownloadInstaller&) = delete;
  // Stops a pending product wait, then waits for the workers: the remover
  // first (its success starts the download), then the downloader, then the
  // package runner.
  ~CDownloadInstaller();

  // Runs `request`: removes the old version, downloads, runs the package.
  // A later Start() (a retry) may name another folder or address: the
  // workers made for the earlier one are replaced then.
  void Start(const InstallRequest& request);
  // The downloader's last record of its latest run (CDownloader::LastRunEnd):
  // why the download ended. Empty without a downloader or a run.
  std::wstring DownloadRunEnd() const {
    return downloader ? downloader->LastRunEnd() : std::wstring();
  }

  // Id of a running process whose executable name equals `exeName` exactly
  // (case-sensitive), or 0.
  static DWORD FindProcessId(const std::wstring& exeName);

  // Where the current removal runs the old uninstaller from: a new folder
  // of its own inside the work folder (see CUninstallerCopy); empty when
  // there is none. Gone again once the removal has its outcome.
  const std::wstring& UninstallerCopyPath() const { return uninstallerCopy.Path(); }

  const std::wstring& PackagePath() const { return packagePath; }
  void SetDownloaderFactoryForTesting(DownloaderFactory factory) {
    downloaderFactory = std::move(factory);
  }
  // Replaces the work folder for the copy (normally the working folder).
  void SetWorkFolderForTesting(std::wstring folder) { workFolderForTesting = std::move(folder); }
  // Replaces where the working folder is made (WorkingFolderParent).
  void SetWorkingFolderParentForTesting(std::wstring folder) {
    workingFolderParentForTesting = std::move(folder);
  }
  // True while the InsNew wait for the product has not started the removal.
  bool IsWaitingForProduct() const;

 private:
  void OnDownloadEvent(int code, double value, const wchar_t* text);
  void OnUninstallEvent(int code, double value, const wchar_t* text);
  void OnInstallEvent(int code, double value, const wchar_t* text);
  void StartDownload();
  std::wstring WorkFolder() const;
  // Makes the downloader and the installer for the current URL and package
  // path, replacing ones made for others (which waits for their threads).
  void PrepareWorkers();
  void CleanupPackage();
  void StopProductWait();
  unsigned WaitForProductThenUninstall();

  WorkingFolder workingFolder;  // the package and the part files; see working_folder.h
  CUninstallerCopy uninstallerCopy;
  std::unique_ptr<UnInstaller> uninstaller;
  std::unique_ptr<CDownloader> downloader;
  std::unique_ptr<CInstaller> installer;
  // What `downloader` and `installer` were made for.
  std::wstring workersUrl;
  std::wstring workersPackagePath;
  std::wstring workersInstallDir;
  InstallRequest request;  // of the latest Start()
  std::wstring packagePath;
  OrchestratorOptions options;
  DownloadCallback windowCallback;

  DownloaderFactory downloaderFactory = MakeDownloader;
  std::wstring workFolderForTesting;
  std::wstring workingFolderParentForTesting;
  Utils::unique_handle stopWaiting;  // manual-reset event
  std::unique_ptr<Utils::Thread> productWait;
  volatile LONG waitingForProduct = 0;
  volatile LONG downloadStartedByRemoval = 0;
};
