// Whole runs of CCurlDownloader against the endpoint: the events it
// reports, its retry budget and its digest rules.
#include <winsock2.h>

#include "download/curl_downloader.h"
#include "download/retry_policy.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "download/md5.h"
#include "tests/download/endpoint_process.h"
#include "tests/support/run_program.h"
#include "tests/download/test_files.h"
#include "tests/support/debug_capture.h"
#include "utils/unique_handle.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

struct Event {
  int code;
  double value;
  std::wstring text;
};

// Collects the events of a downloader; on 1005 it calls Start again from
// inside the callback, as the orchestrator does.
class Events {
 public:
  DownloadCallback Callback() {
    return [this](int code, double value, const wchar_t* text) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({code, value, text});
        if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL || code == DL_CODE_RETRY) ++finals_;
      }
      changed_.notify_all();
      if (code == DL_CODE_RETRY && restart != nullptr) restart->Start();
    };
  }
  // Waits until `count` final events (1003, 1004, 1005) arrived.
  bool WaitFinals(int count, int seconds = 90) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds),
                             [&] { return finals_ >= count; });
  }
  // The codes without the progress events.
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> codes;
    for (const auto& e : events_) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }
  std::vector<Event> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Text of the first event with `code`; progress events may come between.
  std::wstring FirstText(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : events_) {
      if (e.code == code) return e.text;
    }
    return L"<no such event>";
  }

  CDownloader* restart = nullptr;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  int finals_ = 0;
};

// Counts the pauses between attempts instead of sleeping.
std::atomic<int> g_pauses{0};
std::atomic<long> g_pausedMs{0};
void CountPause(DWORD ms) {
  ++g_pauses;
  g_pausedMs += static_cast<long>(ms);
}

class CurlDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pauses = 0;
    g_pausedMs = 0;
    CCurlDownloader::SetSleepForTesting(&CountPause);
  }
  void TearDown() override { CCurlDownloader::SetSleepForTesting(nullptr); }
  TempDirectory dir;
  std::wstring target() const { return dir.path() + L"\\pkg.exe"; }
};

TEST_F(CurlDownloaderTest, MatchingDigestEndsInSuccessWithoutNotice) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1600000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 1000000"));
  Events events;
  CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(L"download_silent"),
                             target());
  downloader.Start();
  ASSERT_TRUE(events.WaitFinals(1));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  const auto all = events.All();
  EXPECT_EQ(all.front().value, 1.0);
  EXPECT_EQ(all.back().text, L"LibCurl");
  int progress = 0;
  for (const auto& e : all) {
    if (e.code != DL_CODE_PROGRESS) continue;
    ++progress;
    EXPECT_GT(e.value, 0.0);
    EXPECT_LE(e.value, 1.0);
  }
  EXPECT_GE(progress, 1);  // 1.6 s at 1 MB/s
  EXPECT_EQ(ReadAll(target()), bytes);
}

// The first mismatch asks for one more run, which the callback starts from
// the worker itself; the second mismatch fails for good.
TEST_F(CurlDownloaderTest, WrongDigestRetriesOnceThenFails) {
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", PackageBytes(1100000));
  ASSERT_TRUE(endpoint.Start(L"--wrong-digest"));
  Events events;
  CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
  events.restart = &downloader;
  downloader.Start();
  ASSERT_TRUE(events.WaitFinals(2));
  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_RETRY, DL_CODE_START,
                              DL_CODE_ERROR, DL_CODE_FAIL}));
  for (const auto& e : events.All()) {
    if (e.code == DL_CODE_ERROR) {
      EXPECT_EQ(e.text, L"curl文件md5校验失败");
    }
    if (e.code == DL_CODE_FAIL) {
      EXPECT_EQ(e.value, 0.0);
    }
  }
  EXPECT_EQ(PackageGets(endpoint).size(), 2u);  // the second run fetched afresh
}

