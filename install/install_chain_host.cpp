#include "install/install_chain_host.h"

#include "utils/log.h"

CInstallChainHost::CInstallChainHost(HWND window, InstallChainSettings settings)
    : window_(window), relay_(std::make_shared<CInstallEventRelay>(window)) {
  chain_ = std::make_unique<CInstallChain>(EventCallback(), std::move(settings));
}

CInstallChainHost::~CInstallChainHost() {
  // A worker waiting for room in the queue must not hold up the teardown.
  relay_->Close();
  chain_.reset();
  networkCheck_.Join();
  const size_t dropped = DropQueuedEvents();
  if (dropped != 0) LOG_LINE(L"%u events dropped at the end\r\n", static_cast<unsigned>(dropped));
}

DownloadCallback CInstallChainHost::EventCallback() const {
  std::shared_ptr<CInstallEventRelay> target = relay_;
  // Runs on whichever worker raised the event: posting is its only work.
  return [target](int code, double value, const wchar_t* text) { target->Post(code, value, text); };
}

bool CInstallChainHost::StartNetworkCheck() {
  std::shared_ptr<CInstallEventRelay> target = relay_;
  return networkCheck_.Start(
      [target](uint32_t result) { target->Post(NET_CODE_CHECKED, result, L""); });
}

std::unique_ptr<InstallEventRecord> CInstallChainHost::TakeEvent(LPARAM lParam) {
  std::unique_ptr<InstallEventRecord> record = relay_->Take(lParam);
  if (!record) return record;
  relay_->TakeMerged(*record);
  chain_->UpdateRecordsFor(record->code, record->text);
  chain_->TrackPackageRun(record->code);
  if (chain_->PackageRunning() != shutdownBlock_.Held()) {
    if (chain_->PackageRunning()) {
      shutdownBlock_.Hold(window_, kShutdownReasonText);
    } else {
      shutdownBlock_.Release();
    }
  }
  return record;
}

bool CInstallChainHost::MaySessionEnd() const {
  if (!chain_->PackageRunning()) return true;
  LOG_LINE(L"the session's end refused while the package runs\r\n");
  return false;
}

size_t CInstallChainHost::DropQueuedEvents() { return relay_->CloseAndDrain(); }
