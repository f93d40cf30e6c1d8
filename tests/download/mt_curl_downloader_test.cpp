// CMTCurlDownloader against the endpoint on loopback: how it splits, what
// ranges it asks for across failures and runs, and what it refuses.
#include "download/mt_curl_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/md5.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"
#include "tests/support/run_program.h"
#include "tests/support/debug_capture.h"
#include "utils/unique_handle.h"
#include "utils/text.h"

namespace {

using Endpoint = TestSupport::EndpointServer;
using TestSupport::DigestOf;
using TestSupport::EventRecorder;
using TestSupport::FileExists;
using TestSupport::PackageBytes;
using TestSupport::PartFileOf;
using TestSupport::ReadFileBytes;

constexpr DWORD kRunTimeoutMs = 90000;
constexpr long long kMiB = 1024 * 1024;

std::wstring FilesUrl(const Endpoint& endpoint, const std::string& bytes,
                      const std::string& name, const std::string& suffix = "") {
  return Utils::ToWide(endpoint.BaseUrl() + "/files/" + DigestOf(bytes) + "/" + name + suffix,
                       CP_UTF8);
}

// Range headers of the GET requests for one package, in the order sent.
std::vector<std::string> GetRanges(const Endpoint& endpoint, const std::string& name) {
  std::vector<std::string> ranges;
  for (const auto& request : endpoint.Requests()) {
    if (request.method == "GET" && request.target.find("/" + name) != std::string::npos) {
      ranges.push_back(request.range);
    }
  }
  return ranges;
}

std::string Range(long long first, long long last) {
  return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

// "bytes=<from>-<to>"; false when the range is not of that form.
bool ParseRange(const std::string& range, long long* from, long long* to) {
  return std::sscanf(range.c_str(), "bytes=%lld-%lld", from, to) == 2;
}

// The ranges asked for, as a run may ask them: first each of `initial` once
// (in any order), then only splits: a request that ends where an earlier
// one ended and starts inside it (a connection that ended its own range
// took over the end of the rest).
void ExpectSplitsOf(const std::vector<std::string>& asked, std::vector<std::string> initial) {
  ASSERT_GE(asked.size(), initial.size());
  std::vector<std::string> first(asked.begin(), asked.begin() + initial.size());
  std::sort(first.begin(), first.end());
  std::sort(initial.begin(), initial.end());
  EXPECT_EQ(first, initial);
  for (size_t i = initial.size(); i < asked.size(); ++i) {
    long long from = 0, to = 0;
    ASSERT_TRUE(ParseRange(asked[i], &from, &to)) << asked[i];
    bool split = false;
    for (size_t j = 0; j < i && !split; ++j) {
      long long earlierFrom = 0, earlierTo = 0;
      split = ParseRange(asked[j], &earlierFrom, &earlierTo) && earlierTo == to && earlierFrom < from;
    }
    EXPECT_TRUE(split) << asked[i] << " is no split of an earlier range";
  }
}

// The range part files beside `target`, of any package.
std::vector<std::wstring> PartFilesBeside(const std::wstring& target) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  const Utils::unique_hfind search(::FindFirstFileW((target + L"*_*.part").c_str(), &found));
  if (!search) return files;
  const std::wstring folder = target.substr(0, target.find_last_of(L'\\') + 1);
  do {
    files.push_back(folder + found.cFileName);
  } while (::FindNextFileW(search.get(), &found));
  return files;
}

// 1002 values rise by at least one percentage point each and stay within 0..1.
void ExpectProgressRises(const std::vector<double>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_GT(values[i], 0.0);
    EXPECT_LE(values[i], 1.0);
    if (i > 0) {
      EXPECT_GE(values[i] - values[i - 1], 0.01 - 1e-9) << "at " << i;
    }
  }
}

