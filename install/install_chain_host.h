// CInstallChainHost: what the main window and the -silent run both need to
// own a CInstallChain: the relay that carries the chain's events (and the
// network check's result) from the workers to the owner's window as
// WM_INSTALL_EVENT, the intake of each such record on the owner's thread,
// the hold on the session's end while the package runs, and the one
// teardown.
//
// The owner hands every WM_INSTALL_EVENT to TakeEvent() and reacts to the
// record it gets back; the chain has followed it by then (records, the
// package's run, the hold). Everything but EventCallback()'s callback runs
// on the owner's thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "install/install_chain.h"
#include "install/install_event_relay.h"
#include "install/network_check.h"
#include "utils/shutdown_block.h"

// Shown by Windows beside the owner's window while the package runs.
constexpr const wchar_t* kShutdownReasonText = L"正在安装中，请稍候...";

class CInstallChainHost {
 public:
  // `window` receives the events; it belongs to the calling thread.
  CInstallChainHost(HWND window, InstallChainSettings settings);
  CInstallChainHost(const CInstallChainHost&) = delete;
  CInstallChainHost& operator=(const CInstallChainHost&) = delete;
  // The teardown: no more posts, the orchestrator destroyed (it waits for
  // its workers), the network check joined, then the records still queued
  // freed.
  ~CInstallChainHost();

  CInstallChain& Chain() { return *chain_; }
  const CInstallChain& Chain() const { return *chain_; }
  // Posts to the owner's window through the relay; runs on any thread.
  DownloadCallback EventCallback() const;
  const std::shared_ptr<CInstallEventRelay>& Relay() const { return relay_; }

  // Runs the network check; its result comes as NET_CODE_CHECKED. False
  // when no worker could be started.
  bool StartNetworkCheck();
  NetworkCheck& NetworkCheckForTesting() { return networkCheck_; }

  // The record a WM_INSTALL_EVENT carries, owned by the caller again and
  // completed with what was merged into it, once the chain has followed it;
  // null when there is none.
  std::unique_ptr<InstallEventRecord> TakeEvent(LPARAM lParam);
  bool PackageRunning() const { return chain_->PackageRunning(); }
  // The answer to WM_QUERYENDSESSION: false while the package runs (a
  // package cut off half done leaves a broken product).
  bool MaySessionEnd() const;
  // No more posts, and the records still queued are freed; for the owner's
  // WM_DESTROY (the system drops what is queued for a window that is gone,
  // records and all). Returns how many.
  size_t DropQueuedEvents();

 private:
  HWND window_;
  std::shared_ptr<CInstallEventRelay> relay_;
  std::unique_ptr<CInstallChain> chain_;
  NetworkCheck networkCheck_;
  Utils::ShutdownBlock shutdownBlock_;  // while the package runs
};
