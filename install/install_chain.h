// CInstallChain: the part of one installation that needs no window, shared
// by the main window and the -silent run: the record of an earlier
// installation, the target folder, the checks before the start, the
// orchestrator and the request it runs, whether the package runs, and the
// records: set.ini when the package starts, the folder and uninstaller it
// reports, the registry record once it has succeeded. (What the window shows
// and opens is the window's.)
//
// The order of a run: FindEarlierInstall(), LearnAdministratorFacts(), then
// Prepare() with the folder and choices, then Start(); each event the
// orchestrator raised goes back to UpdateRecordsFor() and TrackPackageRun()
// on the owner's thread (CInstallChainHost does both), and after the
// package's success WriteInstalledRecords().
//
// It shows nothing and posts nothing: the orchestrator's events go to the
// callback given at construction (any thread). One thread owns the object;
// the destructor destroys the orchestrator, which waits for its workers.
#pragma once

#include <memory>
#include <string>

#include "app/settings.h"
#include "install/download_installer.h"
#include "install/install_checks.h"
#include "install/install_records.h"
#include "install/product_ini_backup.h"

// What the chain takes from the installer's settings.
struct InstallChainSettings {
  std::wstring downloadUrl;
  OrchestratorOptions orchestrator;  // downloader, InsNew, package arguments, signers
  // The -dir folder; empty: the default rule of CInstallRecords.
  std::wstring targetDir;
};

// The chain's part of the installer's settings.
InstallChainSettings InstallChainSettingsFor(const InstallerSettings& settings);

class CInstallChain {
 public:
  CInstallChain(DownloadCallback callback, InstallChainSettings settings);
  CInstallChain(const CInstallChain&) = delete;
  CInstallChain& operator=(const CInstallChain&) = delete;
  ~CInstallChain();

  // Reads the registry record of an earlier installation; true when its
  // folder exists (EarlierInstallFound() afterwards).
  bool FindEarlierInstall();
  bool EarlierInstallFound() const { return earlierInstallFound_; }
  // Asks the system who is the administrator (the console user, this
  // process): the default folder depends on it and the package is told.
  // The probes are slow (user accounts, sessions); once is enough.
  void LearnAdministratorFacts();
  // The folder a default installation goes to: the -dir folder when given,
  // else the default rule for the facts learned.
  std::wstring DefaultInstallDir() const;
  // The custom page's folder: `typed` unless it names the default folder,
  // which then comes back in the default's own spelling.
  std::wstring CustomInstallDir(const std::wstring& typed) const;
  // Where "install the latest version" over an earlier installation goes:
  // the -dir folder when given, else the earlier folder.
  std::wstring EarlierInstallTarget() const;

  // The checks before an installation into `choices.installDir`; on kNone
  // the target folder is set and the request for Start() made, with the
  // administrator facts (learned now if nobody has).
  InstallBlock Prepare(const InstallChoices& choices,
                       const InstallProbes& probes = SystemInstallProbes());
  // Runs the request of the latest successful Prepare().
  void Start();

  // One event, on the owner's thread: 2001 writes set.ini (kept as it was
  // first), 2004 gives set.ini back as it was, 3000 (the folder) and 3003
  // (the uninstaller) are kept for the records. Every other code is left
  // alone.
  void UpdateRecordsFor(int code, const std::wstring& text);
  // One event, on the owner's thread: the package runs from the download's
  // success (1003, the orchestrator starts it right then) or its start
  // (2001) until its outcome (2003, 2004).
  void TrackPackageRun(int code);
  bool PackageRunning() const { return packageRunning_; }
  // After the package's success: the registry record and set.ini again.
  void WriteInstalledRecords();

  CInstallRecords& Records() { return records_; }
  CDownloadInstaller* Orchestrator() { return orchestrator_.get(); }
  // Replaces the orchestrator (null: none).
  void SetOrchestratorForTesting(std::unique_ptr<CDownloadInstaller> replacement) {
    orchestrator_ = std::move(replacement);
  }

 private:
  InstallChainSettings settings_;
  CInstallRecords records_;
  ProductIniBackup productIni_;  // set.ini before the package's attempt
  bool earlierInstallFound_ = false;
  bool adminFactsKnown_ = false;
  bool packageRunning_ = false;
  InstallRequest request_;  // of the latest Prepare() that let it start
  std::unique_ptr<CDownloadInstaller> orchestrator_;
};