class MtCurlDownloaderTest : public ::testing::Test {
 protected:
  std::wstring Target(const std::wstring& name = L"package.exe") {
    return work_.path() + L"\\" + name;
  }
  // The part file of the range from `offset`.
  static std::wstring Part(const std::wstring& target, const std::string& bytes,
                           long long offset) {
    return PartFileOf(target, bytes, L"_" + std::to_wstring(offset) + L".part");
  }
  TestSupport::TempDirectory work_;
};

TEST_F(MtCurlDownloaderTest, SplitsAtTwentyMebibytesAndMergesThePartsInOrder) {
  struct Case {
    int size;
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases = {
      {20971519, {Range(0, 20971518)}},
      {20971520, {Range(0, 10485759), Range(10485760, 20971519)}},
      {20971521, {Range(0, 10485759), Range(10485760, 20971520)}},
  };
  Endpoint endpoint;
  for (size_t i = 0; i < cases.size(); ++i) {
    endpoint.AddPackage(L"p" + std::to_wstring(i) + L".exe",
                        PackageBytes(cases[i].size, static_cast<unsigned>(i + 3)));
  }
  // Slow enough for both part threads to evaluate progress while they run.
  ASSERT_TRUE(endpoint.Start(L"--rate 8000000"));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].size);
    const std::string name = "p" + std::to_string(i) + ".exe";
    const std::string bytes = PackageBytes(cases[i].size, static_cast<unsigned>(i + 3));
    const std::wstring target = Target(Utils::ToWide(name, CP_UTF8));
    EventRecorder events;
    {
      CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, name), target);
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    ExpectSplitsOf(GetRanges(endpoint, name), cases[i].ranges);
    EXPECT_TRUE(ReadFileBytes(target) == bytes);
    EXPECT_TRUE(PartFilesBeside(target).empty());
    EXPECT_FALSE(events.Progress().empty());
    ExpectProgressRises(events.Progress());
  }
}

// The second part starts as soon as the first one's request is out (or
// 100 ms later, which a loaded machine can reach first), with no fixed pause:
// every run asks for each range exactly once, and then only for splits.
TEST_F(MtCurlDownloaderTest, EachRunRequestsEachRangeOnce) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 5);
  Endpoint endpoint;
  endpoint.AddPackage(L"order.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  size_t asked = 0;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const std::wstring target = Target(L"order" + std::to_wstring(run) + L".exe");
    EventRecorder events;
    {
      CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "order.exe"),
                                   target);
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_TRUE(ReadFileBytes(target) == bytes);
    std::vector<std::string> ranges = GetRanges(endpoint, "order.exe");
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<long>(asked));
    asked += ranges.size();
    ExpectSplitsOf(ranges, {Range(0, 10485759), Range(10485760, size - 1)});
  }
}

