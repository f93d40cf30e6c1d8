// Every downloader ends against a server that accepts and stays silent, or
// answers and then sends nothing, within its run's silence budget, stops at
// once on a redirect loop, and fails a body longer than it was told. The
// bounds are shortened through the test hooks (a 1 s window, a 2 s budget);
// the request counts show what the budget allowed.
#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "download/curl_client.h"
#include "download/curl_downloader.h"
#include "download/download_codes.h"
#include "download/mt_curl_downloader.h"
#include "download/retry_policy.h"
#include "download/silence_budget.h"
#include "download/winhttp_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/downloader_kinds.h"
#include "tests/download/endpoint_process.h"
#include "utils/text.h"

namespace {

using Endpoint = TestSupport::EndpointServer;
using TestSupport::EventRecorder;
using TestSupport::Kind;
using TestSupport::Make;
using TestSupport::Name;
using TestSupport::PackageBytes;

void NoPause(DWORD) {}

class DownloadBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Download::SilenceBudget::SetRunMsForTesting(2000);
    CurlClient::SetStallSecondsForTesting(1);
    WinHttpDownloader::SetReceiveTimeoutForTesting(1000);
    Download::RetryPolicy::SetSleepForTesting(&NoPause);
  }
  void TearDown() override {
    Download::SilenceBudget::SetRunMsForTesting(0);
    CurlClient::SetStallSecondsForTesting(0);
    WinHttpDownloader::SetReceiveTimeoutForTesting(0);
    WinHttpDownloader::SetMaxBodyForTesting(0);
    Download::RetryPolicy::SetSleepForTesting(nullptr);
    Download::RequestSilence::SetClockForTesting(nullptr);
  }

  struct Outcome {
    std::vector<TestSupport::DownloadEvent> events;
    DWORD ms = 0;
    bool ended = false;
  };
  // One run to its first final event.
  Outcome RunOnce(Kind kind, const std::wstring& url) {
    Outcome outcome;
    EventRecorder events;
    const DWORD started = ::GetTickCount();
    {
      std::unique_ptr<CDownloader> downloader = Make(kind, events.Callback(), url, Target());
      downloader->Start();
      outcome.ended = events.WaitFinals(1, 60000);
      outcome.ms = ::GetTickCount() - started;
    }
    outcome.events = events.Events();
    return outcome;
  }
  std::wstring Target() const { return work_.path() + L"\\package.exe"; }
  TestSupport::TempDirectory work_;
};

int Count(const Endpoint& endpoint, const char* method, const char* prefix) {
  int count = 0;
  for (const auto& r : endpoint.Requests()) {
    count += r.method == method && r.target.compare(0, std::strlen(prefix), prefix) == 0;
  }
  return count;
}

// Each case: the downloader, the server's fault, the final event, and the
// requests the budget leaves room for (without it the retry budgets allow
// three to eighteen, and each waits its window).
TEST_F(DownloadBoundsTest, SilentServersEndTheRunWithinTheSilenceBudget) {
  struct Case {
    Kind kind;
    const wchar_t* fault;
    int finalCode;
    double value;        // < 0: any
    const char* method;  // the requests counted
    const char* prefix;
    int requests;
  };
  const Case cases[] = {
      // Accepts and never answers: the probes get nothing.
      {Kind::kSingle, L"--never-answer", DL_CODE_FAIL, 28.0, "HEAD", "/software/", 2},
      {Kind::kMulti, L"--never-answer", DL_CODE_FAIL, 0.0, "HEAD", "/software/", 1},
      {Kind::kWinHttp, L"--never-answer", DL_CODE_FAIL, -1.0, "GET", "/software/", 2},
      // Answers the headers of the body, then sends nothing.
      {Kind::kSingle, L"--stall-after 0", DL_CODE_FAIL, 28.0, "GET", "/files/", 2},
      {Kind::kMulti, L"--stall-after 0", DL_CODE_RETRY, 28.0, "GET", "/files/", 1},
      {Kind::kWinHttp, L"--stall-after 0", DL_CODE_FAIL, -1.0, "GET", "/files/", 2},
      // Sends part of the body, then nothing: libcurl's own stall check
      // averages the speed over five seconds and would wait that much
      // longer each time.
      {Kind::kSingle, L"--stall-after 300000", DL_CODE_FAIL, 28.0, "GET", "/files/", 2},
      {Kind::kMulti, L"--stall-after 300000", DL_CODE_RETRY, 28.0, "GET", "/files/", 1},
      // WinHTTP's second attempt asks for the rest with a range once the
      // answer has named the package: three GETs.
      {Kind::kWinHttp, L"--stall-after 300000", DL_CODE_FAIL, -1.0, "GET", "/files/", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << Utils::ToNarrow(c.fault, CP_UTF8));
    Endpoint endpoint;
    endpoint.AddPackage(L"p.exe", PackageBytes(1500000, 81));
    ASSERT_TRUE(endpoint.Start(c.fault));
    const Outcome outcome = RunOnce(c.kind, endpoint.SoftwareUrl());
    ASSERT_TRUE(outcome.ended);
    // 2 s of budget, kept to the second, one attempt's set-up and the
    // final steps.
    EXPECT_LT(outcome.ms, 6000u);
    ASSERT_FALSE(outcome.events.empty());
    EXPECT_EQ(outcome.events.front().code, DL_CODE_START);
    EXPECT_EQ(outcome.events.back().code, c.finalCode);
    if (c.value >= 0) {
      EXPECT_EQ(outcome.events.back().value, c.value);
    } else {
      EXPECT_GT(outcome.events.back().value, 0.0);
    }
    EXPECT_EQ(Count(endpoint, c.method, c.prefix), c.requests);
    EXPECT_FALSE(TestSupport::FileExists(Target()));
  }
}

