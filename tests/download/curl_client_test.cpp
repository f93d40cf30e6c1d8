// One attempt of CurlClient at a time against the endpoint: what it asks
// for, what it stores, and what it refuses.
#include "download/curl_client.h"

#include <gtest/gtest.h>

#include <vector>

#include "download/md5.h"
#include "endpoint/gzip_stored.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

void IgnoreProgress(CCurlDownloader*, double, double) {}

struct ClientRun {
  int result;
  std::wstring target;
};

// A client whose progress goes nowhere: these tests look at files and at
// the endpoint's record.
class Client {
 public:
  Client(const std::wstring& url, const std::wstring& target) : client_(url, target, nullptr) {
    client_.progressSink = &IgnoreProgress;
  }
  CurlClient& operator*() { return client_; }
  CurlClient* operator->() { return &client_; }
  // One attempt; a finished package is let go, as its downloader does after
  // the verdict, so the test can read it.
  int Start() {
    const int result = client_.Start();
    if (result == 0) client_.ReleasePackage();
    return result;
  }

 private:
  CurlClient client_;
};

TEST(CurlClient, RefusesPackagesBelowOneMebibyteOrWithoutLength) {
  const struct {
    size_t size;
    const wchar_t* options;
    int result;
  } cases[] = {
      {1048576, L"", 0},
      {1048575, L"", CurlClient::kSizeRefused},
      {2 * 1048576, L"--no-length", CurlClient::kSizeRefused},
      {2 * 1048576, L"--status 404", CurlClient::kSizeRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + Utils::ToNarrow(c.options, CP_UTF8));
    EndpointServer endpoint;
    const std::string bytes = PackageBytes(c.size);
    endpoint.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(endpoint.Start(c.options));
    TempDirectory dir;
    const std::wstring target = dir.path() + L"\\pkg.exe";
    Client client(endpoint.SoftwareUrl(L"download_silent"), target);
    EXPECT_EQ(client.Start(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(ReadAll(target), bytes);
      EXPECT_FALSE(Exists(PartFileOf(target, bytes)));
      EXPECT_EQ(client->realUrl, endpoint.BaseUrl() + "/files/" + GetFileMd5(target) + "/pkg.exe");
    } else {
      EXPECT_FALSE(Exists(target));
      EXPECT_FALSE(Exists(PartFileOf(target, bytes)));  // refused before any transfer
      EXPECT_FALSE(Exists(target + L".part"));
      EXPECT_TRUE(PackageGets(endpoint).empty());
    }
  }
}

// The first probe's 404 makes its length unknown; the second probe (which
// reads the length without looking at the status) then lets the transfer go.
TEST(CurlClient, FirstProbeRejectedFallsBackToSecondProbe) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1500000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--status 404 --status-count 1"));
  TempDirectory dir;
  Client client(endpoint.SoftwareUrl(), dir.path() + L"\\pkg.exe");
  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(client->fileLength, 1500000.0);
  EXPECT_EQ(ReadAll(dir.path() + L"\\pkg.exe"), bytes);
  int heads = 0;
  for (const auto& r : endpoint.Requests()) heads += r.method == "HEAD";
  EXPECT_EQ(heads, 5);  // probe 1: redirect + 404; probe 2: redirect + file, then length
  EXPECT_EQ(PackageGets(endpoint).size(), 1u);
}

// A probe told "not now" ends the attempt: the other probes would be told
// the same, and the retry policy waits as the server asked.
TEST(CurlClient, ProbeBusyStatusEndsTheAttempt) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1500000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--status 503 --status-count 1 --retry-after 4"));
  TempDirectory dir;
  Client client(endpoint.SoftwareUrl(), dir.path() + L"\\pkg.exe");
  EXPECT_EQ(client.Start(), CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(client->LastAnswer().status, 503);
  EXPECT_EQ(client->LastAnswer().retryAfterMs, 4000);
  int heads = 0;
  for (const auto& r : endpoint.Requests()) heads += r.method == "HEAD";
  EXPECT_EQ(heads, 2);  // the redirect and the 503
  EXPECT_TRUE(PackageGets(endpoint).empty());
  // The next attempt finds the server well again.
  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(ReadAll(dir.path() + L"\\pkg.exe"), bytes);
}