// Part 1's connection waits for a progress report of 30 % (part 0 is a
// second into its range of 1.3 s by then), so part 0's connection ends its
// range with most of part 1 missing: it takes over the end of that,
// over the connection it already has, and part 1 stops where that half
// begins, in the middle of its answer (or asks only for its own half when
// its request went out after the split). The package is whole.
TEST_F(MtCurlDownloaderTest, ConnectionThatEndsFirstTakesOverHalfOfTheOthersRest) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 8);
  Endpoint endpoint;
  endpoint.AddPackage(L"half.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 8000000"));
  const std::wstring target = Target();
  TestSupport::DebugCapture capture;
  EventRecorder events;
  {
    CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "half.exe"),
                                 target);
    const auto part0MostlyIn = [&] {
      const std::vector<double> progress = events.Progress();
      return !progress.empty() && progress.back() >= 0.3;
    };
    downloader.SetPartStartForTesting([&](int index) {
      for (int i = 0; index == 1 && i < 3000 && !part0MostlyIn(); ++i) ::Sleep(10);
    });
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
  EXPECT_TRUE(PartFilesBeside(target).empty());
  ExpectProgressRises(events.Progress());
  // Part 1's first request may go out before the split or after it.
  // Later requests split what is left again (each half 1 MiB at least).
  const std::vector<std::string> asked = GetRanges(endpoint, "half.exe");
  ASSERT_GE(asked.size(), 3u);
  std::vector<std::string> ranges(asked.begin(), asked.begin() + 3);
  ExpectSplitsOf(asked, ranges);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges[0], Range(0, 10485759));
  long long from = 0, to = 0, part1To = 0;
  ASSERT_TRUE(ParseRange(ranges[2], &from, &to)) << ranges[2];
  // The end of what part 1 missed when part 0 ended, by the two rates:
  // each side 1 MiB at least.
  EXPECT_GE(from, 10485760 + kMiB);
  EXPECT_LE(from, size - kMiB);
  EXPECT_EQ(to, size - 1);
  ASSERT_EQ(std::sscanf(ranges[1].c_str(), "bytes=10485760-%lld", &part1To), 1) << ranges[1];
  EXPECT_TRUE(part1To == size - 1 || part1To == from - 1) << ranges[1];
  int takeOvers = 0;
  for (const auto& record : capture.Records()) {
    takeOvers += record.text.find(L"taken over from the range at 10485760") != std::wstring::npos;
  }
  EXPECT_GE(takeOvers, 1);
}

// A run that died after a split left three part files: each is resumed from
// its own offset (its range ends where the next file's begins), and only the
// missing bytes are asked for.
TEST_F(MtCurlDownloaderTest, PartFilesOfASplitRunAreResumedEachFromItsOffset) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 10);
  Endpoint endpoint;
  endpoint.AddPackage(L"split.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  const std::wstring target = Target();
  struct Left {
    long long first;
    long long held;
  };
  const Left left[] = {{0, kMiB}, {10485760, 3 * kMiB}, {16777216, kMiB / 2}};
  for (const Left& l : left) {
    ASSERT_TRUE(TestSupport::WriteTextFile(
        Part(target, bytes, l.first),
        bytes.substr(static_cast<size_t>(l.first), static_cast<size_t>(l.held))));
  }
  EventRecorder events;
  {
    CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "split.exe"),
                                 target);
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
  EXPECT_TRUE(PartFilesBeside(target).empty());
  // Two connections: the third range goes to the first that ends.
  const std::vector<std::string> ranges = GetRanges(endpoint, "split.exe");
  ASSERT_GE(ranges.size(), 3u);
  ExpectSplitsOf(std::vector<std::string>(ranges.begin(), ranges.begin() + 2),
                 {Range(kMiB, 10485759), Range(13631488, 16777215)});
  std::vector<std::string> rest(ranges.begin() + 2, ranges.end());
  EXPECT_NE(std::find(rest.begin(), rest.end(), Range(16777216 + kMiB / 2, size - 1)), rest.end());
  // No held byte is asked for again.
  for (const std::string& range : ranges) {
    long long from = 0, to = 0;
    ASSERT_TRUE(ParseRange(range, &from, &to)) << range;
    for (const Left& l : left) EXPECT_FALSE(from < l.first + l.held && to >= l.first) << range;
  }
  // Progress starts from what the files held.
  ASSERT_FALSE(events.Progress().empty());
  EXPECT_GE(events.Progress().front(), (4.5 * kMiB) / size - 1e-9);
}

// A part whose request cannot go out (held here before its first request)
// holds up the next one for 100 ms at most, not for its whole budget.
TEST_F(MtCurlDownloaderTest, NextPartStartsWithin100MsWhenThePreviousOneCannotSend) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 6);
  Endpoint endpoint;
  endpoint.AddPackage(L"held.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  std::mutex mutex;
  std::condition_variable changed;
  bool secondStarted = false;
  bool startedWhileFirstHeld = false;
  EventRecorder events;
  const std::wstring target = Target();
  {
    CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "held.exe"),
                                 target);
    downloader.SetPartStartForTesting([&](int index) {
      std::unique_lock<std::mutex> lock(mutex);
      if (index == 0) {
        startedWhileFirstHeld =
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return secondStarted; });
      } else {
        secondStarted = true;
        changed.notify_all();
      }
    });
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  EXPECT_TRUE(startedWhileFirstHeld);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
}