// Without a digest in the URL only a signed package may pass. A plain file
// (unsigned) is refused: 1006 then 1004, never 1003.
TEST_F(CurlDownloaderTest, NoDigestAndNoSignatureIsRefused) {
  TempDirectory source;
  ASSERT_TRUE(WriteTextFile(source.path() + L"\\pkg.exe", PackageBytes(1100000)));
  std::wstring url = L"file:///" + source.path() + L"\\pkg.exe";
  for (auto& ch : url) {
    if (ch == L'\\') ch = L'/';
  }
  Events events;
  CCurlDownloader downloader(events.Callback(), url, target());
  downloader.Start();
  ASSERT_TRUE(events.WaitFinals(1));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_FAIL}));
  EXPECT_EQ(events.FirstText(DL_CODE_ERROR), L"curl获取url-md5失败");
}

// The same without a digest but with a valid signature passes, after the
// notice. (The fixture is signed at build time; see md5.cmake.)
TEST_F(CurlDownloaderTest, NoDigestButSignedIsAccepted) {
  const std::wstring signedFile = ThisProgramDirectory() + L"\\signed_fixture.exe";
  if (!Exists(signedFile)) GTEST_SKIP() << "no signed fixture";
  std::wstring url = L"file:///" + signedFile;
  for (auto& ch : url) {
    if (ch == L'\\') ch = L'/';
  }
  Events events;
  CCurlDownloader downloader(events.Callback(), url, target());
  downloader.Start();
  ASSERT_TRUE(events.WaitFinals(1));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_SUCCESS}));
  EXPECT_EQ(events.FirstText(DL_CODE_ERROR), L"curl获取url-md5失败");
}

// Budget of 12: code 18 costs 1, others 2; a wait before every retry.
TEST_F(CurlDownloaderTest, RetryBudget) {
  constexpr long long kDrop = 100000;
  const struct {
    const char* name;
    size_t size;           // 0: nobody listens
    int finalCode;
    double value;
    int pauses;
  } cases[] = {
      // Nothing listens: the probes fail, so every attempt ends in -998.
      {"refused connection, six attempts", 0, DL_CODE_FAIL, -998.0, 5},
      {"eleven drops then success", 11 * kDrop + kDrop / 2, DL_CODE_SUCCESS, 0.0, 11},
      {"twelve drops", 12 * kDrop + kDrop / 2, DL_CODE_FAIL, 18.0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_pauses = 0;
    g_pausedMs = 0;
    EndpointServer endpoint;
    std::wstring url = L"http://127.0.0.1:1/software/606";
    if (c.size != 0) {
      endpoint.AddPackage(L"pkg.exe", PackageBytes(c.size));
      ASSERT_TRUE(endpoint.Start(L"--drop-always --drop-after " + std::to_wstring(kDrop)));
      url = endpoint.SoftwareUrl();
    }
    TempDirectory out;
    Events events;
    DebugCapture capture;
    {
      CCurlDownloader downloader(events.Callback(), url, out.path() + L"\\pkg.exe");
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(1));
    }
    const auto all = events.All();
    EXPECT_EQ(all.back().code, c.finalCode);
    EXPECT_EQ(all.back().value, c.value);
    EXPECT_EQ(g_pauses.load(), c.pauses);
    // Jittered waits, all of them within the run's allowance.
    EXPECT_LE(g_pausedMs.load(), static_cast<long>(Download::kSingleStreamRetries.waitBudgetMs));
    int attempts = 0;
    int retryLines = 0;
    for (const auto& r : capture.Records()) {
      attempts += r.text.find(L"start download") != std::wstring::npos;
      retryLines += r.text.find(L"CurlDownLoader Code=") != std::wstring::npos;
    }
    EXPECT_EQ(attempts, c.pauses + 1);
    EXPECT_EQ(retryLines, c.pauses);
    if (c.size != 0) {
      // Every attempt resumed where the last one stopped.
      const auto gets = PackageGets(endpoint);
      ASSERT_EQ(static_cast<int>(gets.size()), c.pauses + 1);
      for (size_t i = 1; i < gets.size(); ++i) {
        EXPECT_EQ(gets[i].range, "bytes=" + std::to_string(i * kDrop) + "-");
      }
    }
  }
}

