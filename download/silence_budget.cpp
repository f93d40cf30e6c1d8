/*
 * Keeps a running total of silent milliseconds and cuts each requested wait down to what is left
 * of the limit, which is fixed at construction.
 */
#include "download/silence_budget.h"

#include <atomic>

namespace Download {

namespace {
std::atomic<DWORD> g_runMs{0};
}  // namespace

SilenceBudget::SilenceBudget() {
  const DWORD testing = g_runMs.load();
  limitMs_ = testing > 0 ? testing : static_cast<uint64_t>(kSilentRunSeconds) * 1000;
}

DWORD SilenceBudget::WindowMs(DWORD requestMs) const {
  if (Spent()) return 0;
  const uint64_t left = limitMs_ - spentMs_;
  return left < requestMs ? static_cast<DWORD>(left) : requestMs;
}

long SilenceBudget::WindowSeconds(long requestSeconds) const {
  if (Spent()) return 0;
  // Rounds up, so a remainder below one second does not become 0: 1 ms left gives 1, 1500 ms gives
  // 2.
  const uint64_t left = (limitMs_ - spentMs_ + 999) / 1000;
  return left < static_cast<uint64_t>(requestSeconds) ? static_cast<long>(left) : requestSeconds;
}

void SilenceBudget::Add(uint64_t silentMs) { spentMs_ += silentMs; }

void SilenceBudget::SetRunMsForTesting(DWORD milliseconds) { g_runMs = milliseconds; }

}  // namespace Download
