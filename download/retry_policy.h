// RetryPolicy: how many attempts a libcurl transfer gets and how long to
// pause between them, shared by the single-stream and the multi-part
// downloader.
//
// A budget of points; an attempt that ends with libcurl's partial-file code
// costs kPartialCost, any other failure kOtherCost. The single-stream
// downloader charges before it tests (12 attempts of code 18 in all, 6 of
// other codes), the multi-part one tests before it charges (13 and 7). Some
// failures are final whatever the budget: a refused certificate, too many
// redirects, a full disk, a proxy that refused the user's credentials, a
// stop. With a silence budget (download/silence_budget.h), a spent one
// allows no further attempt either.
#pragma once

#include <windows.h>

#include <curl/curl.h>

#include "download/silence_budget.h"

namespace Download {

struct RetryRules {
  int budget;
  bool chargeBeforeTest;
  DWORD pauseMs;
};

constexpr RetryRules kSingleStreamRetries{12, true, 500};
constexpr RetryRules kPartRetries{12, false, 400};

class RetryPolicy {
 public:
  static constexpr int kPartialCost = 1;
  static constexpr int kOtherCost = 2;

  // `silence` (may be null) must outlive the policy.
  explicit RetryPolicy(const RetryRules& rules, const SilenceBudget* silence = nullptr)
      : rules_(rules), left_(rules.budget), silence_(silence) {}

  // After a failed attempt with `result`: true when another one may follow
  // (the caller then calls Pause()).
  bool AllowsAnother(int result);
  void Pause() const;

  // Replaces the pause of every policy (null: Sleep). Any thread.
  static void SetSleepForTesting(void (*sleep)(DWORD milliseconds));

 private:
  RetryRules rules_;
  int left_;
  const SilenceBudget* silence_;
};

// Codes after which no attempt can do better.
bool IsFinalFailure(int result);

}  // namespace Download