// A package that cannot be put at the target path is no success, however
// often the transfer completes.
TEST_F(CurlDownloaderTest, TargetThatCannotBeReplacedFails) {
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", PackageBytes(1100000));
  ASSERT_TRUE(endpoint.Start());
  ASSERT_TRUE(::CreateDirectoryW(target().c_str(), nullptr));  // blocks remove and rename
  ASSERT_TRUE(WriteTextFile(target() + L"\\keep.txt", "x"));
  Events events;
  {
    CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1));
  }
  const auto codes = events.Codes();
  EXPECT_EQ(codes, (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_EQ(ReadAll(target() + L"\\keep.txt"), "x");
}

// Start on another thread while a run works waits for that run to end.
TEST_F(CurlDownloaderTest, SecondStartWaitsForTheRunningWorker) {
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", PackageBytes(1100000));
  ASSERT_TRUE(endpoint.Start(L"--rate 1000000"));
  Events events;
  CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
  downloader.Start();
  downloader.Start();
  // The first run had ended when the second Start returned (the new run's
  // 1001 may or may not be in already).
  const auto seen = events.Codes();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 2),
            (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  ASSERT_TRUE(events.WaitFinals(2));
  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS, DL_CODE_START, DL_CODE_SUCCESS}));
}

TEST_F(CurlDownloaderTest, EmptyTargetFailsAtOnce) {
  Events events;
  CCurlDownloader downloader(events.Callback(), L"http://127.0.0.1:1/software/606", L"");
  downloader.Start();
  ASSERT_TRUE(events.WaitFinals(1));
  const auto all = events.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].code, DL_CODE_FAIL);
  EXPECT_EQ(all[1].value, 1.0);
  EXPECT_EQ(all[1].text, L"");
}

// A part file that does not say which package it holds is never resumed.
TEST_F(CurlDownloaderTest, ConstructionRemovesAPartFileOfUnknownPackage) {
  ASSERT_TRUE(WriteTextFile(target() + L".part", "stale"));
  Events events;
  CCurlDownloader downloader(events.Callback(), L"http://127.0.0.1:1/", target());
  EXPECT_FALSE(Exists(target() + L".part"));
}

// Destroying the downloader during a stalled transfer stops the worker and
// waits for it; nothing is reported after destruction began.
TEST_F(CurlDownloaderTest, DestructionStopsAStalledTransfer) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(2000000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--stall-after 200000"));
  Events events;
  auto downloader = std::make_unique<CCurlDownloader>(events.Callback(), endpoint.SoftwareUrl(),
                                                      target());
  downloader->Start();
  // Wait until the transfer has begun and stalled.
  for (int i = 0; i < 300 && PackageGets(endpoint).empty(); ++i) ::Sleep(50);
  ::Sleep(1500);
  ASSERT_EQ(PackageGets(endpoint).size(), 1u);
  const DWORD start = ::GetTickCount();
  downloader.reset();
  EXPECT_LT(::GetTickCount() - start, 10000u);  // a hang guard, not a timing
  // The aborted transfer (42) reported no final event; only progress came.
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
  EXPECT_FALSE(Exists(PartFileOf(target(), bytes)));
}

// A server that accepts connections and never answers holds the first
// probe, which has no time limit; destruction must still end it.
TEST_F(CurlDownloaderTest, DestructionEndsAProbeThatGetsNoAnswer) {
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // connections wait in the backlog, unanswered
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::wstring url =
      L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port)) + L"/software/606";

  Events events;
  auto downloader = std::make_unique<CCurlDownloader>(events.Callback(), url, target());
  downloader->Start();
  ::Sleep(1500);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));  // still probing
  const DWORD start = ::GetTickCount();
  downloader.reset();
  EXPECT_LT(::GetTickCount() - start, 10000u);  // a hang guard, not a timing
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
  ::closesocket(listener);
  ::WSACleanup();
}

}  // namespace

