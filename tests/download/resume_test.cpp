// Every downloader resumes what a process that was ended from outside (a
// crash, the task manager) left: a download runs in a child process against
// a rate-limited endpoint and is killed mid-transfer, then a second run goes
// on from the part files. The table: the ranges the second run asks for,
// the bytes the server sends again, and where its progress starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"
#include "tests/support/run_program.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

using Endpoint = TestSupport::EndpointServer;
using TestSupport::EventRecorder;
using TestSupport::PackageBytes;
using TestSupport::PartFileOf;

constexpr DWORD kRunTimeoutMs = 90000;
constexpr long long kMiB = 1024 * 1024;

enum class Kind { kSingle, kMulti, kWinHttp };

struct Case {
  Kind kind;
  const wchar_t* name;  // download_probe's
  size_t size;
  std::vector<std::wstring> parts;  // part file kinds, one per range
};

std::unique_ptr<CDownloader> Make(Kind kind, DownloadCallback callback, const std::wstring& url,
                                  const std::wstring& target) {
  switch (kind) {
    case Kind::kSingle: return std::make_unique<CCurlDownloader>(callback, url, target);
    case Kind::kMulti: return std::make_unique<CMTCurlDownloader>(callback, url, target);
    case Kind::kWinHttp: return std::make_unique<WinHttpDownloader>(callback, url, target);
  }
  return nullptr;
}

// Every request for a package (HEAD or GET) has its answer's record.
bool AllAnswersRecorded(const Endpoint& endpoint) {
  for (int i = 0; i < 400; ++i) {
    size_t requests = 0;
    for (const auto& r : endpoint.Requests()) requests += r.target.compare(0, 7, "/files/") == 0;
    if (endpoint.Bodies().size() >= requests) return true;
    ::Sleep(25);
  }
  return false;
}

// Sizes of the files whose names begin with `target`'s.
std::vector<long long> LeftFileSizes(const std::wstring& target) {
  std::vector<long long> sizes;
  WIN32_FIND_DATAW found;
  const Utils::unique_hfind search(::FindFirstFileW((target + L"*").c_str(), &found));
  if (!search) return sizes;
  do {
    sizes.push_back((static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  } while (::FindNextFileW(search.get(), &found));
  return sizes;
}

class DownloadResumeTest : public ::testing::Test {
 protected:
  std::wstring Target() const { return work_.path() + L"\\package.exe"; }

  // Starts download_probe for `c` and kills it once `count` files beside the
  // target hold at least `least` bytes each.
  void KillMidTransfer(const Case& c, const Endpoint& endpoint, size_t count, long long least) {
    std::wstring line = TestSupport::Quoted(TestSupport::ThisProgramDirectory() +
                                            L"\\download_probe.exe") +
                        L" " + c.name + L" " + TestSupport::Quoted(endpoint.SoftwareUrl()) + L" " +
                        TestSupport::Quoted(Target());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &started));
    const Utils::unique_handle process(started.hProcess);
    const Utils::unique_handle thread(started.hThread);
    for (int i = 0; i < 1200; ++i) {
      const auto sizes = LeftFileSizes(Target());
      if (static_cast<size_t>(std::count_if(sizes.begin(), sizes.end(), [least](long long s) {
            return s >= least;
          })) >= count) {
        break;
      }
      ::Sleep(25);
    }
    ASSERT_TRUE(::TerminateProcess(process.get(), 9));
    ASSERT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &code));
    ASSERT_EQ(code, 9u) << "the child ended before it was killed";
  }

  TestSupport::TempDirectory work_;
};

