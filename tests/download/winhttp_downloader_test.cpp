// WinHttpDownloader and WinHttpClient against the endpoint on loopback:
// the events they raise and what ends up at the target (the fall-back to
// the user's proxy setting: proxy_test.cpp).
#include "download/winhttp_downloader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "download/md5.h"
#include "download/winhttp_client.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"
#include "tests/support/run_program.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

using Endpoint = TestSupport::EndpointServer;
using TestSupport::DigestOf;
using TestSupport::EventRecorder;
using TestSupport::FileExists;
using TestSupport::PackageBytes;
using TestSupport::PartFileOf;
using TestSupport::ReadFileBytes;

constexpr DWORD kRunTimeoutMs = 90000;

int GetCount(const Endpoint& endpoint) {
  int count = 0;
  for (const auto& request : endpoint.Requests()) {
    count += request.method == "GET" && request.target.find("/files/") == 0;
  }
  return count;
}

class WinHttpDownloaderTest : public ::testing::Test {
 protected:
  std::wstring Target() const { return work_.path() + L"\\package.exe"; }

  // One complete run; the events it raised.
  std::vector<TestSupport::DownloadEvent> Run(const std::wstring& url) {
    EventRecorder events;
    {
      WinHttpDownloader downloader(events.Callback(), url, Target());
      downloader.Start();
      EXPECT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    return events.Events();
  }

  static std::vector<int> Codes(const std::vector<TestSupport::DownloadEvent>& events) {
    std::vector<int> codes;
    for (const auto& e : events) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }

  TestSupport::TempDirectory work_;
};

// The configured URL names no digest; the one it redirects to does, and
// that is the one checked. An older file at the target is replaced whole.
TEST_F(WinHttpDownloaderTest, FetchesThroughTheRedirectAndReplacesAnOldTarget) {
  const std::string bytes = PackageBytes(3 * 1024 * 1024 + 17, 21);
  Endpoint endpoint;
  endpoint.AddPackage(L"win.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  ASSERT_TRUE(TestSupport::WriteTextFile(Target(), "an older package"));

  const auto events = Run(endpoint.SoftwareUrl());
  EXPECT_EQ(Codes(events), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(events.front().value, 1.0);
  EXPECT_EQ(events.back().value, 0.0);
  double last = 0.0;
  int progress = 0;
  for (const auto& e : events) {
    if (e.code != DL_CODE_PROGRESS) continue;
    ++progress;
    EXPECT_GE(e.value - last, 0.01 - 1e-9);
    EXPECT_LE(e.value, 1.0);
    last = e.value;
  }
  EXPECT_GT(progress, 0);
  EXPECT_DOUBLE_EQ(last, 1.0);
  EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
  EXPECT_FALSE(FileExists(PartFileOf(Target(), bytes)));
  EXPECT_EQ(GetCount(endpoint), 1);
}

// The body's file is held while it arrives: another writer, tried at the
// first progress event, can neither change nor delete it, and the package
// that passes is the one sent.
TEST_F(WinHttpDownloaderTest, BodyFileIsHeldAgainstOtherWritersWhileItArrives) {
  const std::string bytes = PackageBytes(3 * 1024 * 1024, 23);
  Endpoint endpoint;
  endpoint.AddPackage(L"held.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 4000000"));
  const std::wstring part = PartFileOf(Target(), bytes);
  EventRecorder events;
  const DownloadCallback record = events.Callback();
  std::vector<DWORD> errors;
  {
    WinHttpDownloader downloader(
        [&](int code, double value, const wchar_t* text) {
          if (code == DL_CODE_PROGRESS && errors.empty()) {
            Utils::unique_hfile writer(::CreateFileW(
                part.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            errors.push_back(writer ? 0 : ::GetLastError());
            errors.push_back(::DeleteFileW(part.c_str()) ? 0 : ::GetLastError());
          }
          record(code, value, text);
        },
        endpoint.SoftwareUrl(), Target());
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  EXPECT_EQ(errors, (std::vector<DWORD>{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION}));
  EXPECT_EQ(Codes(events.Events()), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
}

// Failed runs end with 1004 and leave no half file behind: the older target
// stays as it was.
TEST_F(WinHttpDownloaderTest, FailuresEndWith1004AndLeaveTheTargetAlone) {
  struct Case {
    const char* name;
    const wchar_t* options;
    bool missing;  // ask for a file the endpoint does not have
    double value;  // expected 1004 value, < 0 for "any system error"
    int gets;      // GET requests for /files that reach the endpoint
  };
  const Case cases[] = {
      {"not found", L"", true, 404.0, 1},
      // A busy server is asked three times, as a broken line is.
      {"server error", L"--status 500", false, 500.0, 3},
      // Every body breaks off after 512 KiB: each attempt goes on from what
      // the last one stored (the answer that names the package, then a
      // range), three attempts, then give up.
      {"truncated body", L"--drop-after 524288 --drop-always", false, -1.0, 5},
  };
  const std::string bytes = PackageBytes(3 * 1024 * 1024, 23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint endpoint;
    endpoint.AddPackage(L"fail.exe", bytes);
    ASSERT_TRUE(endpoint.Start(c.options));
    ASSERT_TRUE(TestSupport::WriteTextFile(Target(), "an older package"));
    const std::string url = endpoint.BaseUrl() + "/files/" + DigestOf(bytes) +
                            (c.missing ? "/missing.exe" : "/fail.exe");
    const auto events = Run(Utils::ToWide(url, CP_UTF8));
    EXPECT_EQ(Codes(events), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    if (c.value >= 0) {
      EXPECT_EQ(events.back().value, c.value);
    } else {
      EXPECT_GT(events.back().value, 0.0);
    }
    EXPECT_EQ(ReadFileBytes(Target()), "an older package");
    EXPECT_FALSE(FileExists(PartFileOf(Target(), bytes)));
    EXPECT_EQ(GetCount(endpoint), c.gets);
  }
}

TEST_F(WinHttpDownloaderTest, RejectedPackagesAreDeleted) {
  struct Case {
    const char* name;
    const wchar_t* options;
    bool direct;  // the /files URL itself instead of the redirecting one
    const wchar_t* notice;
  };
  const Case cases[] = {
      {"wrong digest", L"--wrong-digest", false, L"winhttp文件md5校验失败"},
      // The query's slash moves the digest segment: no digest, no signature.
      {"unsigned without digest", L"", true, L"winhttp获取url-md5失败"},
  };
  const std::string bytes = PackageBytes(64 * 1024, 25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoint endpoint;
    endpoint.AddPackage(L"bad.exe", bytes);
    ASSERT_TRUE(endpoint.Start(c.options));
    const auto events =
        Run(c.direct ? Utils::ToWide(endpoint.BaseUrl() + "/files/" + DigestOf(bytes) +
                                         "/bad.exe?from=a/b",
                                     CP_UTF8)
                     : endpoint.SoftwareUrl());
    EXPECT_EQ(Codes(events), (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_FAIL}));
    for (const auto& e : events) {
      if (e.code == DL_CODE_ERROR) {
        EXPECT_EQ(e.text, c.notice);
      }
    }
    EXPECT_FALSE(FileExists(Target()));
    EXPECT_FALSE(FileExists(PartFileOf(Target(), bytes)));
  }
}

// True once every run of every WinHttpDownloader has ended and been freed,
// within `ms`.
bool RunsEnd(DWORD ms) {
  for (DWORD waited = 0; WinHttpDownloader::LiveRunsForTesting() != 0; waited += 50) {
    if (waited >= ms) return false;
    ::Sleep(50);
  }
  return true;
}

// Destroying the downloader mid-body abandons the request at its next
// block: the destructor returns soon, nothing more is reported, and once the
// run has ended no half file is left.
TEST_F(WinHttpDownloaderTest, DestructionDuringTransferAbandonsTheRequest) {
  const std::string bytes = PackageBytes(8 * 1024 * 1024, 31);
  Endpoint endpoint;
  endpoint.AddPackage(L"slow.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 1000000"));
  EventRecorder events;
  auto downloader = std::make_unique<WinHttpDownloader>(events.Callback(),
                                                        endpoint.SoftwareUrl(), Target());
  downloader->Start();
  // Destroy it in the middle of the body: once progress has been seen.
  for (int i = 0; i < 200 && events.Progress().empty(); ++i) ::Sleep(50);
  const DWORD started = ::GetTickCount();
  downloader.reset();
  EXPECT_LT(::GetTickCount() - started, 5000u);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
  EXPECT_FALSE(events.Progress().empty());
  ASSERT_TRUE(RunsEnd(10000));
  EXPECT_FALSE(FileExists(Target()));
  EXPECT_FALSE(FileExists(PartFileOf(Target(), bytes)));
}

// Against a server that never answers, Wine's WinHTTP waits out the receive
// time-out even for a closed request. Neither a new start nor destruction
// waits for that: the run left behind ends on its own thread later, none of
// its events arrives, and its state is freed then.
TEST_F(WinHttpDownloaderTest, RestartAndDestructionDoNotWaitForASilentServer) {
  WinHttpDownloader::SetReceiveTimeoutForTesting(4000);
  Endpoint endpoint;
  const std::string bytes = PackageBytes(64 * 1024, 39);
  endpoint.AddPackage(L"silent.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--never-answer"));
  EventRecorder events;
  auto downloader =
      std::make_unique<WinHttpDownloader>(events.Callback(), endpoint.SoftwareUrl(), Target());
  downloader->Start();
  ::Sleep(500);
  DWORD started = ::GetTickCount();
  downloader->Start();
  const DWORD restart = ::GetTickCount() - started;
  ::Sleep(500);
  started = ::GetTickCount();
  downloader.reset();
  const DWORD destroy = ::GetTickCount() - started;
  std::printf("restart %lu ms, destruction %lu ms\n", restart, destroy);
  // Generous bounds that still tell "returns at once" from "waits 4 s".
  EXPECT_LT(restart, 1000u);
  EXPECT_LT(destroy, 1000u);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_START}));

  EXPECT_TRUE(RunsEnd(30000));  // both runs waited out their time-outs
  WinHttpDownloader::SetReceiveTimeoutForTesting(0);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_START}));
  EXPECT_FALSE(FileExists(PartFileOf(Target(), bytes)));
}