TEST_F(MtCurlDownloaderTest, RefusesAPackageBelow256BytesOrWithoutLengthBeforeAnyTransfer) {
  struct Case {
    int size;
    const wchar_t* options;
    int final;
  };
  const Case cases[] = {
      {255, L"", DL_CODE_FAIL},
      {256, L"", DL_CODE_SUCCESS},
      {4096, L"--no-length", DL_CODE_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << Utils::ToNarrow(c.options, CP_UTF8));
    Endpoint endpoint;
    const std::string bytes = PackageBytes(c.size);
    endpoint.AddPackage(L"small.exe", bytes);
    ASSERT_TRUE(endpoint.Start(c.options));
    EventRecorder events;
    const std::wstring target = Target();
    {
      CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "small.exe"),
                                   target);
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, c.final}));
    if (c.final == DL_CODE_FAIL) {
      EXPECT_EQ(events.Events().back().value, 0.0);
      EXPECT_TRUE(GetRanges(endpoint, "small.exe").empty());
      EXPECT_FALSE(FileExists(target));
    }
    EXPECT_TRUE(PartFilesBeside(target).empty());
  }
}

// Every response breaks off after 100000 bytes. The first run spends the
// part's budget (13 attempts, each asking only for what is still missing),
// asks for the extra run, and that run, started from inside the callback,
// goes on from the part file instead of from zero.
TEST_F(MtCurlDownloaderTest, PartialTransfersResumeWithinARunAndInTheExtraRun) {
  const int size = 2000000;
  const int step = 100000;
  const std::string bytes = PackageBytes(size, 7);
  Endpoint endpoint;
  endpoint.AddPackage(L"drop.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--drop-after 100000 --drop-always"));
  const std::wstring target = Target();
  std::unique_ptr<CMTCurlDownloader> downloader;
  EventRecorder events;
  downloader = std::make_unique<CMTCurlDownloader>(
      events.Callback([&](int code) {
        if (code == DL_CODE_RETRY) downloader->Start();
      }),
      FilesUrl(endpoint, bytes, "drop.exe"), target);
  downloader->Start();
  ASSERT_TRUE(events.WaitFinals(2, kRunTimeoutMs));
  downloader.reset();

  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START,
                                              DL_CODE_SUCCESS}));
  for (const auto& e : events.Events()) {
    if (e.code == DL_CODE_RETRY) {
      EXPECT_EQ(e.value, 18.0);
    }
  }
  std::vector<std::string> expected;
  for (int start = 0; start < size; start += step) expected.push_back(Range(start, size - 1));
  EXPECT_EQ(GetRanges(endpoint, "drop.exe"), expected);
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
  EXPECT_TRUE(PartFilesBeside(target).empty());
  EXPECT_FALSE(events.Progress().empty());
}

