// NetworkCheck: the check of the network before an installation starts. The
// check (Utils::CheckNetwork by default: it asks the Network List Manager
// and may take seconds) runs on a worker of its own inside a COM apartment
// of that worker, and its result goes to `done` on that worker; what `done`
// does with it (posting it to the window) is the caller's business.
//
// Start() and the destructor belong to the thread that owns the object (the
// window thread); `done` must accept a call from the worker. The destructor
// and a second Start() wait for a running check. Knows nothing of windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "utils/thread.h"

// The code of the event that carries a check's result to the window through
// its CInstallEventRelay; the value is the Utils::CheckNetwork result.
constexpr int NET_CODE_CHECKED = 6001;

class NetworkCheck {
 public:
  using Check = std::function<uint32_t()>;
  using Done = std::function<void(uint32_t result)>;

  NetworkCheck();
  // Joins the running check, if any.
  ~NetworkCheck();
  NetworkCheck(const NetworkCheck&) = delete;
  NetworkCheck& operator=(const NetworkCheck&) = delete;

  // Waits for an earlier check, then runs one. False when no worker could be
  // started; `done` is then never called. A check that throws gives `done`
  // the result 0 (online).
  bool Start(Done done);
  // Waits for the running check, if any.
  void Join();

  // True when a CheckNetwork result counts as online: its verdict (the high
  // 16 bits) is 0.
  static bool IsOnline(uint32_t result) { return (result >> 16) == 0; }

  void SetCheckForTesting(Check check) { check_ = std::move(check); }

 private:
  unsigned Run();

  Check check_;
  Done done_;
  std::unique_ptr<Utils::Thread> worker_;
};
