/*
 * Charges each failed attempt against a budget of points, after ruling out failures that no repeat
 * can mend, and pauses between attempts.
 */
#include "download/retry_policy.h"

#include <atomic>

#include "download/download_codes.h"

namespace Download {

namespace {
std::atomic<void (*)(DWORD)> g_sleep{nullptr};
}  // namespace

bool IsFinalFailure(int result) {
  // The proxy's 407 came after the user's own credentials were offered:
  // asking again gets the same answer.
  return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_TOO_MANY_REDIRECTS ||
         result == kDiskFull || result == kTooLarge || result == kProxyRefused;
}

bool RetryPolicy::AllowsAnother(int result) {
  if (IsFinalFailure(result)) return false;
  if (silence_ != nullptr && silence_->Spent()) return false;
  const int cost = result == CURLE_PARTIAL_FILE ? kPartialCost : kOtherCost;
  // With 12 points and a cost of 2, charging first reaches 0 at the sixth failure and refuses;
  // testing first lets the sixth pass and refuses the seventh.
  if (rules_.chargeBeforeTest) {
    left_ -= cost;
    return left_ > 0;
  }
  if (left_ <= 0) return false;
  left_ -= cost;
  return true;
}

void RetryPolicy::Pause() const {
  void (*sleep)(DWORD) = g_sleep.load();
  if (sleep != nullptr) {
    sleep(rules_.pauseMs);
  } else {
    ::Sleep(rules_.pauseMs);
  }
}

void RetryPolicy::SetSleepForTesting(void (*sleep)(DWORD)) { g_sleep = sleep; }

}  // namespace Download
