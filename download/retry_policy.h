// RetryPolicy: how many attempts a download request gets, which failures
// end it at once, and how long to wait between attempts; one policy for the
// three downloaders and their probes.
//
// Server answers: 408, 429, 500, 502, 503 and 504 say "not now" and are
// retried like any passing failure. Every other status of 400 or more ends
// the multi-part and WinHTTP runs (another attempt gets the same answer, and
// a mirror may do better); the single-stream downloader has always retried
// every failure within its budget, a 404 too (an edge may not have the file
// yet), and still does.
//
// A budget of points; an attempt that ends with libcurl's partial-file code
// costs kPartialCost, any other failure kOtherCost. The single-stream
// downloader charges before it tests (12 attempts of code 18 in all, 6 of
// other codes), the multi-part one tests before it charges (13 and 7), the
// WinHTTP one has 3 attempts. Some failures are final whatever the budget: a
// refused certificate, too many redirects, a full disk, a proxy that refused
// the user's credentials, a stop. With a silence budget
// (download/silence_budget.h), a spent one allows no further attempt either.
//
// Waits: with full jitter, so installers that failed together do not come
// back together: the n-th wait is a random time between zero and
// min(ceilingMs, firstCeilingMs * 2^n), and all of a run's waits together
// stay within waitBudgetMs (the longest the fixed pauses used to take). A
// server's Retry-After (seconds, or a date) replaces the random wait: the
// time asked and a random wait on top (so a crowd told the same time does
// not come back at one moment), up to kRetryAfterCapMs; it is time without
// a byte, so it is charged to the silence budget, and when the budget cannot
// cover it the run ends now rather than return early. A wait ends at once on
// a stop.
//
// One thread uses a policy.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include <curl/curl.h>

#include "download/silence_budget.h"

namespace Download {

struct RetryRules {
  int budget;
  bool chargeBeforeTest;
  DWORD firstCeilingMs;
  DWORD ceilingMs;
  DWORD waitBudgetMs;
  bool otherStatusesFinal;  // a status of 400 or more that is not "not now" ends the run
};

// 11 pauses of 500 ms and 12 of 400 ms were the longest waits before.
constexpr RetryRules kSingleStreamRetries{12, true, 1000, 4000, 5500, false};
constexpr RetryRules kPartRetries{12, false, 800, 3200, 4800, true};
constexpr RetryRules kWinHttpRetries{6, true, 1000, 4000, 5500, true};

constexpr DWORD kRetryAfterCapMs = 30000;

// What the server said to a failed attempt, when it said anything.
struct ServerAnswer {
  long status = 0;            // 0: no HTTP answer
  int64_t retryAfterMs = -1;  // -1: no Retry-After (0: "now")
};

// 408, 429, 500, 502, 503, 504.
bool IsTransientStatus(long status);
// Any other status of 400 or more.
bool IsFinalStatus(long status);

class RetryPolicy {
 public:
  static constexpr int kPartialCost = 1;
  static constexpr int kOtherCost = 2;

  // `silence` (may be null) and `cancel` (may be null; set: waits end)
  // must outlive the policy.
  explicit RetryPolicy(const RetryRules& rules, SilenceBudget* silence = nullptr,
                       const std::atomic<bool>* cancel = nullptr)
      : rules_(rules), left_(rules.budget), silence_(silence), cancel_(cancel) {}

  // After a failed attempt with `result` and the server's `answer`: true
  // when another one may follow (the caller then calls Pause()).
  bool AllowsAnother(int result, const ServerAnswer& answer = {});
  // Waits as decided by the last AllowsAnother().
  void Pause();

  // Replaces the sleep of every policy (null: Sleep, in slices that watch
  // the cancel flag). Any thread.
  static void SetSleepForTesting(void (*sleep)(DWORD milliseconds));
  // Replaces the random source: a number from 0 to `ceiling`, both
  // included (null: a generator seeded per process from the system's
  // random numbers). Any thread.
  static void SetRandomForTesting(DWORD (*random)(DWORD ceiling));

 private:
  bool Charge(int result);
  // The n-th wait's ceiling: firstCeilingMs doubled n times, at most
  // ceilingMs.
  DWORD Ceiling() const;
  DWORD Draw(DWORD ceiling);
  DWORD JitteredWait();

  RetryRules rules_;
  int left_;
  SilenceBudget* silence_;
  const std::atomic<bool>* cancel_;
  int pauses_ = 0;
  DWORD waited_ = 0;  // jittered waits so far
  int64_t serverWaitMs_ = -1;  // the next wait, as the server asked
};

// Codes after which no attempt can do better.
bool IsFinalFailure(int result);

// A Retry-After value in milliseconds from now: delay seconds, or a date
// in the form HTTP prescribes ("Sun, 06 Nov 1994 08:49:37 GMT"); -1 when
// it is neither or names no time ahead.
int64_t RetryAfterMs(const std::string& value);

}  // namespace Download