// Part 1's file cannot be opened in the first run (a folder holds its name),
// so that run fails after part 0 has made progress. The extra run finds part
// 0 whole in its file, starts no transfer for it, and fetches part 1 only.
TEST_F(MtCurlDownloaderTest, ExtraRunFetchesOnlyTheMissingPart) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 9);
  Endpoint endpoint;
  endpoint.AddPackage(L"two.exe", bytes);
  // Slow enough for part 0 to report progress before the run ends.
  ASSERT_TRUE(endpoint.Start(L"--rate 6000000"));
  const std::wstring target = Target();
  std::unique_ptr<CMTCurlDownloader> downloader;
  EventRecorder events;
  downloader = std::make_unique<CMTCurlDownloader>(
      events.Callback([&](int code) {
        if (code != DL_CODE_RETRY) return;
        ::RemoveDirectoryW(Part(target, bytes, 10485760).c_str());
        downloader->Start();
      }),
      FilesUrl(endpoint, bytes, "two.exe"), target);
  ASSERT_TRUE(::CreateDirectoryW(Part(target, bytes, 10485760).c_str(), nullptr));
  downloader->Start();
  ASSERT_TRUE(events.WaitFinals(2, kRunTimeoutMs));
  downloader.reset();

  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START,
                                              DL_CODE_SUCCESS}));
  for (const auto& e : events.Events()) {
    if (e.code == DL_CODE_RETRY) {
      EXPECT_EQ(e.value, -2.0);
    }
  }
  EXPECT_EQ(GetRanges(endpoint, "two.exe"),
            (std::vector<std::string>{Range(0, 10485759), Range(10485760, 20971519)}));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
  EXPECT_TRUE(PartFilesBeside(target).empty());
  ExpectProgressRises(events.Progress());
}

// The endpoint stops sending after 200000 bytes but keeps the connection
// open; the low-speed limit ends that attempt, and the next one asks for the
// rest.
TEST_F(MtCurlDownloaderTest, StalledPartIsEndedByTheLowSpeedLimitAndResumed) {
  const int size = 300000;
  const std::string bytes = PackageBytes(size, 11);
  Endpoint endpoint;
  endpoint.AddPackage(L"stall.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--stall-after 200000"));
  TestSupport::DebugCapture capture;
  EventRecorder events;
  const std::wstring target = Target();
  const DWORD started = ::GetTickCount();
  {
    CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "stall.exe"),
                                 target);
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  const DWORD elapsed = ::GetTickCount() - started;
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(GetRanges(endpoint, "stall.exe"),
            (std::vector<std::string>{Range(0, size - 1), Range(200000, size - 1)}));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
  EXPECT_GE(elapsed, 4000u);  // the stall was waited out, not cut short by the server
  int timeouts = 0;
  for (const auto& record : capture.Records()) {
    if (record.text.find(L"CurlDownLoader Code=28") != std::wstring::npos) ++timeouts;
  }
  EXPECT_EQ(timeouts, 1);
}

// A wrong digest uses the one extra run; the run started from inside the
// 1005 callback finds the same mismatch and gives up.
TEST_F(MtCurlDownloaderTest, DigestMismatchAsksForOneExtraRunThenFails) {
  const std::string bytes = PackageBytes(5000, 13);
  Endpoint endpoint;
  endpoint.AddPackage(L"bad.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--wrong-digest"));
  const std::wstring target = Target();
  std::unique_ptr<CMTCurlDownloader> downloader;
  EventRecorder events;
  downloader = std::make_unique<CMTCurlDownloader>(
      events.Callback([&](int code) {
        if (code == DL_CODE_RETRY) downloader->Start();
      }),
      endpoint.SoftwareUrl(), target);
  downloader->Start();
  ASSERT_TRUE(events.WaitFinals(2, kRunTimeoutMs));
  downloader.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_RETRY,
                                              DL_CODE_START, DL_CODE_ERROR, DL_CODE_FAIL}));
  for (const auto& e : events.Events()) {
    if (e.code == DL_CODE_ERROR) {
      EXPECT_EQ(e.text, L"mtcurl文件md5校验失败");
    }
  }
  EXPECT_FALSE(FileExists(target));
  // The effective URL and size were probed once, not once per run.
  int probes = 0;
  for (const auto& request : endpoint.Requests()) probes += request.method == "HEAD";
  EXPECT_EQ(probes, 2);  // the redirect and its target
}