// Hostile servers: each case would hang, corrupt or wrongly succeed without
// the checks of the transport.
namespace {

using namespace TestSupport;

class CurlDownloaderHostileTest : public CurlDownloaderTest {
 protected:
  // One run to its final event; the events.
  std::vector<Event> RunOnce(const std::wstring& url, int seconds = 90) {
    Events events;
    {
      CCurlDownloader downloader(events.Callback(), url, target());
      downloader.Start();
      EXPECT_TRUE(events.WaitFinals(1, seconds));
    }
    return events.All();
  }
  static std::vector<int> CodesOf(const std::vector<Event>& events) {
    std::vector<int> codes;
    for (const auto& e : events) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }
};

// A redirect loop ends after a bounded number of redirects, in every probe.
TEST_F(CurlDownloaderHostileTest, RedirectLoopIsBounded) {
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", PackageBytes(1100000, 43));
  ASSERT_TRUE(endpoint.Start(L"--redirect-loop"));
  const auto events = RunOnce(endpoint.SoftwareUrl(), 60);
  EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  // Six attempts of at most three probes, each following at most 10.
  EXPECT_LE(endpoint.Requests().size(), 6u * 3u * 11u);
  EXPECT_TRUE(PackageGets(endpoint).empty());
}

// A body that stalls on an open connection ends the attempt after the
// stall window; the next attempt resumes and completes.
TEST_F(CurlDownloaderHostileTest, StalledBodyEndsAndResumes) {
  CurlClient::SetStallSecondsForTesting(2);
  const std::string bytes = PackageBytes(2000000, 45);
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--stall-after 1163946"));
  const auto events = RunOnce(endpoint.SoftwareUrl(), 60);
  CurlClient::SetStallSecondsForTesting(0);
  EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(ReadAll(target()), bytes);
  const auto gets = PackageGets(endpoint);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].range, "bytes=1163946-");
}

// Resuming from a server that ignores ranges, a part file that cannot be
// resumed, and one that already holds the whole package.
TEST_F(CurlDownloaderHostileTest, PartFilesThatCannotBeResumedStartAgain) {
  const std::string bytes = PackageBytes(1500000, 47);
  {
    SCOPED_TRACE("server ignores the range after a drop");
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start(L"--ignore-range --drop-after 400000"));
    const auto events = RunOnce(endpoint.SoftwareUrl());
    EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(ReadAll(target()), bytes);
    EXPECT_EQ(PackageGets(endpoint).size(), 2u);
    ::DeleteFileW(target().c_str());
  }
  {
    SCOPED_TRACE("a wrong Content-Range is not stored");
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start(L"--wrong-content-range --drop-after 400000"));
    const auto events = RunOnce(endpoint.SoftwareUrl());
    EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(ReadAll(target()), bytes);
    ::DeleteFileW(target().c_str());
  }
  {
    SCOPED_TRACE("a part file larger than 2 GiB");
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start());
    Events events;
    CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
    {
      // Sparse: 2.5 GiB of nothing, as a left-over would be.
      Utils::unique_hfile part(::CreateFileW(PartFileOf(target(), bytes).c_str(), GENERIC_WRITE, 0,
                                             nullptr, CREATE_ALWAYS, 0, nullptr));
      ASSERT_TRUE(part);
      LARGE_INTEGER size;
      size.QuadPart = 2684354560LL;
      ASSERT_TRUE(::SetFilePointerEx(part.get(), size, nullptr, FILE_BEGIN));
      ASSERT_TRUE(::SetEndOfFile(part.get()));
    }
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1));
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(FileSize(target()), 1500000);
    const auto gets = PackageGets(endpoint);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].range, "-");
    ::DeleteFileW(target().c_str());
  }
  {
    SCOPED_TRACE("a whole part whose rename failed");
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start());
    ASSERT_TRUE(::CreateDirectoryW(target().c_str(), nullptr));  // blocks the rename
    Events events;
    events.restart = nullptr;
    CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1));
    EXPECT_EQ(FileSize(PartFileOf(target(), bytes)), 1500000);
    ASSERT_TRUE(::RemoveDirectoryW(target().c_str()));
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(2));
    EXPECT_EQ(events.Codes(),
              (std::vector<int>{DL_CODE_START, DL_CODE_FAIL, DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(ReadAll(target()), bytes);
    EXPECT_EQ(PackageGets(endpoint).size(), 1u);  // the second run sent no GET
  }
}

// A resumed part file is hashed from what is on disk, once, before the new
// bytes: a whole prefix gives the package's digest, a prefix with one byte
// changed gives a mismatch (and the extra run from zero), though the bytes
// on the wire were right both times.
TEST_F(CurlDownloaderHostileTest, ResumedPartIsHashedFromWhatIsOnDisk) {
  const std::string bytes = PackageBytes(1500000, 55);
  const struct {
    const char* name;
    bool corrupt;
    std::vector<int> codes;
  } cases[] = {
      {"whole prefix", false, {DL_CODE_START, DL_CODE_SUCCESS}},
      {"one byte changed", true,
       {DL_CODE_START, DL_CODE_ERROR, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start());
    Events events;
    {
      CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
      events.restart = &downloader;
      std::string prefix = bytes.substr(0, 600000);
      if (c.corrupt) prefix[1234] = static_cast<char>(prefix[1234] ^ 0x01);
      ASSERT_TRUE(WriteTextFile(PartFileOf(target(), bytes), prefix));
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(c.corrupt ? 2 : 1));
    }
    EXPECT_EQ(events.Codes(), c.codes);
    EXPECT_EQ(ReadAll(target()), bytes);
    const auto gets = PackageGets(endpoint);
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets[0].range, "bytes=600000-");
    if (c.corrupt) {
      ASSERT_EQ(gets.size(), 2u);
      EXPECT_EQ(gets[1].range, "-");
    }
    ::DeleteFileW(target().c_str());
  }
}

