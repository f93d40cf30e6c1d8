// What the three downloaders do with a server's error answers (a busy
// server is asked again, other errors end the run, Retry-After is honoured
// within its cap and the run's budget), and the jittered waits between
// attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "download/retry_policy.h"
#include "download/silence_budget.h"
#include "tests/download/dl2_events.h"
#include "tests/download/downloader_kinds.h"
#include "tests/download/endpoint_process.h"

namespace {

using Endpoint = TestSupport::EndpointServer;
using TestSupport::EventRecorder;
using TestSupport::Kind;
using TestSupport::Name;
using TestSupport::PackageBytes;

constexpr Kind kKinds[] = {Kind::kSingle, Kind::kMulti, Kind::kWinHttp};

std::mutex g_waitsLock;
std::vector<DWORD> g_waits;

void RecordWait(DWORD ms) {
  std::lock_guard<std::mutex> lock(g_waitsLock);
  g_waits.push_back(ms);
}

std::vector<DWORD> Waits() {
  std::lock_guard<std::mutex> lock(g_waitsLock);
  return g_waits;
}

DWORD Highest(DWORD ceiling) { return ceiling; }

class ServerErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_waitsLock);
      g_waits.clear();
    }
    Download::RetryPolicy::SetSleepForTesting(&RecordWait);
  }
  void TearDown() override {
    Download::RetryPolicy::SetSleepForTesting(nullptr);
    Download::RetryPolicy::SetRandomForTesting(nullptr);
    Download::SilenceBudget::SetRunMsForTesting(0);
  }

  // One run to its final event; the events without progress.
  std::vector<TestSupport::DownloadEvent> RunOnce(Kind kind, const std::wstring& url) {
    EventRecorder events;
    {
      std::unique_ptr<CDownloader> downloader =
          TestSupport::Make(kind, events.Callback(), url, Target());
      downloader->Start();
      EXPECT_TRUE(events.WaitFinals(1, 120000));
    }
    std::vector<TestSupport::DownloadEvent> finals;
    for (const auto& e : events.Events()) {
      if (e.code != DL_CODE_PROGRESS) finals.push_back(e);
    }
    return finals;
  }
  std::wstring Target() const { return work_.path() + L"\\package.exe"; }
  TestSupport::TempDirectory work_;
};

int FileRequests(const Endpoint& endpoint) {
  int count = 0;
  for (const auto& r : endpoint.Requests()) count += r.target.compare(0, 7, "/files/") == 0;
  return count;
}

// A busy server's answers (on the first two requests for the package, HEAD
// probes included) are asked again and the package arrives; any other error
// ends a multi-part or WinHTTP run after the one request that got it, while
// the single-stream downloader spends its budget on it as on any failure.
TEST_F(ServerErrorsTest, BusyAnswersAreRetriedOtherErrorsEndTheRun) {
  const std::string bytes = PackageBytes(1200000, 91);
  for (Kind kind : kKinds) {
    for (int status : {408, 429, 500, 502, 503, 504}) {
      SCOPED_TRACE(testing::Message() << Name(kind) << " " << status);
      Endpoint endpoint;
      endpoint.AddPackage(L"p.exe", bytes);
      ASSERT_TRUE(endpoint.Start(L"--status " + std::to_wstring(status) + L" --status-count 2"));
      const auto events = RunOnce(kind, endpoint.SoftwareUrl());
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().code, DL_CODE_SUCCESS);
      EXPECT_EQ(TestSupport::ReadFileBytes(Target()), bytes);
      EXPECT_EQ(Waits().size(), 2u);
      ::DeleteFileW(Target().c_str());
      std::lock_guard<std::mutex> lock(g_waitsLock);
      g_waits.clear();
    }
    for (int status : {400, 403, 404, 410}) {
      SCOPED_TRACE(testing::Message() << Name(kind) << " " << status);
      Endpoint endpoint;
      endpoint.AddPackage(L"p.exe", bytes);
      ASSERT_TRUE(endpoint.Start(L"--status " + std::to_wstring(status)));
      const auto events = RunOnce(kind, endpoint.SoftwareUrl());
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().code, DL_CODE_FAIL);
      if (kind == Kind::kWinHttp) {
        EXPECT_EQ(events.back().value, status);
      }
      if (kind == Kind::kSingle) {
        // Six attempts of the budget of 12, each probing twice.
        EXPECT_EQ(Waits().size(), 5u);
        EXPECT_GE(FileRequests(endpoint), 6);
      } else {
        EXPECT_EQ(FileRequests(endpoint), 1);
        EXPECT_TRUE(Waits().empty());
      }
      EXPECT_FALSE(TestSupport::FileExists(Target()));
      std::lock_guard<std::mutex> lock(g_waitsLock);
      g_waits.clear();
    }
  }
}

