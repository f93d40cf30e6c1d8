// HTTPS for the three downloaders: a certificate from a trusted CA passes,
// one nobody vouches for is refused before any request, and an https start
// is never followed down to http.
//
// Under Wine a process takes its root store once, when it builds its first
// certificate chain, so every test here shares one CA, trusted before any
// test runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"
#include "tests/download/trusted_root.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

constexpr DWORD kRunTimeoutMs = 90000;

void NoPause(DWORD) {}

// The servers every case uses: /software of the trusted front redirects down
// to the plain endpoint, its /files serves the package.
struct Servers {
  std::string bytes = PackageBytes(1100000, 81);
  EndpointServer plain;
  EndpointServer trusted;
  EndpointServer untrusted;
  std::unique_ptr<TrustedRoot> root;

  bool Start() {
    plain.AddPackage(L"pkg.exe", bytes);
    trusted.AddPackage(L"pkg.exe", bytes);
    untrusted.AddPackage(L"pkg.exe", bytes);
    if (!plain.Start()) return false;
    if (!trusted.StartTls(TlsCertificate::kCaSigned,
                          L"--redirect-to http://127.0.0.1:" + std::to_wstring(plain.port()))) {
      return false;
    }
    root = std::make_unique<TrustedRoot>(trusted.CaCertificatePath());
    return root->ok() && untrusted.StartTls(TlsCertificate::kSelfSigned);
  }
  std::wstring TrustedFilesUrl() const {
    const std::wstring software = trusted.TlsSoftwareUrl();
    return software.substr(0, software.find(L"/software")) + L"/files/" +
           Utils::ToWide(DigestOf(bytes), CP_UTF8) + L"/pkg.exe";
  }
};

template <typename Downloader>
std::vector<int> RunOnce(const std::wstring& url, const std::wstring& target) {
  EventRecorder events;
  {
    Downloader downloader(events.Callback(), url, target);
    downloader.Start();
    EXPECT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
  }
  return events.Codes();
}

template <typename Downloader>
void ExpectVerified(const Servers& servers, const std::wstring& target) {
  const std::vector<int> success{DL_CODE_START, DL_CODE_SUCCESS};
  const std::vector<int> failure{DL_CODE_START, DL_CODE_FAIL};
  EXPECT_EQ(RunOnce<Downloader>(servers.TrustedFilesUrl(), target), success);
  EXPECT_TRUE(ReadAll(target) == servers.bytes);
  ::DeleteFileW(target.c_str());

  const size_t untrustedBefore = servers.untrusted.Requests().size();
  EXPECT_EQ(RunOnce<Downloader>(servers.untrusted.TlsSoftwareUrl(), target), failure);
  EXPECT_EQ(servers.untrusted.Requests().size(), untrustedBefore);  // nothing was sent
  EXPECT_FALSE(Exists(target));

  const size_t plainBefore = servers.plain.Requests().size();
  EXPECT_EQ(RunOnce<Downloader>(servers.trusted.TlsSoftwareUrl(), target), failure);
  EXPECT_EQ(servers.plain.Requests().size(), plainBefore);  // never followed to http
  EXPECT_FALSE(Exists(target));
}

// One test, so that the CA is trusted before the process builds any chain.
TEST(TlsTest, TheThreeDownloadersVerifyTheServer) {
  Servers servers;
  ASSERT_TRUE(servers.Start());
  CCurlDownloader::SetSleepForTesting(&NoPause);
  TempDirectory work;
  const std::wstring target = work.path() + L"\\package.exe";
  {
    SCOPED_TRACE("single-stream");
    ExpectVerified<CCurlDownloader>(servers, target);
  }
  {
    SCOPED_TRACE("multi-part");
    ExpectVerified<CMTCurlDownloader>(servers, target);
  }
  {
    SCOPED_TRACE("WinHTTP");
    ExpectVerified<WinHttpDownloader>(servers, target);
  }
  CCurlDownloader::SetSleepForTesting(nullptr);
}

}  // namespace
