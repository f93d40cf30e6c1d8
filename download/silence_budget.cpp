#include "download/silence_budget.h"

#include <atomic>

#include "utils/log.h"

namespace Download {

namespace {
std::atomic<DWORD> g_runMs{0};
std::atomic<uint64_t (*)()> g_clock{nullptr};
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

bool RequestSilence::Start(SilenceBudget* budget, DWORD windowMs) {
  budget_ = budget;
  if (budget_ != nullptr && budget_->Spent()) {
    LOG_LINE(L"no byte for %I64u ms in this run: no further request\r\n", budget_->SpentMs());
    return false;
  }
  windowMs_ = Cut(windowMs);
  lastByteMs_ = Now();
  return true;
}

DWORD RequestSilence::Cut(DWORD requestMs) const {
  return budget_ != nullptr ? budget_->WindowMs(requestMs) : requestMs;
}

long RequestSilence::CutSeconds(long requestSeconds) const {
  return budget_ != nullptr ? budget_->WindowSeconds(requestSeconds) : requestSeconds;
}

bool RequestSilence::Stalled() const {
  return windowMs_ > 0 && Now() - lastByteMs_ >= windowMs_;
}

uint64_t RequestSilence::End(bool failed, bool timedOut) {
  uint64_t silentMs = Now() - lastByteMs_;
  if (timedOut && silentMs < windowMs_) silentMs = windowMs_;
  if (failed && budget_ != nullptr) budget_->Add(silentMs);
  return silentMs;
}

void RequestSilence::SetClockForTesting(uint64_t (*now)()) { g_clock = now; }

uint64_t RequestSilence::Now() {
  uint64_t (*now)() = g_clock.load();
  return now != nullptr ? now() : NowMs();
}

}  // namespace Download
