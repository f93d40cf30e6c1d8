// CSilentInstall: the -silent run. The default installation without any
// window shown or box asked: the welcome page's default folder (or -dir) and
// shortcut choices, an earlier version replaced as "安装最新版本" replaces
// it, the product not opened at the end. The chain is the main window's
// (CInstallChainHost: CInstallChain, the network check, the event relay,
// the hold on the session's end); its events come to a window of its own
// that is never shown, which also takes a close request (a plain taskkill,
// the session ending).
//
// Run() on the thread that made the object, once; it returns the ExitCode
// of the outcome and has waited for every worker.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/exit_code.h"
#include "install/install_chain_host.h"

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

  ExitCode Run();

  // The hidden window that receives the events; null before Run().
  HWND Window() const { return window_; }
  // Called by Run() once the chain is made, before its first step (tests:
  // another orchestrator or product key, events queued ahead).
  using ChainMadeHook = std::function<void(CInstallChainHost& host, HWND window)>;
  void SetChainMadeHookForTesting(ChainMadeHook hook) { chainMadeHook_ = std::move(hook); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool MakeWindow();
  // The code to end with before anything started, or none when the chain
  // runs (or the network check does).
  std::optional<ExitCode> Prepare();
  void OnEvent(const InstallEventRecord& record);
  void OnCloseRequest(const wchar_t* why);
  // The downloader's record of how its run ended, or its name when there is
  // none (no downloader could be made).
  std::wstring DownloadRunEnd();
  void LogProgress(const wchar_t* phase, double share, int& lastTenth);
  void End(ExitCode code);

  SilentInstallSettings settings_;
  HWND window_ = nullptr;
  std::unique_ptr<CInstallChainHost> host_;
  ChainMadeHook chainMadeHook_;
  std::optional<ExitCode> end_;  // set once: the run's outcome
  int downloadTenth_ = -1;
  int installTenth_ = -1;
};