// A download whose process was ended from outside (a crash, the task
// manager) goes on in the next process from what its part file holds: the
// request asks only for the rest, and progress starts where the file stands.
TEST_F(CurlDownloaderHostileTest, DownloadGoesOnAfterItsProcessWasEnded) {
  const size_t size = 6000000;
  const std::string bytes = PackageBytes(size, 59);
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 2000000"));
  const std::wstring part = PartFileOf(target(), bytes);
  std::wstring line = Quoted(ThisProgramDirectory() + L"\\download_probe.exe") + L" " +
                      Quoted(endpoint.SoftwareUrl()) + L" " + Quoted(target());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
  const Utils::unique_handle process(started.hProcess);
  const Utils::unique_handle thread(started.hThread);
  for (int i = 0; i < 600 && FileSize(part) < 2000000; ++i) ::Sleep(50);
  ASSERT_TRUE(::TerminateProcess(process.get(), 9));
  ASSERT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  const long long held = FileSize(part);
  ASSERT_GE(held, 2000000);
  ASSERT_LT(held, static_cast<long long>(size));

  Events events;
  {
    CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1));
  }
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(ReadAll(target()), bytes);
  const auto gets = PackageGets(endpoint);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].range, "-");
  EXPECT_EQ(gets[1].range, "bytes=" + std::to_string(held) + "-");
  bool first = true;
  for (const auto& e : events.All()) {
    if (e.code != DL_CODE_PROGRESS) continue;
    if (first) {
      EXPECT_GE(e.value, static_cast<double>(held) / size);
    }
    first = false;
  }
  EXPECT_FALSE(first);  // about 2 s at 2 MB/s
  EXPECT_FALSE(Exists(part));
}

