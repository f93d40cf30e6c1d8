// Every downloader checks the package against the digest its URL names: a
// 32-digit segment as MD5, a 64-digit one as SHA-256, right or wrong; and,
// with signer pins, its signer as well, whatever digest the URL names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/content_digest.h"
#include "tests/download/dl2_events.h"
#include "tests/download/downloader_kinds.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/signed_fixtures.h"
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
  // Signed by the pinned publisher key or by a stranger's (the fixtures are
  // large enough too); the pins name the publisher's key.
  const bool signedMade = TestSupport::SignedFixturesMade();
  const std::string publisher =
      TestSupport::ReadFileBytes(TestSupport::SigningFixture(L"signed_fixture.exe"));
  const std::string stranger =
      TestSupport::ReadFileBytes(TestSupport::SigningFixture(L"stranger_fixture.exe"));
  const Download::SignerPins pins =
      Download::SignerPins::Parse(TestSupport::SigningKeyPin(L"publisher"));
  const struct {
    const char* name;
    const wchar_t* options;
    size_t digestLength;
    bool right;
    const std::string* package;  // null: unsigned bytes, no pins
  } cases[] = {
      {"MD5, right", L"", 32, true, nullptr},
      {"MD5, wrong", L"--wrong-digest", 32, false, nullptr},
      {"SHA-256, right", L"--sha256", 64, true, nullptr},
      {"SHA-256, wrong", L"--sha256 --wrong-digest", 64, false, nullptr},
      {"MD5 right, pinned signer", L"", 32, true, &publisher},
      {"SHA-256 right, pinned signer", L"--sha256", 64, true, &publisher},
      {"MD5 right, a stranger's signature", L"", 32, false, &stranger},
      {"SHA-256 right, a stranger's signature", L"--sha256", 64, false, &stranger},
  };
  for (const auto& c : cases) {
    if (c.package != nullptr && !signedMade) continue;  // no openssl or osslsigncode
    for (const Kind kind : {Kind::kSingle, Kind::kMulti, Kind::kWinHttp}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << TestSupport::Name(kind));
      TestSupport::TempDirectory work;
      const std::wstring target = work.path() + L"\\package.exe";
      TestSupport::EndpointServer endpoint;
      const std::string& served = c.package != nullptr ? *c.package : bytes;
      endpoint.AddPackage(L"pkg.exe", served);
      ASSERT_TRUE(endpoint.Start(c.options));
      EventRecorder events;
      {
        auto downloader = TestSupport::Make(kind, events.Callback(), endpoint.SoftwareUrl(), target);
        if (c.package != nullptr) downloader->RequireSigners(pins);
        downloader->Start();
        ASSERT_TRUE(events.WaitFinals(1, 60000));
      }
      EXPECT_EQ(DigestServed(endpoint).size(), c.digestLength);
      const std::vector<int> codes = events.Codes();
      if (c.right) {
        EXPECT_EQ(codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
        EXPECT_EQ(TestSupport::ReadFileBytes(target), served);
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