// A redirect loop is no failure another attempt can mend: one attempt, one
// bounded chain of redirects, then 1004.
TEST_F(DownloadBoundsTest, RedirectLoopEndsTheRunAtOnce) {
  for (Kind kind : {Kind::kSingle, Kind::kMulti, Kind::kWinHttp}) {
    SCOPED_TRACE(Name(kind));
    Endpoint endpoint;
    endpoint.AddPackage(L"p.exe", PackageBytes(1500000, 83));
    ASSERT_TRUE(endpoint.Start(L"--redirect-loop"));
    const Outcome outcome = RunOnce(kind, endpoint.SoftwareUrl());
    ASSERT_TRUE(outcome.ended);
    ASSERT_FALSE(outcome.events.empty());
    EXPECT_EQ(outcome.events.back().code, DL_CODE_FAIL);
    if (kind == Kind::kSingle) {
      EXPECT_EQ(outcome.events.back().value, 47.0);  // CURLE_TOO_MANY_REDIRECTS
    }
    // The first request and at most ten redirects.
    const size_t requests = endpoint.Requests().size();
    EXPECT_GE(requests, 2u);
    EXPECT_LE(requests, 11u);
  }
}

// The server names 1,200,000 bytes and sends the 3,000,000-byte package
// chunked: the libcurl downloaders take no more than the probe's length
// (multi-part's one part gets the whole body for its range), WinHTTP no more
// than its limit for a body without a length. Each refuses the body, so no
// digest is ever taken of it.
TEST_F(DownloadBoundsTest, BodyPastTheAnnouncedSizeFailsTheRequest) {
  struct Case {
    Kind kind;
    const wchar_t* fault;
    int finalCode;
    double value;
  };
  const Case cases[] = {
      {Kind::kSingle, L"--no-length --head-length 1200000", DL_CODE_FAIL, Download::kBodyTooLong},
      {Kind::kMulti, L"--no-length --head-length 1200000 --ignore-range", DL_CODE_RETRY,
       Download::kBodyTooLong},
      {Kind::kWinHttp, L"--no-length", DL_CODE_FAIL, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
  };
  WinHttpDownloader::SetMaxBodyForTesting(1200000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << Utils::ToNarrow(c.fault, CP_UTF8));
    Endpoint endpoint;
    endpoint.AddPackage(L"p.exe", PackageBytes(3000000, 85));
    ASSERT_TRUE(endpoint.Start(c.fault));
    const Outcome outcome = RunOnce(c.kind, endpoint.SoftwareUrl());
    ASSERT_TRUE(outcome.ended);
    ASSERT_FALSE(outcome.events.empty());
    EXPECT_EQ(outcome.events.back().code, c.finalCode);
    EXPECT_EQ(outcome.events.back().value, c.value);
    for (const auto& event : outcome.events) EXPECT_NE(event.code, DL_CODE_ERROR);
    EXPECT_FALSE(TestSupport::FileExists(Target()));
  }
}

uint64_t g_clockMs = 0;
uint64_t TestClock() { return g_clockMs; }

// One request against a 2 s budget, on a clock the test moves: what it is
// allowed, which window it gets, and what it leaves charged.
TEST_F(DownloadBoundsTest, RequestSilenceChargesWhatTheRequestWaited) {
  struct Case {
    const char* what;
    bool budget;        // false: a request without one
    uint64_t spent;     // of the budget before the request
    DWORD window;       // asked
    int byteAt;         // ms after the start of the last byte, -1: none
    uint64_t endAt;     // ms after the start
    bool failed;
    bool timedOut;
    bool started;       // Start allowed the request
    DWORD windowSet;
    bool stalled;       // at its end
    uint64_t charged;
  };
  const Case cases[] = {
      {"failed after a silence", true, 0, 1000, 200, 500, true, false, true, 1000, false, 300},
      {"failed without any byte", true, 0, 1000, -1, 700, true, false, true, 1000, false, 700},
      {"succeeded", true, 0, 1000, 200, 900, false, false, true, 1000, false, 0},
      {"window ran out after headers", true, 0, 1000, 300, 900, true, true, true, 1000, false,
       1000},
      {"silent past its window", true, 0, 1000, 100, 1200, true, true, true, 1000, true, 1100},
      {"window cut to what is left", true, 1500, 1000, -1, 500, true, true, true, 500, true, 500},
      {"spent budget", true, 2000, 1000, -1, 0, false, false, false, 0, false, 0},
      {"no window", true, 0, 0, -1, 1500, true, false, true, 0, false, 1500},
      {"no budget", false, 0, 1000, -1, 1000, true, true, true, 1000, true, 0},
  };
  Download::RequestSilence::SetClockForTesting(&TestClock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Download::SilenceBudget budget;
    budget.Add(c.spent);
    Download::RequestSilence request;
    g_clockMs = 10000;
    ASSERT_EQ(request.Start(c.budget ? &budget : nullptr, c.window), c.started);
    if (!c.started) continue;
    EXPECT_EQ(request.WindowMs(), c.windowSet);
    // The request's other time-outs are cut alike.
    EXPECT_EQ(request.Cut(60000), c.budget ? 2000 - c.spent : 60000u);
    if (c.byteAt >= 0) {
      g_clockMs = 10000 + static_cast<uint64_t>(c.byteAt);
      request.Byte();
    }
    g_clockMs = 10000 + c.endAt;
    EXPECT_EQ(request.Stalled(), c.stalled);
    request.End(c.failed, c.timedOut);
    EXPECT_EQ(budget.SpentMs(), c.spent + c.charged);
  }
}

}  // namespace
