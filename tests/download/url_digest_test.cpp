// Every downloader checks the package against the digest its URL names: a
// 32-digit segment as MD5, a 64-digit one as SHA-256, right or wrong.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/content_digest.h"
#include "tests/download/dl2_events.h"
#include "tests/download/downloader_kinds.h"
#include "tests/download/endpoint_process.h"
#include "utils/text.h"

namespace {

using TestSupport::EventRecorder;
using TestSupport::FileExists;
using TestSupport::Kind;

const wchar_t* MismatchText(Kind kind) {
  switch (kind) {
    case Kind::kSingle: return L"curl文件md5校验失败";
    case Kind::kMulti: return L"mtcurl文件md5校验失败";
    case Kind::kWinHttp: return L"winhttp文件md5校验失败";
  }
  return L"";
}

// The digest segment of the package's URL, as the server sent it.
std::string DigestServed(const TestSupport::EndpointServer& endpoint) {
  for (const auto& r : endpoint.Requests()) {
    if (r.target.compare(0, 7, "/files/") == 0) return r.target.substr(7, r.target.find('/', 7) - 7);
  }
  return "";
}

TEST(UrlDigest, EachDownloaderChecksTheKindTheUrlNames) {
  // Large enough for the single-stream downloader's smallest package and
  // for two parts.
  const std::string bytes = TestSupport::PackageBytes(1100000);
  const struct {
    const char* name;
    const wchar_t* options;
    size_t digestLength;
    bool right;
  } cases[] = {
      {"MD5, right", L"", 32, true},
      {"MD5, wrong", L"--wrong-digest", 32, false},
      {"SHA-256, right", L"--sha256", 64, true},
      {"SHA-256, wrong", L"--sha256 --wrong-digest", 64, false},
  };
  for (const auto& c : cases) {
    for (const Kind kind : {Kind::kSingle, Kind::kMulti, Kind::kWinHttp}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << TestSupport::Name(kind));
      TestSupport::TempDirectory work;
      const std::wstring target = work.path() + L"\\package.exe";
      TestSupport::EndpointServer endpoint;
      endpoint.AddPackage(L"pkg.exe", bytes);
      ASSERT_TRUE(endpoint.Start(c.options));
      EventRecorder events;
      {
        auto downloader = TestSupport::Make(kind, events.Callback(), endpoint.SoftwareUrl(), target);
        downloader->Start();
        ASSERT_TRUE(events.WaitFinals(1, 60000));
      }
      EXPECT_EQ(DigestServed(endpoint).size(), c.digestLength);
      const std::vector<int> codes = events.Codes();
      if (c.right) {
        EXPECT_EQ(codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
        EXPECT_EQ(TestSupport::ReadFileBytes(target), bytes);
        continue;
      }
      // The first mismatch of a libcurl downloader asks for its one more run.
      const int last = kind == Kind::kWinHttp ? DL_CODE_FAIL : DL_CODE_RETRY;
      EXPECT_EQ(codes, (std::vector<int>{DL_CODE_START, DL_CODE_ERROR, last}));
      for (const auto& e : events.Events()) {
        if (e.code == DL_CODE_ERROR) {
          EXPECT_EQ(e.text, MismatchText(kind));
        }
      }
      EXPECT_FALSE(FileExists(target));
    }
  }
}

}  // namespace