// A URL without a digest segment (the query's slash moves it) leaves only
// the signature, which an unsigned package does not have.
TEST_F(MtCurlDownloaderTest, UnsignedPackageWithoutDigestIsDeleted) {
  const std::string bytes = PackageBytes(5000, 15);
  Endpoint endpoint;
  endpoint.AddPackage(L"nodigest.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  EventRecorder events;
  const std::wstring target = Target();
  {
    CMTCurlDownloader downloader(events.Callback(),
                                 FilesUrl(endpoint, bytes, "nodigest.exe", "?from=a/b"), target);
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, DL_CODE_FAIL}));
  // Progress events may come between them under load: look for the notice.
  const std::vector<TestSupport::DownloadEvent> all = events.Events();
  const auto notice = std::find_if(all.begin(), all.end(),
                                   [](const TestSupport::DownloadEvent& e) { return e.code == DL_CODE_ERROR; });
  ASSERT_NE(notice, all.end());
  EXPECT_EQ(notice->text, L"mtcurl获取url-md5失败");
  EXPECT_FALSE(FileExists(target));
}

// The part files are held from the set-up to the verdict: another writer
// can neither change nor replace them between the parts' end and the merge
// (which hashes them as it goes), so the package that passes is the one
// that was sent.
TEST_F(MtCurlDownloaderTest, PartFilesAreHeldAgainstOtherWritersUntilTheVerdict) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 17);
  Endpoint endpoint;
  endpoint.AddPackage(L"held.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  const std::wstring target = Target(L"held.exe");
  EventRecorder events;
  std::vector<DWORD> writeErrors;
  std::vector<BOOL> deleted;
  {
    CMTCurlDownloader downloader(events.Callback(), FilesUrl(endpoint, bytes, "held.exe"),
                                 target);
    downloader.SetBeforeMergeForTesting([&] {
      for (const std::wstring& part : PartFilesBeside(target)) {
        // Sharing everything, as a writer that means no harm would.
        Utils::unique_hfile writer(::CreateFileW(
            part.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
            FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        writeErrors.push_back(writer ? 0 : ::GetLastError());
        deleted.push_back(::DeleteFileW(part.c_str()));
      }
    });
    downloader.Start();
    ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  // Two ranges, or more where a connection took over the rest of another.
  EXPECT_GE(writeErrors.size(), 2u);
  EXPECT_EQ(writeErrors, std::vector<DWORD>(writeErrors.size(), ERROR_SHARING_VIOLATION));
  EXPECT_EQ(deleted, std::vector<BOOL>(writeErrors.size(), FALSE));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
}

// Destroying the downloader in the middle of a two-part transfer ends its
// detached threads and returns; nothing is reported afterwards.
TEST_F(MtCurlDownloaderTest, DestructionDuringTransferStopsEveryThread) {
  const std::string bytes = PackageBytes(20971520, 19);
  Endpoint endpoint;
  endpoint.AddPackage(L"slow.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 2000000"));
  EventRecorder events;
  auto downloader = std::make_unique<CMTCurlDownloader>(
      events.Callback(), FilesUrl(endpoint, bytes, "slow.exe"), Target());
  downloader->Start();
  ::Sleep(1500);
  const DWORD started = ::GetTickCount();
  downloader.reset();
  EXPECT_LT(::GetTickCount() - started, 10000u);
  const size_t count = events.Events().size();
  ::Sleep(1000);
  EXPECT_EQ(events.Events().size(), count);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
}

}  // namespace

// Hostile servers.
namespace {

class MtCurlDownloaderHostileTest : public MtCurlDownloaderTest {
 protected:
  // One run to its final event (no extra run started); the events.
  std::vector<TestSupport::DownloadEvent> RunOnce(const std::wstring& url,
                                                  const std::wstring& target) {
    EventRecorder events;
    {
      CMTCurlDownloader downloader(events.Callback(), url, target);
      downloader.Start();
      EXPECT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    return events.Events();
  }
  static std::vector<int> CodesOf(const std::vector<TestSupport::DownloadEvent>& events) {
    std::vector<int> codes;
    for (const auto& e : events) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }
};

// A redirect loop, and a server that accepts and never answers, end the
// probe within its bounds.
TEST_F(MtCurlDownloaderHostileTest, ProbeEndsAgainstLoopsAndSilence) {
  for (const wchar_t* fault : {L"--redirect-loop", L"--never-answer"}) {
    SCOPED_TRACE(Utils::ToNarrow(fault, CP_UTF8));
    Endpoint endpoint;
    endpoint.AddPackage(L"p.exe", PackageBytes(5000, 63));
    ASSERT_TRUE(endpoint.Start(fault));
    const DWORD started = ::GetTickCount();
    EXPECT_EQ(CodesOf(RunOnce(endpoint.SoftwareUrl(), Target())),
              (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_LT(::GetTickCount() - started, 30000u);  // a hang guard, not a timing
    EXPECT_LE(endpoint.Requests().size(), 11u);
  }
}

// Destroying the downloader while its probe waits for an answer that never
// comes returns at once.
TEST_F(MtCurlDownloaderHostileTest, DestructionEndsAProbeThatGetsNoAnswer) {
  Endpoint endpoint;
  endpoint.AddPackage(L"p.exe", PackageBytes(5000, 65));
  ASSERT_TRUE(endpoint.Start(L"--never-answer"));
  EventRecorder events;
  auto downloader = std::make_unique<CMTCurlDownloader>(events.Callback(),
                                                        endpoint.SoftwareUrl(), Target());
  downloader->Start();
  ::Sleep(1500);
  const DWORD started = ::GetTickCount();
  downloader.reset();
  EXPECT_LT(::GetTickCount() - started, 3000u);  // a hang guard, not a timing
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
}

// Parts must be the ranges asked for. A server that ignores ranges, or
// answers with another range, gets one whole-body download (a GET without a
// range) in the same run: nothing of a wrong answer is stored, and the
// server sends the package about once, not once per attempt. (Paced, so a
// refused answer has sent little before the client lets it go.)
TEST_F(MtCurlDownloaderHostileTest, WrongRangeAnswersGetOneWholeBodyDownload) {
  const int size = 20971520;
  const std::string bytes = PackageBytes(size, 67);
  for (const wchar_t* fault : {L"--ignore-range", L"--wrong-content-range"}) {
    SCOPED_TRACE(Utils::ToNarrow(fault, CP_UTF8));
    Endpoint endpoint;
    endpoint.AddPackage(L"two.exe", bytes);
    ASSERT_TRUE(endpoint.Start(std::wstring(fault) + L" --rate 40000000"));
    const std::wstring target = Target(L"whole.exe");
    EXPECT_EQ(CodesOf(RunOnce(FilesUrl(endpoint, bytes, "two.exe"), target)),
              (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_TRUE(ReadFileBytes(target) == bytes);
    // The two ranges, then one request for the whole package.
    EXPECT_EQ(GetRanges(endpoint, "two.exe"),
              (std::vector<std::string>{Range(0, 10485759), Range(10485760, size - 1), "-"}));
    long long sent = 0;
    for (const auto& body : endpoint.Bodies()) sent += body.sent;
    EXPECT_GE(sent, size);
    EXPECT_LT(sent, size + size / 2);
    EXPECT_TRUE(PartFilesBeside(target).empty());
    ::DeleteFileW(target.c_str());
  }
}

// After a failed run, destroying the downloader leaves no part file.
TEST_F(MtCurlDownloaderHostileTest, DestructionRemovesPartFiles) {
  const std::string bytes = PackageBytes(2000000, 71);
  Endpoint endpoint;
  endpoint.AddPackage(L"drop.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--drop-after 100000 --drop-always"));
  const std::wstring target = Target();
  const auto events = RunOnce(FilesUrl(endpoint, bytes, "drop.exe"), target);
  EXPECT_EQ(CodesOf(events), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY}));
  EXPECT_TRUE(PartFilesBeside(target).empty());
}

}  // namespace
