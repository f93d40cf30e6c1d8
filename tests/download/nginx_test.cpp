// The three downloaders against Debian's nginx serving the package in the
// URL shape a real deployment uses (/[route/]software/<id> answers 302 to
// /files/<md5>/<name>), directly and through a caching edge in front of it.
// tests/download/nginx_run.sh starts both and names them in the environment:
// LUMADECK_NGINX_URL (the origin), LUMADECK_NGINX_PACKAGE (the served file),
// LUMADECK_NGINX_ACCESS_LOG (what the origin answered), LUMADECK_EDGE_URL and
// LUMADECK_EDGE_ACCESS_LOG (the edge, and what it answered with its cache
// status).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/test_files.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

constexpr DWORD kRunTimeoutMs = 120000;

std::wstring Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? value : L"";
}

std::wstring TargetPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  ::GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + name;
}

// Lines of an access log ("... \"GET /files/... HTTP/1.1\" 206 ...") from
// `from` on that name `method` on `path` and hold `answer` after the request.
int CountLines(const wchar_t* log, size_t from, const std::string& method,
               const std::string& answer, const std::string& path = "/files/") {
  const std::string text = ReadAll(Environment(log));
  std::istringstream lines(text.substr(std::min(from, text.size())));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t request = line.find("\"" + method + " " + path);
    if (request != std::string::npos && line.find("\" " + answer, request) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

int CountAnswers(size_t from, const std::string& method, const std::string& status) {
  return CountLines(L"LUMADECK_NGINX_ACCESS_LOG", from, method, status + " ");
}

size_t LogSize(const wchar_t* log) { return ReadAll(Environment(log)).size(); }
size_t AccessLogSize() { return LogSize(L"LUMADECK_NGINX_ACCESS_LOG"); }

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin_ = Environment(L"LUMADECK_NGINX_URL");
    ASSERT_FALSE(origin_.empty()) << "run through tests/download/nginx_run.sh";
    package_ = ReadAll(Environment(L"LUMADECK_NGINX_PACKAGE"));
    // Two parts need at least 20 MiB.
    ASSERT_GT(package_.size(), 20u * 1048576u);
  }

  template <typename Downloader>
  void ExpectInstalled(const std::wstring& route, const wchar_t* name) {
    ExpectInstalledFrom<Downloader>(origin_ + route, name);
  }
  template <typename Downloader>
  void ExpectInstalledFrom(const std::wstring& url, const wchar_t* name) {
    const std::wstring target = TargetPath(name);
    ::DeleteFileW(target.c_str());
    EventRecorder events;
    {
      Downloader downloader(events.Callback(), url, target);
      downloader.Start();
      ASSERT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
    }
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_TRUE(ReadAll(target) == package_) << "the file differs from the package";
    ::DeleteFileW(target.c_str());
  }

  std::wstring origin_;
  std::string package_;
};

TEST_F(NginxTest, SingleStreamFollowsTheRedirectAndVerifies) {
  ExpectInstalled<CCurlDownloader>(L"/software/606", L"nginx-single.exe");
  ExpectInstalled<CCurlDownloader>(L"/download_silent/software/606", L"nginx-single.exe");
}

TEST_F(NginxTest, MultiPartFetchesTwoRangesAndVerifies) {
  const size_t before = AccessLogSize();
  ExpectInstalled<CMTCurlDownloader>(L"/download_silent/software/606", L"nginx-mt.exe");
  // nginx answered both ranges itself (and any split of their rest): the
  // parts were real range requests.
  EXPECT_GE(CountAnswers(before, "GET", "206"), 2);
  EXPECT_EQ(CountAnswers(before, "GET", "200"), 0);
}

TEST_F(NginxTest, WinHttpFollowsTheRedirectAndVerifies) {
  ExpectInstalled<WinHttpDownloader>(L"/download_silent_xp/software/606", L"nginx-winhttp.exe");
}

// Through the caching edge: the first download fills the cache from the
// origin in slices; the next ones, plain and ranged, come from the cache
// alone, while the redirect goes to the origin every time.
TEST_F(NginxTest, EdgeServesLaterDownloadsFromItsCache) {
  const std::wstring edge = Environment(L"LUMADECK_EDGE_URL");
  ASSERT_FALSE(edge.empty());
  const wchar_t* const kEdgeLog = L"LUMADECK_EDGE_ACCESS_LOG";
  const size_t originBefore = AccessLogSize();
  const size_t edgeBefore = LogSize(kEdgeLog);
  ExpectInstalledFrom<CCurlDownloader>(edge + L"/download_silent/software/606", L"edge-1.exe");
  // 24 MB in slices of 1 MiB, each asked of the origin once.
  EXPECT_GE(CountAnswers(originBefore, "GET", "206"), 23);
  EXPECT_GE(CountLines(kEdgeLog, edgeBefore, "GET", "200 "), 1);

  const size_t originFilled = AccessLogSize();
  const size_t edgeFilled = LogSize(kEdgeLog);
  ExpectInstalledFrom<CMTCurlDownloader>(edge + L"/download_silent/software/606", L"edge-2.exe");
  ExpectInstalledFrom<WinHttpDownloader>(edge + L"/download_silent_xp/software/606",
                                         L"edge-3.exe");
  EXPECT_EQ(CountAnswers(originFilled, "GET", "206") + CountAnswers(originFilled, "GET", "200"),
            0);
  // The two parts, and any split of their rest.
  EXPECT_GE(CountLines(kEdgeLog, edgeFilled, "GET", "206 HIT"), 2);
  EXPECT_EQ(CountLines(kEdgeLog, edgeFilled, "GET", "200 HIT"), 1);  // WinHTTP
  EXPECT_EQ(CountLines(kEdgeLog, edgeFilled, "GET", "MISS"), 0);
  // Each download's redirect came from the origin.
  EXPECT_GE(CountLines(L"LUMADECK_NGINX_ACCESS_LOG", originFilled, "GET", "302 ",
                       "/download_silent_xp/software/606"),
            1);
}

}  // namespace
