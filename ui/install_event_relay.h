// CInstallEventRelay: the one bridge from other threads (the orchestrator's
// workers, the network check) to the main window. Each event becomes a posted WM_INSTALL_EVENT with a heap
// InstallEventRecord, except that progress events (1002, 2002, 5002) are
// merged: while one of a code still waits in the queue, a newer one only
// replaces its value, so a child that floods progress keeps the queue short.
// Every other event is posted however full the queue is: a failed post is
// tried again until it goes through, the window is gone or Close() was
// called.
//
// Post() runs on any thread; TakeProgress() and Close() on the window thread.
// Shared by the window and the callbacks it hands out.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "utils/mutex.h"

constexpr UINT WM_INSTALL_EVENT = WM_USER + 1000;

struct InstallEventRecord {
  int code = 0;
  double value = 0.0;
  std::wstring text;
};

class CInstallEventRelay {
 public:
  explicit CInstallEventRelay(HWND window) : window_(window) {}

  void Post(int code, double value, const wchar_t* text);
  // For a handled progress record: the newest value of its code, and the
  // next event of that code is posted again. Other codes give `value`.
  double TakeProgress(int code, double value);
  // No more posts; a post waiting for room gives up.
  void Close() { closed_ = true; }

  static bool IsProgress(int code);

  // Replaces PostMessageW, so that a full queue can be shown where the
  // system has no limit (Wine). Null restores it.
  using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  void SetPostForTesting(PostFunction post) { post_ = post ? post : &::PostMessageW; }

 private:
  struct Slot {
    bool queued = false;
    double value = 0;
  };
  Slot& SlotFor(int code);  // under mutex_

  HWND window_;
  PostFunction post_ = &::PostMessageW;
  std::atomic<bool> closed_{false};
  Utils::Mutex mutex_;
  Slot download_, install_, removal_;
};
