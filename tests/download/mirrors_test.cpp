// A package from a list of mirrors: a mirror that fails is followed by the
// next in the same run, a package that fails its checks is never taken from
// another, and the log names every mirror tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "download/mirrored_downloader.h"
#include "download/retry_policy.h"
#include "tests/download/dl2_events.h"
#include "tests/download/downloader_kinds.h"
#include "tests/download/endpoint_process.h"
#include "tests/support/debug_capture.h"

namespace {

using Endpoint = TestSupport::EndpointServer;
using TestSupport::EventRecorder;
using TestSupport::Kind;
using TestSupport::Name;
using TestSupport::PackageBytes;

constexpr Kind kKinds[] = {Kind::kSingle, Kind::kMulti, Kind::kWinHttp};
// Nothing listens on port 1 of loopback.
const std::wstring kDeadHost = L"http://127.0.0.1:1/software/606";

void NoPause(DWORD) {}

class MirrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { Download::RetryPolicy::SetSleepForTesting(&NoPause); }
  void TearDown() override { Download::RetryPolicy::SetSleepForTesting(nullptr); }

  struct Outcome {
    std::vector<int> codes;  // progress left out
    std::vector<std::wstring> mirrorLines;
  };
  // A run as the orchestrator drives it: Start() again on 1005.
  Outcome Run(Kind kind, const std::wstring& urls) {
    TestSupport::DebugCapture capture;
    EventRecorder events;
    Download::MirroredDownloader* self = nullptr;
    {
      Download::MirroredDownloader downloader(
          events.Callback([&self](int code) {
            if (code == DL_CODE_RETRY) self->Start();
          }),
          Download::SplitMirrorUrls(urls),
          [this, kind](DownloadCallback callback, const std::wstring& url) {
            return TestSupport::Make(kind, std::move(callback), url, Target());
          });
      self = &downloader;
      downloader.Start();
      for (int finals = 1; finals < 4; ++finals) {
        EXPECT_TRUE(events.WaitFinals(finals, 120000));
        // The run that follows a 1005 may have begun already: its 1001 can
        // be the last code, so look at the last final one.
        const std::vector<int> codes = events.Codes();
        const auto last = std::find_if(codes.rbegin(), codes.rend(), TestSupport::IsFinal);
        if (last == codes.rend() || *last != DL_CODE_RETRY) break;
      }
    }
    Outcome outcome;
    outcome.codes = events.Codes();
    for (const auto& r : capture.Records()) {
      if (r.text.find(L"mirror ") != std::wstring::npos) outcome.mirrorLines.push_back(r.text);
    }
    return outcome;
  }
  std::wstring Target() const { return work_.path() + L"\\package.exe"; }
  TestSupport::TempDirectory work_;
};

bool Mentions(const std::vector<std::wstring>& lines, const std::wstring& what) {
  for (const auto& line : lines) {
    if (line.find(what) != std::wstring::npos) return true;
  }
  return false;
}

TEST(MirrorUrls, SplitOnSemicolons) {
  EXPECT_EQ(Download::SplitMirrorUrls(L"http://a/x"), (std::vector<std::wstring>{L"http://a/x"}));
  EXPECT_EQ(Download::SplitMirrorUrls(L" http://a/x ; http://b/y;;"),
            (std::vector<std::wstring>{L"http://a/x", L"http://b/y"}));
  EXPECT_TRUE(Download::SplitMirrorUrls(L" ; ").empty());
}

// The first host does not answer: the second mirror's package arrives in
// the same run, which began once and ended once.
TEST_F(MirrorsTest, DeadFirstHostIsFollowedByTheNextMirror) {
  const std::string bytes = PackageBytes(1100000, 95);
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Endpoint endpoint;
    endpoint.AddPackage(L"p.exe", bytes);
    ASSERT_TRUE(endpoint.Start());
    const Outcome outcome = Run(kind, kDeadHost + L";" + endpoint.SoftwareUrl());
    EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(TestSupport::ReadFileBytes(Target()), bytes);
    EXPECT_TRUE(Mentions(outcome.mirrorLines, L"mirror 1 of 2: " + kDeadHost));
    EXPECT_TRUE(Mentions(outcome.mirrorLines, L"mirror 1 failed"));
    EXPECT_TRUE(Mentions(outcome.mirrorLines, L"mirror 2 of 2: " + endpoint.SoftwareUrl()));
    ::DeleteFileW(Target().c_str());
  }
}

// A mirror whose package fails the digest check ends the run as it would
// alone: the good mirror after it is never asked, nothing is kept.
TEST_F(MirrorsTest, WrongPackageIsNotReplacedByAnotherMirrors) {
  const std::string bytes = PackageBytes(1100000, 96);
  for (Kind kind : kKinds) {
    SCOPED_TRACE(Name(kind));
    Endpoint wrong;
    wrong.AddPackage(L"p.exe", bytes);
    ASSERT_TRUE(wrong.Start(L"--wrong-digest"));
    Endpoint good;
    good.AddPackage(L"p.exe", bytes);
    ASSERT_TRUE(good.Start());
    const Outcome outcome = Run(kind, wrong.SoftwareUrl() + L";" + good.SoftwareUrl());
    ASSERT_FALSE(outcome.codes.empty());
    EXPECT_EQ(outcome.codes.back(), DL_CODE_FAIL);
    EXPECT_NE(std::find(outcome.codes.begin(), outcome.codes.end(), DL_CODE_ERROR),
              outcome.codes.end());
    EXPECT_TRUE(good.Requests().empty());
    EXPECT_FALSE(TestSupport::FileExists(Target()));
    EXPECT_FALSE(Mentions(outcome.mirrorLines, L"mirror 2 of 2"));
  }
}

// Every mirror fails: one run, one final 1004, every mirror named.
TEST_F(MirrorsTest, EveryMirrorFailingEndsTheRunOnce) {
  const Outcome outcome = Run(Kind::kMulti, kDeadHost + L";" + kDeadHost + L";" + kDeadHost);
  EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_TRUE(Mentions(outcome.mirrorLines, L"mirror 3 of 3"));
  EXPECT_TRUE(Mentions(outcome.mirrorLines, L"mirror 2 failed"));
}

}  // namespace
