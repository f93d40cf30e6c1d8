// SilenceBudget: how long a download run may wait for bytes that do not
// come.
//
// Every request of a run (probes included) ends when it gets no byte for its
// stall window: Download::kStallSeconds for the single-stream and WinHTTP
// downloaders, a few seconds for the parts. A run keeps one budget of
// kSilentRunSeconds: each failed request adds the time it waited since its
// last byte (or since its start, when none came); every later request's
// windows (connect, stall, answer) are cut to what is left, and once it is
// spent no further request is made. So a server that accepts and never
// answers, or answers and then sends nothing, ends a run within about
// kSilentRunSeconds, whatever its retry budget would still allow.
//
// One thread uses a budget at a time; the multi-part downloader gives each
// part (and its probe) a budget of its own.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Download {

constexpr long kStallSeconds = 30;
constexpr long kSilentRunSeconds = 60;

class SilenceBudget {
 public:
  // Starts with kSilentRunSeconds (or the test's figure).
  SilenceBudget();

  // `requestMs` cut to what is left of the budget; at least 1 ms while any
  // is left, 0 once it is spent.
  DWORD WindowMs(DWORD requestMs) const;
  // The same in whole seconds (libcurl's unit), rounded up.
  long WindowSeconds(long requestSeconds) const;
  // A failed request waited `silentMs` without a byte.
  void Add(uint64_t silentMs);
  bool Spent() const { return spentMs_ >= limitMs_; }
  uint64_t SpentMs() const { return spentMs_; }

  // Replaces kSilentRunSeconds for budgets made afterwards (0: back to it).
  static void SetRunMsForTesting(DWORD milliseconds);

 private:
  uint64_t limitMs_;
  uint64_t spentMs_ = 0;
};

// Milliseconds since an arbitrary start, for measuring silences.
inline uint64_t NowMs() { return ::GetTickCount64(); }

}  // namespace Download
