#include "ui/install_event_relay.h"

#include <memory>

#include "download/downloader.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "utils/log.h"

bool CInstallEventRelay::IsProgress(int code) {
  return code == DL_CODE_PROGRESS || code == IST_CODE_PROGRESS || code == UNIST_CODE_PROGRESS;
}

CInstallEventRelay::Slot& CInstallEventRelay::SlotFor(int code) {
  if (code == DL_CODE_PROGRESS) return download_;
  if (code == IST_CODE_PROGRESS) return install_;
  return removal_;
}

void CInstallEventRelay::Post(int code, double value, const wchar_t* text) {
  if (closed_) return;
  const bool progress = IsProgress(code);
  if (progress) {
    std::lock_guard<Utils::Mutex> lock(mutex_);
    Slot& slot = SlotFor(code);
    slot.value = value;
    if (slot.queued) return;
    slot.queued = true;
  }
  auto record = std::make_unique<InstallEventRecord>(
      InstallEventRecord{code, value, text ? text : L""});
  bool logged = false;
  // The queue of the window's thread has a limit (10,000 posts by default);
  // an outcome that does not fit must wait for room, never get lost.
  while (!post_(window_, WM_INSTALL_EVENT, 0, reinterpret_cast<LPARAM>(record.get()))) {
    if (progress || closed_ || !::IsWindow(window_)) {
      if (progress) {
        std::lock_guard<Utils::Mutex> lock(mutex_);
        SlotFor(code).queued = false;
      }
      return;
    }
    if (!logged) LOG_LINE(L"window queue full, event %d waits\r\n", code);
    logged = true;
    ::Sleep(10);
  }
  record.release();  // the window's now
}

double CInstallEventRelay::TakeProgress(int code, double value) {
  if (!IsProgress(code)) return value;
  std::lock_guard<Utils::Mutex> lock(mutex_);
  Slot& slot = SlotFor(code);
  slot.queued = false;
  return slot.value;
}
