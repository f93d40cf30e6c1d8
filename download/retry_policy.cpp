/*
 * Decides after a failed attempt whether another may follow, and waits before it. AllowsAnother()
 * tests for final failures, charges the points and settles any wait the server asked for; Pause()
 * then uses up that wait or draws a random one, so it belongs after an AllowsAnother() that
 * returned true. The replaceable sleep and random source are shared by all policies in the
 * process, while points, pauses and waits belong to one policy.
 */
#include "download/retry_policy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "download/download_codes.h"
#include "utils/log.h"

namespace Download {

namespace {

std::atomic<void (*)(DWORD)> g_sleep{nullptr};
std::atomic<DWORD (*)(DWORD)> g_random{nullptr};

// Slices of a real wait, so a stop ends it soon.
constexpr DWORD kWaitSliceMs = 100;

DWORD SystemRandom(DWORD ceiling) {
  // Seeded from the system's random numbers: installers started in the same
  // second must not draw the same waits.
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  // Policies on different threads share the generator, and each draw changes its state.
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_int_distribution<DWORD>(0, ceiling)(generator);
}

}  // namespace

bool IsTransientStatus(long status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

// So 404 is final, while 503, a redirect's 302 and 0 (no HTTP answer) are not.
bool IsFinalStatus(long status) { return status >= 400 && !IsTransientStatus(status); }

bool IsFinalFailure(int result) {
  // The proxy's 407 came after the user's own credentials were offered:
  // asking again gets the same answer.
  return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_TOO_MANY_REDIRECTS ||
         result == kDiskFull || result == kTooLarge || result == kProxyRefused;
}

// Tries a plain number first, then the date form. "120" gives 120000; "0" and "-5" give -1, so the
// caller falls back to its random wait.
int64_t RetryAfterMs(const std::string& value) {
  const char* text = value.c_str();
  while (*text == ' ' || *text == '\t') ++text;
  char* end = nullptr;
  const long long seconds = std::strtoll(text, &end, 10);
  if (end != text) {
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    // Text after the number spoils the whole value: "1.5" is refused, not read as 1.
    if (*end != '\0') return -1;
    return seconds > 0 ? seconds * 1000 : -1;
  }
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char day[4] = {};
  char month[4] = {};
  unsigned date = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The widths of 3 leave room for the terminator in the 4-byte buffers. The day's name is read
  // only to match the form and is not compared with the date.
  if (std::sscanf(text, "%3[A-Za-z], %2u %3[A-Za-z] %4u %2u:%2u:%2u GMT", day, &date, month, &year,
                  &hour, &minute, &second) != 7) {
    return -1;
  }
  SYSTEMTIME when = {};
  for (WORD m = 0; m < 12; ++m) {
    if (_stricmp(month, kMonths[m]) == 0) when.wMonth = static_cast<WORD>(m + 1);
  }
  when.wYear = static_cast<WORD>(year);
  when.wDay = static_cast<WORD>(date);
  when.wHour = static_cast<WORD>(hour);
  when.wMinute = static_cast<WORD>(minute);
  when.wSecond = static_cast<WORD>(second);
  FILETIME then = {};
  FILETIME now = {};
  // An unknown month is still 0 here, and the conversion refuses impossible dates such as 31
  // February.
  if (when.wMonth == 0 || !::SystemTimeToFileTime(&when, &then)) return -1;
  ::GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // FILETIME counts steps of 100 ns, 10000 to a millisecond: 300000000 steps ahead are 30000 ms.
  // The result depends on the local clock being right.
  const int64_t ms = (ticks(then) - ticks(now)) / 10000;
  return ms > 0 ? ms : -1;
}

// Charging first, a budget of 6 at cost 2 goes 4, 2, 0, and the third failure is refused. Testing
// first, a budget of 12 at cost 2 reaches 0 with the sixth failure, which is still allowed; the
// seventh is refused.
bool RetryPolicy::Charge(int result) {
  const int cost = result == CURLE_PARTIAL_FILE ? kPartialCost : kOtherCost;
  if (rules_.chargeBeforeTest) {
    left_ -= cost;
    return left_ > 0;
  }
  if (left_ <= 0) return false;
  left_ -= cost;
  return true;
}

bool RetryPolicy::AllowsAnother(int result, const ServerAnswer& answer) {
  // Cleared before any return, so that an earlier answer's wait cannot reach the next Pause().
  serverWaitMs_ = -1;
  if (IsFinalFailure(result)) return false;
  if (rules_.otherStatusesFinal && IsFinalStatus(answer.status)) return false;
  if (silence_ != nullptr && silence_->Spent()) return false;
  if (!Charge(result)) return false;
  if (answer.retryAfterMs < 0) return true;
  // Never earlier than asked, but spread: a fixed Retry-After sent to a
  // crowd would bring it back at one moment.
  const int64_t asked = answer.retryAfterMs + Draw(Ceiling());
  // If 5000 ms are asked before the first pause and the ceiling is 1000, the wait lies between
  // 5000 and 6000; 60000 asked becomes 30000.
  const int64_t wait = std::min<int64_t>(asked, kRetryAfterCapMs);
  if (silence_ != nullptr && !silence_->Covers(static_cast<uint64_t>(wait))) {
    // Coming back earlier than asked only adds to the load.
    LOG_LINE(L"server asks for a wait of %I64d ms, more than the run has left\r\n",
             answer.retryAfterMs);
    return false;
  }
  serverWaitMs_ = wait;
  return true;
}

// A first ceiling of 1000 under a limit of 4000 gives 1000, 2000, 4000, 4000. Pauses the server
// asked for count as doublings too. The shift stops at 20, so the 64-bit value cannot overflow.
DWORD RetryPolicy::Ceiling() const {
  const int doublings = std::min(pauses_, 20);
  const uint64_t grown = static_cast<uint64_t>(rules_.firstCeilingMs) << doublings;
  return static_cast<DWORD>(std::min<uint64_t>(grown, rules_.ceilingMs));
}

DWORD RetryPolicy::Draw(DWORD ceiling) {
  DWORD (*random)(DWORD) = g_random.load();
  const DWORD drawn = random != nullptr ? random(ceiling) : SystemRandom(ceiling);
  return std::min(drawn, ceiling);
}

DWORD RetryPolicy::JitteredWait() {
  // Two full waits of 1000 and 2000 leave 2500 of a 5500 budget, so the third is drawn from 0 to
  // 2500, not to 4000. Once the budget is spent, waits are 0 and only the points limit the
  // attempts.
  const DWORD left = rules_.waitBudgetMs - std::min(waited_, rules_.waitBudgetMs);
  const DWORD wait = Draw(std::min(Ceiling(), left));
  waited_ += wait;
  return wait;
}

void RetryPolicy::Pause() {
  DWORD wait = 0;
  if (serverWaitMs_ >= 0) {
    wait = static_cast<DWORD>(serverWaitMs_);
    // Time without a byte, as the server asked.
    if (silence_ != nullptr) silence_->Add(wait);
    LOG_LINE(L"retry after %lu ms, as the server asked\r\n", wait);
  } else {
    wait = JitteredWait();
  }
  ++pauses_;
  serverWaitMs_ = -1;
  void (*sleep)(DWORD) = g_sleep.load();
  if (sleep != nullptr) {
    sleep(wait);
    return;
  }
  // Waits for a point in time instead of adding up slices, because Sleep may overrun each one.
  const uint64_t end = NowMs() + wait;
  for (uint64_t now = NowMs(); now < end; now = NowMs()) {
    // Returns without telling why, so the caller has to look at the flag itself before it tries
    // again.
    if (cancel_ != nullptr && cancel_->load()) return;
    ::Sleep(static_cast<DWORD>(std::min<uint64_t>(end - now, kWaitSliceMs)));
  }
}

void RetryPolicy::SetSleepForTesting(void (*sleep)(DWORD)) { g_sleep = sleep; }
void RetryPolicy::SetRandomForTesting(DWORD (*random)(DWORD)) { g_random = random; }

}  // namespace Download