// A server that accepts and never answers: every attempt ends by the
// receive time-out (here 2 s), so the run ends and destroying the downloader
// while it waits returns within that time. (Wine's WinHTTP does not end a
// wait for an answer when the request is closed, as Windows does.)
TEST_F(WinHttpDownloaderTest, SilentServerEndsTheRunAndDoesNotHoldTheDestructor) {
  WinHttpDownloader::SetReceiveTimeoutForTesting(2000);
  Endpoint endpoint;
  endpoint.AddPackage(L"silent.exe", PackageBytes(64 * 1024, 35));
  ASSERT_TRUE(endpoint.Start(L"--never-answer"));
  EventRecorder events;
  auto downloader =
      std::make_unique<WinHttpDownloader>(events.Callback(), endpoint.SoftwareUrl(), Target());
  downloader->Start();
  ::Sleep(1000);
  DWORD started = ::GetTickCount();
  downloader.reset();
  EXPECT_LT(::GetTickCount() - started, 5000u);  // a hang guard, not a timing
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));

  started = ::GetTickCount();
  const auto ended = Run(endpoint.SoftwareUrl());
  WinHttpDownloader::SetReceiveTimeoutForTesting(0);
  EXPECT_EQ(Codes(ended), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_GT(ended.back().value, 0.0);  // the time-out's system error
  EXPECT_LT(::GetTickCount() - started, 20000u);  // a hang guard, not a timing
  EXPECT_FALSE(FileExists(Target()));
}