// After a dropped connection the part file stays, and the next attempt asks
// only for the bytes it lacks.
TEST(CurlClient, DroppedTransferResumesWithARange) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1300000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--drop-after 300000"));
  TempDirectory dir;
  const std::wstring target = dir.path() + L"\\pkg.exe";
  Client client(endpoint.SoftwareUrl(), target);

  EXPECT_EQ(client.Start(), 18);  // CURLE_PARTIAL_FILE
  EXPECT_EQ(FileSize(PartFileOf(target, bytes)), 300000);
  EXPECT_FALSE(Exists(target));

  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(client->resumeFrom, 300000);
  EXPECT_EQ(ReadAll(target), bytes);
  const auto gets = PackageGets(endpoint);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].range, "-");
  EXPECT_EQ(gets[1].range, "bytes=300000-");
  // No byte was fetched twice: the bodies tile the file exactly.
  long long next = 0;
  for (const auto& body : endpoint.Bodies()) {
    if (body.sent == 0) continue;  // HEAD
    EXPECT_EQ(body.offset, next);
    next = body.offset + body.sent;
  }
  EXPECT_EQ(next, 1300000);
}

// A transfer that completed but could not become the target is a failure.
TEST(CurlClient, FailedRenameIsNotSuccess) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1100000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  TempDirectory dir;
  const std::wstring target = dir.path() + L"\\pkg.exe";
  ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(WriteTextFile(target + L"\\keep.txt", "x"));
  Client client(endpoint.SoftwareUrl(), target);
  EXPECT_EQ(client.Start(), CurlClient::kRenameFailed);
  EXPECT_EQ(FileSize(PartFileOf(target, bytes)), 1100000);  // kept for the next attempt
}

// libcurl is not asked to decode: a gzip answer to the Accept-Encoding
// header is stored as it came.
TEST(CurlClient, GzipBodyIsStoredAsReceived) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(1200000);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--gzip"));
  TempDirectory dir;
  Client client(endpoint.SoftwareUrl(), dir.path() + L"\\pkg.exe");
  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(ReadAll(dir.path() + L"\\pkg.exe"), ::Endpoint::GzipStored(bytes));
  const auto gets = PackageGets(endpoint);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].acceptEncoding, "gzip, deflate");
}

// A file URL goes to libcurl in the ANSI code page; UTF-8 would name a file
// that does not exist.
TEST(CurlClient, FileUrlWithNonAsciiNameUsesTheAnsiCodePage) {
  std::wstring name;
  for (const wchar_t* candidate : {L"paquet\u00e9.exe", L"\u5b89\u88c5\u5305.exe",
                                   L"\u043f\u0430\u043a\u0435\u0442.exe"}) {
    if (Utils::ToWide(Utils::ToNarrow(candidate, CP_ACP), CP_ACP) == candidate) {
      name = candidate;
      break;
    }
  }
  ASSERT_FALSE(name.empty()) << "no non-ASCII name fits code page " << ::GetACP();
  TempDirectory source;
  TempDirectory dir;
  const std::string bytes = PackageBytes(1100000);
  const std::wstring path = source.path() + L"\\" + name;
  ASSERT_TRUE(WriteTextFile(path, bytes));
  std::wstring url = L"file:///" + path;
  for (auto& ch : url) {
    if (ch == L'\\') ch = L'/';
  }
  Client client(url, dir.path() + L"\\pkg.exe");
  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(ReadAll(dir.path() + L"\\pkg.exe"), bytes);
}

// Progress: at most one report per whole second of the client's clock, and
// a resumed transfer starts at the share already held.
std::atomic<int64_t> g_lastClock{0};
int64_t RecordingClock() {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  g_lastClock = now;
  return now;
}
struct Report {
  int64_t second;
  double percent;
};
std::vector<Report> g_reports;
void RecordProgress(CCurlDownloader*, double, double percent) {
  g_reports.push_back({g_lastClock.load(), percent});
}

TEST(CurlClient, ProgressAtMostOncePerSecondFromTheHeldShare) {
  EndpointServer endpoint;
  const std::string bytes = PackageBytes(2 * 1048576);
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start(L"--rate 300000"));
  TempDirectory dir;
  const std::wstring target = dir.path() + L"\\pkg.exe";
  ASSERT_TRUE(WriteTextFile(PartFileOf(target, bytes), bytes.substr(0, 1048576)));
  g_reports.clear();
  CurlClient::SetClockForTesting(&RecordingClock);
  CurlClient client(endpoint.SoftwareUrl(), target, nullptr);
  client.progressSink = &RecordProgress;
  EXPECT_EQ(client.Start(), 0);
  client.ReleasePackage();
  CurlClient::SetClockForTesting(nullptr);
  EXPECT_EQ(ReadAll(target), bytes);
  ASSERT_GE(g_reports.size(), 2u);  // about 3.5 s of transfer
  EXPECT_GE(g_reports.front().percent, 50.0);
  for (size_t i = 1; i < g_reports.size(); ++i) {
    EXPECT_GT(g_reports[i].second, g_reports[i - 1].second) << i;
    EXPECT_GE(g_reports[i].percent, g_reports[i - 1].percent) << i;
  }
  EXPECT_LE(g_reports.back().percent, 100.0);
}

}  // namespace
