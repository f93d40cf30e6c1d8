// CSilentInstall: the -silent run. The default installation without any
// window shown or box asked: the welcome page's default folder (or -dir) and
// shortcut choices, an earlier version replaced as "安装最新版本" replaces
// it, the product not opened at the end. The chain is the main window's
// (CInstallChain, NetworkCheck, the orchestrator); its events come back
// through a CInstallEventRelay to a window of its own that is never shown,
// which also takes a close request (a plain taskkill, the session ending).
//
// Run() on the thread that made the object, once; it returns the ExitCode
// of app/exit_code.h for the outcome and has waited for every worker.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/install_chain.h"
#include "ui/install_event_relay.h"
#include "ui/network_check.h"

struct SilentInstallSettings {
  InstallChainSettings chain;
  bool checkNetwork = false;  // IsCheckNet
};

class CSilentInstall {
 public:
  explicit CSilentInstall(SilentInstallSettings settings);
  ~CSilentInstall();
  CSilentInstall(const CSilentInstall&) = delete;
  CSilentInstall& operator=(const CSilentInstall&) = delete;

  int Run();

  // The hidden window that receives the events; null before Run().
  HWND Window() const { return window_; }
  // Replaces the network check (tests).
  NetworkCheck& NetworkCheckForTesting() { return networkCheck_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool MakeWindow();
  int Prepare();
  void OnEvent(const InstallEventRecord& record);
  void OnCloseRequest(const wchar_t* why);
  // The downloader's record of how its run ended, or its name when there is
  // none (no downloader could be made).
  std::wstring DownloadRunEnd();
  void LogProgress(const wchar_t* phase, double share, int& lastTenth);
  void End(int exitCode);

  SilentInstallSettings settings_;
  HWND window_ = nullptr;
  std::shared_ptr<CInstallEventRelay> relay_;
  std::unique_ptr<CInstallChain> chain_;
  NetworkCheck networkCheck_;
  bool ended_ = false;
  int exitCode_ = 0;
  bool packageRunning_ = false;
  int downloadTenth_ = -1;
  int installTenth_ = -1;
};
