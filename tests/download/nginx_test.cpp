// The three downloaders against Debian's nginx serving the package in the
// URL shape a real deployment uses (/[route/]software/<id> answers 302 to
// /files/<md5>/<name>). tests/download/nginx_run.sh starts nginx and names it
// in the environment: LUMADECK_NGINX_URL (its origin), LUMADECK_NGINX_PACKAGE
// (the served file) and LUMADECK_NGINX_ACCESS_LOG (what nginx answered).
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

// nginx's access log lines ("... \"GET /files/... HTTP/1.1\" 206 ...") from
// `from` on that name `method` and answer `status`.
int CountAnswers(size_t from, const std::string& method, const std::string& status) {
  const std::string log = ReadAll(Environment(L"LUMADECK_NGINX_ACCESS_LOG"));
  std::istringstream lines(log.substr(std::min(from, log.size())));
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"" + method + " /files/") != std::string::npos &&
        line.find("\" " + status + " ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

size_t AccessLogSize() { return ReadAll(Environment(L"LUMADECK_NGINX_ACCESS_LOG")).size(); }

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
    const std::wstring target = TargetPath(name);
    ::DeleteFileW(target.c_str());
    EventRecorder events;
    {
      Downloader downloader(events.Callback(), origin_ + route, target);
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
  // nginx answered both ranges itself: the parts were real range requests.
  EXPECT_EQ(CountAnswers(before, "GET", "206"), 2);
  EXPECT_EQ(CountAnswers(before, "GET", "200"), 0);
}

TEST_F(NginxTest, WinHttpFollowsTheRedirectAndVerifies) {
  ExpectInstalled<WinHttpDownloader>(L"/download_silent_xp/software/606", L"nginx-winhttp.exe");
}

}  // namespace
