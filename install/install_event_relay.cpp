#include "install/install_event_relay.h"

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
  auto record = std::make_unique<InstallEventRecord>(
      InstallEventRecord{code, value, text ? text : L""});
  bool first = true;
  bool logged = false;
  for (;;) {
    {
      // Held across the post, so that Close() never returns while a record
      // is on its way into a queue nobody will drain.
      std::lock_guard<Utils::Mutex> lock(mutex_);
      if (closed_) return;
      if (progress && first) {
        Slot& slot = SlotFor(code);
        slot.value = value;
        if (code == IST_CODE_PROGRESS) {
          ++slot.events;
          if (slot.values.size() == kMaxMergedValues) slot.values.erase(slot.values.begin());
          slot.values.push_back(value);
        }
        if (slot.queued) return;
        slot.queued = true;
      }
      first = false;
      if (post_(window_, WM_INSTALL_EVENT, 0, reinterpret_cast<LPARAM>(record.get()))) {
        record.release();  // the window's now
        ++inFlight_;
        return;
      }
      // The queue of the window's thread has a limit (10,000 posts by
      // default); an outcome that does not fit must wait for room, never get
      // lost.
      if (progress || !::IsWindow(window_)) {
        if (progress) {
          Slot& slot = SlotFor(code);
          slot.queued = false;
          slot.events = 0;
          slot.values.clear();
        }
        return;
      }
    }
    if (!logged) LOG_LINE(L"window queue full, event %d waits\r\n", code);
    logged = true;
    ::Sleep(10);
  }
}

std::unique_ptr<InstallEventRecord> CInstallEventRelay::Take(LPARAM lParam) {
  std::unique_ptr<InstallEventRecord> record(reinterpret_cast<InstallEventRecord*>(lParam));
  if (record) --inFlight_;
  return record;
}

void CInstallEventRelay::Close() {
  std::lock_guard<Utils::Mutex> lock(mutex_);
  closed_ = true;
}

size_t CInstallEventRelay::CloseAndDrain() {
  Close();
  size_t freed = 0;
  MSG msg;
  while (::PeekMessageW(&msg, window_, WM_INSTALL_EVENT, WM_INSTALL_EVENT, PM_REMOVE)) {
    Take(msg.lParam);
    ++freed;
  }
  return freed;
}

void CInstallEventRelay::TakeMerged(InstallEventRecord& record) {
  if (!IsProgress(record.code)) return;
  std::lock_guard<Utils::Mutex> lock(mutex_);
  Slot& slot = SlotFor(record.code);
  slot.queued = false;
  record.value = slot.value;
  if (record.code == IST_CODE_PROGRESS) {
    record.events = slot.events;
    record.values.swap(slot.values);
    slot.values.clear();
    slot.events = 0;
  }
}
