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
// A transport keeps that rule through RequestSilence, told of a request's
// start, of each byte and of its end; an owner lends its run's budget to a
// client for the run with AttachedSilenceBudget.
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
  // More than `silentMs` is left.
  bool Covers(uint64_t silentMs) const { return !Spent() && limitMs_ - spentMs_ > silentMs; }
  uint64_t SpentMs() const { return spentMs_; }

  // Replaces kSilentRunSeconds for budgets made afterwards (0: back to it).
  static void SetRunMsForTesting(DWORD milliseconds);

 private:
  uint64_t limitMs_;
  uint64_t spentMs_ = 0;
};

// Milliseconds since an arbitrary start, for measuring silences.
inline uint64_t NowMs() { return ::GetTickCount64(); }

// One request's silence, from its start to its end; reusable for the next
// request. Without a budget nothing is cut or charged, but the stall
// window is still kept.
class RequestSilence {
 public:
  // Before the request is sent: false (logged) when `budget` is spent and
  // no request may be made. Otherwise the silence counts from now, and
  // `windowMs` (the request's stall or receive window, 0: none) is cut to
  // what is left of `budget` (may be null: none).
  bool Start(SilenceBudget* budget, DWORD windowMs);
  // The request's other time-outs, cut as its window was (unchanged before
  // Start or without a budget).
  DWORD Cut(DWORD requestMs) const;
  long CutSeconds(long requestSeconds) const;
  DWORD WindowMs() const { return windowMs_; }

  // A byte of the answer (headers included) arrived.
  void Byte() { lastByteMs_ = Now(); }
  // The window has passed since the last byte (never without a window).
  bool Stalled() const;
  // The request ended. A failed one charges the budget with the time since
  // its last byte, or with its whole window when it ended by a time-out
  // (bytes may have come within a window that still ran out). Returns that
  // silence, whether charged or not.
  uint64_t End(bool failed, bool timedOut);

  // Replaces NowMs() for requests (null: back to it).
  static void SetClockForTesting(uint64_t (*now)());

 private:
  static uint64_t Now();

  SilenceBudget* budget_ = nullptr;
  DWORD windowMs_ = 0;
  uint64_t lastByteMs_ = 0;  // of the latest byte, or the start
};

// A run's budget, lent to `Holder` (anything with SetSilenceBudget) for as
// long as this lives: every request the holder makes meanwhile keeps to it,
// and none afterwards, however the run's scope is left.
template <class Holder>
class AttachedSilenceBudget {
 public:
  explicit AttachedSilenceBudget(Holder& holder) : holder_(holder) {
    holder_.SetSilenceBudget(&budget_);
  }
  ~AttachedSilenceBudget() { holder_.SetSilenceBudget(nullptr); }
  AttachedSilenceBudget(const AttachedSilenceBudget&) = delete;
  AttachedSilenceBudget& operator=(const AttachedSilenceBudget&) = delete;

  SilenceBudget* get() { return &budget_; }

 private:
  Holder& holder_;
  SilenceBudget budget_;
};

}  // namespace Download