// An empty body is no package, even under the URL of the empty digest.
TEST_F(WinHttpDownloaderTest, EmptyPackageIsRefused) {
  Endpoint endpoint;
  endpoint.AddPackage(L"empty.exe", "");
  ASSERT_TRUE(endpoint.Start());
  const auto events = Run(Utils::ToWide(
      endpoint.BaseUrl() + "/files/" + DigestOf("") + "/empty.exe", CP_UTF8));
  EXPECT_EQ(Codes(events), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_FALSE(FileExists(Target()));
}

// A link planted at the part file's name is never followed: the download
// fails, and the file it leads to (or a device) gets nothing.
TEST_F(WinHttpDownloaderTest, ALinkAtThePartFileNameIsNotFollowed) {
  const std::string bytes = PackageBytes(256 * 1024, 37);
  Endpoint endpoint;
  endpoint.AddPackage(L"full.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  const std::wstring victim = work_.path() + L"\\big.db";
  const std::string precious(300000, 'u');
  ASSERT_TRUE(TestSupport::WriteTextFile(victim, precious));
  for (const std::string& to : {TestSupport::UnixPath(victim), std::string("/dev/full")}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(TestSupport::MakeUnixSymlink(to, PartFileOf(Target(), bytes)));
    const auto events = Run(endpoint.SoftwareUrl());
    EXPECT_EQ(Codes(events), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_FALSE(FileExists(Target()));
  }
  EXPECT_TRUE(ReadFileBytes(victim) == precious) << "the linked file keeps its bytes";
}

TEST(WinHttpClientTest, RefusesAnEmptyUrlAndOtherVerbsWithoutSending) {
  WinHttpClient empty(L"");
  EXPECT_FALSE(empty.SendRequest(L"GET"));
  EXPECT_EQ(empty.lastError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  WinHttpClient client(L"http://127.0.0.1:1/x");
  EXPECT_FALSE(client.SendRequest(L"PUT"));
  EXPECT_EQ(client.lastError, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(static_cast<bool>(client.session));  // nothing was opened
}

}  // namespace
