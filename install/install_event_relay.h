// CInstallEventRelay: the one bridge from other threads (the orchestrator's
// workers, the network check) to the main window. Each event becomes a
// posted WM_INSTALL_EVENT with a heap InstallEventRecord, except that
// progress events (1002, 2002, 5002) are merged, so a child that floods
// progress keeps the queue short: while one of a code still waits in the
// queue, a newer one joins it. For 1002 and 5002 only the newest value
// counts; every 2002 moves the bar, so a merged 2002 record keeps each value
// and how many events it stands for.
// Every other event is posted however full the queue is: a failed post is
// tried again until it goes through, the window is gone or Close() was
// called.
//
// A record belongs to the window once posted; the window takes it back with
// Take() as it handles the message, and CloseAndDrain() frees the ones still
// queued when the window goes. Post() runs on any thread; Take(),
// TakeMerged(), Close() and CloseAndDrain() on the window thread. Shared by
// the window and the callbacks it hands out.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utils/mutex.h"

constexpr UINT WM_INSTALL_EVENT = WM_USER + 1000;

struct InstallEventRecord {
  int code = 0;
  double value = 0.0;  // a merged record: the newest value
  std::wstring text;
  // A merged 2002 record: the events it stands for, and the values of the
  // last of them, oldest first (the older ones past kMaxMergedValues are
  // counted only). Empty `values`: the one event `value`.
  int events = 1;
  std::vector<double> values;
};

// How many values a merged 2002 record keeps.
constexpr size_t kMaxMergedValues = 65536;

class CInstallEventRelay {
 public:
  explicit CInstallEventRelay(HWND window) : window_(window) {}

  void Post(int code, double value, const wchar_t* text);
  // For a progress record being handled: fills in what was merged into it
  // (the newest value; for 2002 also the events and their values), and the
  // next event of its code is posted again. Other records are left alone.
  void TakeMerged(InstallEventRecord& record);
  // The record a WM_INSTALL_EVENT carries, owned by the caller again.
  std::unique_ptr<InstallEventRecord> Take(LPARAM lParam);
  // No more posts; a post waiting for room gives up. A post under way when
  // it is called has finished when it returns.
  void Close();
  // Close(), then removes the records still queued for the window and frees
  // them; returns how many. Call it before the window is destroyed: the
  // system drops what is queued for a window that is gone, records and all.
  size_t CloseAndDrain();
  // Records posted and not yet taken back.
  int InFlight() const { return inFlight_; }

  static bool IsProgress(int code);

  // Replaces PostMessageW, so that a full queue can be shown where the
  // system has no limit (Wine). Null restores it.
  using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  void SetPostForTesting(PostFunction post) { post_ = post ? post : &::PostMessageW; }

 private:
  struct Slot {
    bool queued = false;
    double value = 0;
    int events = 0;  // 2002 only, with `values`
    std::vector<double> values;
  };
  Slot& SlotFor(int code);  // under mutex_

  HWND window_;
  PostFunction post_ = &::PostMessageW;
  std::atomic<bool> closed_{false};
  std::atomic<int> inFlight_{0};
  Utils::Mutex mutex_;
  Slot download_, install_, removal_;
};