// A killed download of each downloader, then a second run in this process.
// Single-stream and WinHTTP ask for the rest of the one body (WinHTTP after
// the answer has named the package: that first answer is dropped unread),
// multi-part for the rest of each range; the server sends only what is
// missing, and the first progress shows what the files held.
TEST_F(DownloadResumeTest, EveryDownloaderResumesWhatAKilledProcessLeft) {
  const Case cases[] = {
      {Kind::kSingle, L"single", 8000000, {L".part"}},
      {Kind::kMulti, L"multi", 21000000, {L"_0.part", L"_10500000.part"}},
      {Kind::kWinHttp, L"winhttp", 8000000, {L".part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utils::ToNarrow(c.name, CP_UTF8));
    const std::string bytes = PackageBytes(c.size, 91);
    Endpoint endpoint;
    endpoint.AddPackage(L"pkg.exe", bytes);
    // Each body at 4 MB/s: the kill comes mid-transfer, and the answer
    // WinHTTP drops carries little.
    ASSERT_TRUE(endpoint.Start(L"--rate 4000000"));
    // The part files are written a mebibyte at a time.
    KillMidTransfer(c, endpoint, c.parts.size(), 2 * kMiB);
    if (HasFatalFailure()) return;

    // The ranges, where each starts, and what each part file held.
    const long long share = static_cast<long long>(c.size / c.parts.size());
    std::vector<long long> held;
    std::vector<std::string> expected;
    long long heldTotal = 0;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const long long size = TestSupport::FileSize(PartFileOf(Target(), bytes, c.parts[i]));
      ASSERT_GT(size, 0) << "part file " << i;
      const long long base = share * static_cast<long long>(i);
      const long long last = i + 1 == c.parts.size() ? static_cast<long long>(c.size) - 1
                                                      : base + share - 1;
      ASSERT_LT(base + size, last + 1) << "part " << i << " already whole";
      held.push_back(size);
      heldTotal += size;
      expected.push_back("bytes=" + std::to_string(base + size) + "-" +
                         (c.kind == Kind::kMulti ? std::to_string(last) : ""));
    }
    // The killed child's answers are recorded once the server has seen
    // their connections go.
    ASSERT_TRUE(AllAnswersRecorded(endpoint));
    const size_t getsBefore = TestSupport::PackageGets(endpoint).size();
    const size_t bodiesBefore = endpoint.Bodies().size();

    EventRecorder events;
    {
      std::unique_ptr<CDownloader> downloader =
          Make(c.kind, events.Callback(), endpoint.SoftwareUrl(), Target());
      downloader->Start();
      ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    ASSERT_FALSE(events.Events().empty());
    EXPECT_EQ(events.Events().back().code, DL_CODE_SUCCESS);
    EXPECT_TRUE(TestSupport::ReadAll(Target()) == bytes);

    const auto allGets = TestSupport::PackageGets(endpoint);
    std::vector<std::string> ranges;
    for (size_t i = getsBefore; i < allGets.size(); ++i) ranges.push_back(allGets[i].range);
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::string> wanted = expected;
    if (c.kind == Kind::kWinHttp) wanted.push_back("-");  // the answer that named the package
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(ranges, wanted);

    ASSERT_TRUE(AllAnswersRecorded(endpoint));
    const auto bodies = endpoint.Bodies();
    long long sentAgain = 0;
    for (size_t i = bodiesBefore; i < bodies.size(); ++i) sentAgain += bodies[i].sent;
    const long long missing = static_cast<long long>(c.size) - heldTotal;
    if (c.kind == Kind::kWinHttp) {
      // The dropped answer: what went out before its connection closed.
      EXPECT_GE(sentAgain, missing);
      EXPECT_LE(sentAgain, missing + kMiB);
    } else {
      EXPECT_EQ(sentAgain, missing);
    }

    double first = -1.0;
    for (const auto& e : events.Events()) {
      if (e.code == DL_CODE_PROGRESS) {
        first = e.value;
        break;
      }
    }
    // WinHTTP reports whole percents.
    EXPECT_GE(first, static_cast<double>(heldTotal) / static_cast<double>(c.size) - 0.01);
    EXPECT_LT(first, 1.0);
    std::printf("%ls: held %lld of %zu, asked %s, sent again %lld, first progress %.3f\n", c.name,
                heldTotal, c.size, ranges.empty() ? "" : ranges.back().c_str(), sentAgain, first);
    for (const std::wstring& kind : c.parts) {
      EXPECT_FALSE(TestSupport::Exists(PartFileOf(Target(), bytes, kind)));
    }
    ::DeleteFileW(Target().c_str());
  }
}

// A part file left beside the target by another process: resumed when it is
// this package's and no larger than its range; another package's, or one of
// no known package, is deleted unread, and one larger than its range is
// emptied; the package then comes from zero. Each downloader's own names
// (single-stream: the same rules, in curl_downloader_test.cpp).
TEST_F(DownloadResumeTest, LeftPartFilesAreResumedOnlyWhenTheyAreThisPackages) {
  const std::string bytes = PackageBytes(1500000, 63);
  const std::string other = PackageBytes(1500000, 64);
  struct Left {
    const char* name;
    const std::string* of;  // the package named, null: none
    std::string content;
    bool resumed;
  };
  const Left lefts[] = {
      {"this package's first bytes", &bytes, bytes.substr(0, 700000), true},
      {"another package's", &other, other.substr(0, 700000), false},
      {"larger than its range", &bytes, bytes + "tail", false},
      {"of no known package", nullptr, bytes.substr(0, 700000), false},
  };
  const struct {
    Kind kind;
    const char* name;
    const wchar_t* partKind;
    std::string resumedRange;  // the range asked for when resumed
    std::string fromZero;      // and otherwise
  } downloaders[] = {
      {Kind::kMulti, "multi-part", L"_0.part", "bytes=700000-1499999", "bytes=0-1499999"},
      {Kind::kWinHttp, "WinHTTP", L".part", "bytes=700000-", "-"},
  };
  for (const auto& d : downloaders) {
    for (const Left& left : lefts) {
      SCOPED_TRACE(std::string(d.name) + ", " + left.name);
      Endpoint endpoint;
      endpoint.AddPackage(L"pkg.exe", bytes);
      ASSERT_TRUE(endpoint.Start());
      const std::wstring path = left.of != nullptr ? PartFileOf(Target(), *left.of, d.partKind)
                                                   : Target() + d.partKind;
      ASSERT_TRUE(TestSupport::WriteTextFile(path, left.content));
      EventRecorder events;
      {
        std::unique_ptr<CDownloader> downloader =
            Make(d.kind, events.Callback(), endpoint.SoftwareUrl(), Target());
        downloader->Start();
        ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
      }
      EXPECT_EQ(events.Events().back().code, DL_CODE_SUCCESS);
      EXPECT_TRUE(TestSupport::ReadAll(Target()) == bytes);
      std::vector<std::string> ranges;
      for (const auto& get : TestSupport::PackageGets(endpoint)) ranges.push_back(get.range);
      std::vector<std::string> wanted;
      // WinHTTP learns the package from the answer, then asks for the rest.
      if (d.kind == Kind::kWinHttp && left.resumed) wanted.push_back("-");
      wanted.push_back(left.resumed ? d.resumedRange : d.fromZero);
      EXPECT_EQ(ranges, wanted);
      EXPECT_FALSE(TestSupport::Exists(path));
      EXPECT_FALSE(TestSupport::Exists(PartFileOf(Target(), bytes, d.partKind)));
      ::DeleteFileW(Target().c_str());
    }
  }
}

}  // namespace