// Retry-After, as seconds or as a date, replaces the random wait (with a
// little of it on top), up to its cap; a wait the run's silence budget
// cannot cover ends the run at once.
TEST_F(ServerErrorsTest, RetryAfterIsHonouredWithinCapAndBudget) {
  struct Case {
    const wchar_t* header;
    DWORD budgetMs;  // the run's silence budget (0: the real one)
    DWORD lowestMs;  // the wait asked of the sleep, or none when 0
    DWORD highestMs;
  };
  const Case cases[] = {
      // The time asked, and at most the first ceiling (1 s) on top.
      {L"--retry-after 7", 0, 7000, 8000},
      // Whole seconds, and some pass before the client reads the date.
      {L"--retry-after-date 9", 0, 6000, 10000},
      {L"--retry-after 600", 0, Download::kRetryAfterCapMs, Download::kRetryAfterCapMs},
      {L"--retry-after 20", 10000, 0, 0},
  };
  const std::string bytes = PackageBytes(1100000, 92);
  for (Kind kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(kind) << " " << Utils::ToNarrow(c.header, CP_UTF8));
      {
        std::lock_guard<std::mutex> lock(g_waitsLock);
        g_waits.clear();
      }
      Download::SilenceBudget::SetRunMsForTesting(c.budgetMs);
      Endpoint endpoint;
      endpoint.AddPackage(L"p.exe", bytes);
      ASSERT_TRUE(endpoint.Start(std::wstring(L"--status 503 --status-count 1 ") + c.header));
      const auto events = RunOnce(kind, endpoint.SoftwareUrl());
      ASSERT_FALSE(events.empty());
      const std::vector<DWORD> waits = Waits();
      if (c.lowestMs == 0) {
        EXPECT_EQ(events.back().code, DL_CODE_FAIL);
        EXPECT_TRUE(waits.empty());
        EXPECT_EQ(FileRequests(endpoint), 1);
      } else {
        EXPECT_EQ(events.back().code, DL_CODE_SUCCESS);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_GE(waits[0], c.lowestMs);
        EXPECT_LE(waits[0], c.highestMs);
      }
      ::DeleteFileW(Target().c_str());
    }
  }
}

// The waits between attempts: each is drawn between zero and a ceiling that
// doubles up to its cap, and all of a run's waits stay within its allowance.
TEST(RetryBackOff, CeilingsDoubleAndTheTotalStaysWithinTheAllowance) {
  struct Case {
    const char* name;
    Download::RetryRules rules;
    int result;
    std::vector<DWORD> waits;  // with the highest draw every time
  };
  const Case cases[] = {
      {"single-stream, server error", Download::kSingleStreamRetries, CURLE_HTTP_RETURNED_ERROR,
       {1000, 2000, 2500, 0, 0}},
      {"single-stream, cut transfer", Download::kSingleStreamRetries, CURLE_PARTIAL_FILE,
       {1000, 2000, 2500, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"part, server error", Download::kPartRetries, CURLE_HTTP_RETURNED_ERROR,
       {800, 1600, 2400, 0, 0, 0}},
      {"WinHTTP", Download::kWinHttpRetries, 12002, {1000, 2000}},
  };
  std::vector<DWORD> waits;
  Download::RetryPolicy::SetRandomForTesting(&Highest);
  Download::RetryPolicy::SetSleepForTesting(&RecordWait);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(g_waitsLock);
      g_waits.clear();
    }
    Download::RetryPolicy policy(c.rules);
    while (policy.AllowsAnother(c.result, {503, -1})) policy.Pause();
    EXPECT_EQ(Waits(), c.waits);
    const std::vector<DWORD> got = Waits();
    EXPECT_LE(std::accumulate(got.begin(), got.end(), 0u), c.rules.waitBudgetMs);
  }
  Download::RetryPolicy::SetRandomForTesting(nullptr);
  Download::RetryPolicy::SetSleepForTesting(nullptr);
}

// Retry-After values that name no wait ahead give no wait.
TEST(RetryBackOff, RetryAfterValues) {
  const struct {
    const char* value;
    int64_t ms;
  } cases[] = {
      {" 10", 10000}, {"10\r\n", 10000}, {"0", -1}, {"-5", -1}, {"10 s", -1}, {"soon", -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT", -1},  // past
      {"Sun, 06 Foo 2094 08:49:37 GMT", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Download::RetryAfterMs(c.value), c.ms);
  }
  // A date far ahead is read as one.
  EXPECT_GT(Download::RetryAfterMs("Fri, 06 Nov 2099 08:49:37 GMT"), 365LL * 24 * 3600 * 1000);
}

// Installers that failed together must not come back together: the first
// waits of many runs spread over their range.
TEST(RetryBackOff, FirstWaitsOfManyRunsSpreadOut) {
  std::set<DWORD> firsts;
  Download::RetryPolicy::SetSleepForTesting(&RecordWait);
  {
    std::lock_guard<std::mutex> lock(g_waitsLock);
    g_waits.clear();
  }
  for (int run = 0; run < 50; ++run) {
    Download::RetryPolicy policy(Download::kSingleStreamRetries);
    ASSERT_TRUE(policy.AllowsAnother(CURLE_HTTP_RETURNED_ERROR, {503, -1}));
    policy.Pause();
  }
  Download::RetryPolicy::SetSleepForTesting(nullptr);
  for (DWORD wait : Waits()) {
    EXPECT_LE(wait, Download::kSingleStreamRetries.firstCeilingMs);
    firsts.insert(wait);
  }
  // 50 draws from 1001 values: fewer than 20 distinct ones is a fixed wait
  // or a broken source, not chance.
  EXPECT_GE(firsts.size(), 20u);
}

}  // namespace
