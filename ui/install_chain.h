// CInstallChain: the part of one installation that needs no window, shared
// by the main window and the -silent run: the record of an earlier
// installation, the target folder, the checks before the start, the
// orchestrator and its parameters, and the records: set.ini when the package
// starts, the folder and uninstaller it reports, the registry record once it
// has succeeded. (What the window shows and opens is the window's.)
//
// It shows nothing and posts nothing: the orchestrator's events go to the
// callback given at construction (any thread), and the owner hands each one
// back to Note() on its own thread. One thread owns the object; the
// destructor destroys the orchestrator, which waits for its workers.
#pragma once

#include <memory>
#include <string>

#include "app/settings.h"
#include "install/download_installer.h"
#include "ui/install_checks.h"
#include "ui/install_records.h"
#include "ui/product_ini_backup.h"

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
  // The folder a default installation goes to: the -dir folder when given,
  // else the default rule (which also learns the administrator facts).
  std::wstring DefaultInstallDir();
  // Where "install the latest version" over an earlier installation goes:
  // the -dir folder when given, else the earlier folder.
  std::wstring EarlierInstallTarget() const;

  // The checks before an installation; on kNone the target folder is set
  // and the orchestrator configured, ready for Start(), with the
  // administrator facts of the default rule (run first if nothing has).
  InstallBlock Prepare(const std::wstring& path, bool createDesktopShortcut,
                       bool createQuickLaunch, const std::wstring& language,
                       const InstallProbes& probes = SystemInstallProbes());
  void Start();

  // One relayed event, on the owner's thread: 2001 writes set.ini (kept as
  // it was first), 2004 gives set.ini back as it was, 3000 (the folder) and
  // 3003 (the uninstaller) are kept for the records. Every other code is
  // left alone.
  void Note(int code, const std::wstring& text);
  // After the package's success: the registry record and set.ini again.
  void WriteRecords();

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
  bool adminFactsKnown_ = false;  // the default rule has run
  std::unique_ptr<CDownloadInstaller> orchestrator_;
};