// A part file left beside the target by another process: resumed when it
// is this package's and not larger than it; otherwise deleted, and the
// package fetched from zero.
TEST_F(CurlDownloaderHostileTest, LeftPartFileIsResumedOnlyWhenItIsThisPackages) {
  const std::string bytes = PackageBytes(1500000, 63);
  const std::string other = PackageBytes(1500000, 64);
  const struct {
    const char* name;
    std::wstring path;
    std::string content;
    std::string range;
  } cases[] = {
      {"this package's first bytes", PartFileOf(target(), bytes), bytes.substr(0, 700000),
       "bytes=700000-"},
      {"another package's", PartFileOf(target(), other), other.substr(0, 700000), "-"},
      {"larger than the package", PartFileOf(target(), bytes), bytes + "tail", "-"},
      {"of no known package", target() + L".part", bytes.substr(0, 700000), "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start());
    ASSERT_TRUE(WriteTextFile(c.path, c.content));
    Events events;
    {
      CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(1));
    }
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(ReadAll(target()), bytes);
    const auto gets = PackageGets(endpoint);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].range, c.range);
    EXPECT_FALSE(Exists(c.path));
    EXPECT_FALSE(Exists(PartFileOf(target(), bytes)));
    ::DeleteFileW(target().c_str());
  }
}

// Between attempts the part file stays held: another writer can neither
// change nor replace it before the next attempt resumes it.
std::wstring g_heldPath;
std::vector<DWORD> g_writerErrors;
void TryToWriteThePart(DWORD) {
  Utils::unique_hfile writer(::CreateFileW(
      g_heldPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  g_writerErrors.push_back(writer ? 0 : ::GetLastError());
  g_writerErrors.push_back(::DeleteFileW(g_heldPath.c_str()) ? 0 : ::GetLastError());
}
TEST_F(CurlDownloaderHostileTest, PartFileIsHeldAgainstOtherWritersBetweenAttempts) {
  const std::string bytes = PackageBytes(1500000, 57);
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--drop-after 400000"));
  g_heldPath = PartFileOf(target(), bytes);
  g_writerErrors.clear();
  CCurlDownloader::SetSleepForTesting(&TryToWriteThePart);
  const auto events = RunOnce(endpoint.SoftwareUrl());
  CCurlDownloader::SetSleepForTesting(&CountPause);
  EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(g_writerErrors,
            (std::vector<DWORD>{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION}));
  EXPECT_EQ(ReadAll(target()), bytes);
}

// Over 2 GiB is refused before any byte is written.
TEST_F(CurlDownloaderHostileTest, PackageOverTwoGibibytesIsRefused) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1100000, 49);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--length-over 3000000000"));
  const auto events = RunOnce(endpoint.SoftwareUrl());
  EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_EQ(events.back().value, static_cast<double>(CurlClient::kTooLarge));
  EXPECT_TRUE(PackageGets(endpoint).empty());
  EXPECT_FALSE(Exists(PartFileOf(target(), bytes)));
}

// A link planted at the part file's name (its digest is in the URL) is never
// followed: the download fails, and the file it leads to keeps every byte.
// The same for a device (/dev/full): nothing is written to it.
TEST_F(CurlDownloaderHostileTest, ALinkAtThePartFileNameIsNotFollowed) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1100000, 51);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  const std::wstring victim = dir.path() + L"\\big.db";
  const std::string precious(300000, 'u');
  ASSERT_TRUE(WriteTextFile(victim, precious));
  for (const std::string& to : {UnixPath(victim), std::string("/dev/full")}) {
    SCOPED_TRACE(to);
    Events events;
    CCurlDownloader downloader(events.Callback(), endpoint.SoftwareUrl(), target());
    ASSERT_TRUE(MakeUnixSymlink(to, PartFileOf(target(), bytes)));
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1));
    EXPECT_EQ(events.Codes().back(), DL_CODE_FAIL);
    EXPECT_FALSE(Exists(target()));
  }
  EXPECT_TRUE(ReadAll(victim) == precious) << "the linked file keeps its bytes";
}

// A rejected package does not stay at the target path.
TEST_F(CurlDownloaderHostileTest, RejectedPackageIsDeleted) {
  EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", PackageBytes(1100000, 53));
  ASSERT_TRUE(endpoint.Start(L"--wrong-digest"));
  const auto events = RunOnce(endpoint.SoftwareUrl());
  EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_RETRY}));
  EXPECT_FALSE(Exists(target()));
}

}  // namespace
