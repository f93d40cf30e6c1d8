// The three downloaders where only the user's proxy leads out: run by
// tests/download/proxy_run.sh in a network name space with a prefix of its
// own and squid on loopback, which alone resolves the package's host name.
// The user's Internet settings are written as Windows' settings page writes
// them, for one test at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/download_codes.h"
#include "download/mt_curl_downloader.h"
#include "download/retry_policy.h"
#include "download/winhttp_client.h"
#include "download/winhttp_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/loopback_proxy.h"
#include "tests/download/user_proxy_setting.h"
#include "tests/support/debug_capture.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

constexpr DWORD kRunTimeoutMs = 120000;
constexpr const char* kMachineSource = "the machine's WinHTTP proxy";
// Two parts for the multi-part downloader.
constexpr size_t kPackageSize = 2 * 10485760 + 4099;

void NoPause(DWORD) {}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

enum class Kind { kSingle, kMulti, kWinHttp };

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kSingle:
      return "single-stream";
    case Kind::kMulti:
      return "multi-part";
    case Kind::kWinHttp:
      return "WinHTTP";
  }
  return "";
}

struct Outcome {
  std::vector<int> codes;
  double finalValue = 0.0;
  std::vector<std::string> records;  // UTF-8
};

template <typename Downloader>
void RunDownloader(const std::wstring& url, const std::wstring& target, EventRecorder& events) {
  Downloader downloader(events.Callback(), url, target);
  downloader.Start();
  EXPECT_TRUE(events.WaitFinals(1, kRunTimeoutMs));
}

Outcome Fetch(Kind kind, const std::wstring& url, const std::wstring& target) {
  DebugCapture capture;
  EventRecorder events;
  switch (kind) {
    case Kind::kSingle:
      RunDownloader<CCurlDownloader>(url, target, events);
      break;
    case Kind::kMulti:
      RunDownloader<CMTCurlDownloader>(url, target, events);
      break;
    case Kind::kWinHttp:
      RunDownloader<WinHttpDownloader>(url, target, events);
      break;
  }
  Outcome outcome;
  outcome.codes = events.Codes();
  const auto all = events.Events();
  if (!all.empty()) outcome.finalValue = all.back().value;
  for (const auto& record : capture.Records()) {
    outcome.records.push_back(Utils::ToNarrow(record.text, CP_UTF8));
  }
  return outcome;
}

int CountRecords(const Outcome& outcome, const std::string& text) {
  int count = 0;
  for (const auto& record : outcome.records) count += record.find(text) != std::string::npos;
  return count;
}

std::string AllRecords(const Outcome& outcome) {
  std::string all;
  for (const auto& record : outcome.records) all += record;
  return all.substr(0, 6000);
}

// A package on the endpoint and a loopback proxy in front of it.
struct ProxiedEndpoint {
  explicit ProxiedEndpoint(const std::string& bytes)
      : started(Serve(endpoint, bytes)), proxy(endpoint.port()) {}
  bool ok() const { return started && proxy.port() != 0; }
  std::string ProxyAddress() const { return "127.0.0.1:" + std::to_string(proxy.port()); }

  static bool Serve(EndpointServer& server, const std::string& bytes) {
    server.AddPackage(L"proxied.exe", bytes);
    return server.Start();
  }
  EndpointServer endpoint;
  bool started;
  LoopbackProxy proxy;
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy_ = Env("LUMADECK_TEST_PROXY");
    authProxy_ = Env("LUMADECK_TEST_AUTH_PROXY");
    host_ = Env("LUMADECK_TEST_PROXIED_HOST");
    ASSERT_FALSE(proxy_.empty() || authProxy_.empty() || host_.empty())
        << "run through tests/download/proxy_run.sh";
    CCurlDownloader::SetSleepForTesting(&NoPause);
  }
  void TearDown() override { CCurlDownloader::SetSleepForTesting(nullptr); }

  std::wstring Target() const { return work_.path() + L"\\package.exe"; }
  // The package's URL under the name only the proxy resolves.
  std::wstring ProxiedUrl(int port, const wchar_t* scheme = L"http") const {
    return std::wstring(scheme) + L"://" + Utils::ToWide(host_, CP_UTF8) + L":" +
           std::to_wstring(port) + L"/software/606";
  }
  std::string Origin(int port) const { return "http://" + host_ + ":" + std::to_string(port); }

  // `kind` fetches `bytes` from `endpoint` under the name only the proxy
  // resolves, and the download succeeds with them.
  Outcome ExpectFetchedThroughTheProxy(Kind kind, EndpointServer& endpoint,
                                       const std::string& bytes) {
    endpoint.AddPackage(L"proxied.exe", bytes);
    if (!endpoint.Start()) {
      ADD_FAILURE() << "no endpoint";
      return Outcome();
    }
    ::DeleteFileW(Target().c_str());
    const Outcome outcome = Fetch(kind, ProxiedUrl(endpoint.port()), Target());
    EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}))
        << AllRecords(outcome);
    EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
    return outcome;
  }

  // Each downloader fetches and verifies the package through the proxy the
  // settings lead to; `source` is how the records name them.
  void ExpectEachDownloaderThroughTheProxy(const std::string& source) {
    const std::string bytes = PackageBytes(kPackageSize, 41);
    for (const Kind kind : {Kind::kSingle, Kind::kMulti, Kind::kWinHttp}) {
      SCOPED_TRACE(Name(kind));
      EndpointServer endpoint;
      const Outcome outcome = ExpectFetchedThroughTheProxy(kind, endpoint, bytes);
      if (kind == Kind::kWinHttp) {
        // Its session goes through the machine's proxy by itself; the user's
        // settings are looked up once the direct send failed.
        EXPECT_EQ(CountRecords(outcome, "WinHttp send failed"),
                  source == kMachineSource ? 0 : 1)
            << AllRecords(outcome);
        if (source != kMachineSource) {
          EXPECT_EQ(CountRecords(outcome, "proxy " + proxy_ + " from " + source), 1)
              << AllRecords(outcome);
        }
        continue;
      }
      // One look-up for the run; every request after it went to the proxy
      // at once.
      EXPECT_EQ(CountRecords(outcome, "no direct route to " + Origin(endpoint.port()) + " (6): proxy " +
                                          proxy_ + " from " + source),
                1)
          << AllRecords(outcome);
      EXPECT_EQ(CountRecords(outcome, "direct: "), 1) << AllRecords(outcome);
      EXPECT_GE(CountRecords(outcome, "via proxy " + proxy_), 2);
      if (kind == Kind::kMulti) {
        // Both parts (and any split of what one still missed, which ends
        // where a part ends), straight through the proxy, as the probe.
        std::vector<std::string> ranges;
        for (const auto& request : endpoint.Requests()) {
          if (request.method == "GET") ranges.push_back(request.range);
        }
        EXPECT_EQ(CountRecords(outcome, "via proxy " + proxy_ + " (" + source),
                  1 + static_cast<int>(ranges.size()));
        const size_t share = kPackageSize / 2;
        const std::string ends[] = {"-" + std::to_string(share - 1),
                                    "-" + std::to_string(kPackageSize - 1)};
        // Squid relays them on connections of its own, in any order.
        for (const std::string& part :
             {"bytes=0" + ends[0], "bytes=" + std::to_string(share) + ends[1]}) {
          EXPECT_NE(std::find(ranges.begin(), ranges.end(), part), ranges.end()) << part;
        }
        for (const std::string& range : ranges) {
          const std::string end = range.substr(range.find('-'));
          EXPECT_TRUE(end == ends[0] || end == ends[1]) << range;
        }
      }
    }
  }

  std::string proxy_;
  std::string authProxy_;
  std::string host_;
  TempDirectory work_;
};

TEST_F(ProxyTest, EachDownloaderFetchesThroughTheFixedProxy) {
  InternetSettings settings;
  settings.proxy = proxy_;
  settings.bypass = "<local>;*.example.invalid";
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());
  ExpectEachDownloaderThroughTheProxy("fixed proxy");

  // A host reached directly is not sent to the proxy.
  const std::string bytes = PackageBytes(1100000, 42);
  EndpointServer endpoint;
  endpoint.AddPackage(L"direct.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  ::DeleteFileW(Target().c_str());
  const Outcome direct = Fetch(Kind::kSingle, endpoint.SoftwareUrl(), Target());
  EXPECT_EQ(direct.codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(CountRecords(direct, "via proxy"), 0) << AllRecords(direct);
  EXPECT_GE(CountRecords(direct, "direct: http://127.0.0.1:"), 2);
}

TEST_F(ProxyTest, EachDownloaderFetchesThroughTheConfigurationScript) {
  // The script is served on loopback; its own upstream is never used.
  LoopbackProxy scriptServer(UnusedLoopbackPort());
  ASSERT_NE(scriptServer.port(), 0);
  scriptServer.SetScript(
      "function FindProxyForURL(url, host) {\n"
      "  if (shExpMatch(host, \"*.lumadeck.test\")) return \"PROXY " + proxy_ + "\";\n"
      "  return \"DIRECT\";\n"
      "}\n");
  InternetSettings settings;
  settings.script = scriptServer.ScriptUrl();
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());
  ExpectEachDownloaderThroughTheProxy("configuration script " + scriptServer.ScriptUrl());
}

// No proxy in the user's settings (as for SYSTEM, where deployment tools
// run), one machine-wide: the libcurl downloaders take it after the user's
// settings, as WinHTTP does, and keep to its bypass list.
TEST_F(ProxyTest, TheMachinesWinHttpProxyServesWhenTheUsersSettingsNameNone) {
  UserProxySetting direct{InternetSettings{}};
  ASSERT_TRUE(direct.ok());
  {
    MachineProxySetting machine(proxy_, "<local>;*.example.invalid");
    ASSERT_TRUE(machine.ok());
    ExpectEachDownloaderThroughTheProxy(kMachineSource);
  }
  MachineProxySetting bypassing(proxy_, "*.LUMADECK.test");
  ASSERT_TRUE(bypassing.ok());
  EndpointServer endpoint;
  endpoint.AddPackage(L"bypassed.exe", PackageBytes(1100000, 47));
  ASSERT_TRUE(endpoint.Start());
  ::DeleteFileW(Target().c_str());
  const Outcome outcome = Fetch(Kind::kMulti, ProxiedUrl(endpoint.port()), Target());
  EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_EQ(CountRecords(outcome, "the machine's WinHTTP proxy, bypassed for this host"), 1)
      << AllRecords(outcome);
  EXPECT_EQ(CountRecords(outcome, "via proxy"), 0);
  EXPECT_TRUE(endpoint.Requests().empty());
}

// The order of the user's settings, for each downloader: a detection that
// finds no script (no DHCP answer, no "wpad" host here) or a script that
// cannot be fetched leaves the fixed proxy to answer, as Windows does; a
// script that answers comes before the fixed proxy (a dead one here).
TEST_F(ProxyTest, EachDownloaderTakesTheUsersSettingsInWindowsOrder) {
  LoopbackProxy scriptServer(UnusedLoopbackPort());
  ASSERT_NE(scriptServer.port(), 0);
  scriptServer.SetScript("function FindProxyForURL(url, host) { return \"PROXY " + proxy_ +
                         "\"; }");
  const std::string deadScript =
      "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/proxy.pac";
  const std::string deadProxy = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const struct {
    const char* name;
    bool autoDetect;
    std::string script;
    std::string fixed;
    std::string skipped;  // the record of the source that gave no answer
    std::string source;
  } cases[] = {
      {"detection finds nothing", true, "", proxy_, "no proxy from automatic detection",
       "fixed proxy"},
      {"the script cannot be fetched", false, deadScript, proxy_,
       "no proxy from configuration script " + deadScript, "fixed proxy"},
      {"the script before the fixed proxy", false, scriptServer.ScriptUrl(), deadProxy, "",
       "configuration script " + scriptServer.ScriptUrl()},
  };
  const std::string bytes = PackageBytes(1100000, 46);
  for (const auto& c : cases) {
    InternetSettings settings;
    settings.autoDetect = c.autoDetect;
    settings.script = c.script;
    settings.proxy = c.fixed;
    UserProxySetting setting(settings);
    ASSERT_TRUE(setting.ok());
    for (const Kind kind : {Kind::kSingle, Kind::kMulti, Kind::kWinHttp}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(kind));
      EndpointServer endpoint;
      const Outcome outcome = ExpectFetchedThroughTheProxy(kind, endpoint, bytes);
      if (!c.skipped.empty()) EXPECT_EQ(CountRecords(outcome, c.skipped), 1) << AllRecords(outcome);
      EXPECT_EQ(CountRecords(outcome, "proxy " + proxy_ + " from " + c.source), 1)
          << AllRecords(outcome);
    }
  }
}

// A host the bypass list names stays off the proxy: its failure stands.
TEST_F(ProxyTest, ABypassedHostIsNotProxied) {
  InternetSettings settings;
  settings.proxy = "http=" + proxy_ + ";https=" + proxy_;
  settings.bypass = "*.LUMADECK.test";
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());
  EndpointServer endpoint;
  endpoint.AddPackage(L"bypassed.exe", PackageBytes(1100000, 43));
  ASSERT_TRUE(endpoint.Start());
  const Outcome outcome = Fetch(Kind::kSingle, ProxiedUrl(endpoint.port()), Target());
  EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_GE(CountRecords(outcome, "fixed proxy, bypassed for this host"), 1) << AllRecords(outcome);
  EXPECT_EQ(CountRecords(outcome, "via proxy"), 0);
  EXPECT_TRUE(endpoint.Requests().empty());
}

// Squid's second port asks for a sign-on the user's Windows credentials do
// not give: each downloader fails at once, the records naming the 407 and
// the proxy, and the endpoint sees nothing.
TEST_F(ProxyTest, AProxyThatAsksForAuthenticationIsAClearFailure) {
  InternetSettings settings;
  settings.proxy = authProxy_;
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());
  for (const Kind kind : {Kind::kSingle, Kind::kMulti, Kind::kWinHttp}) {
    SCOPED_TRACE(Name(kind));
    EndpointServer endpoint;
    endpoint.AddPackage(L"refused.exe", PackageBytes(1100000, 44));
    ASSERT_TRUE(endpoint.Start());
    ::DeleteFileW(Target().c_str());
    const Outcome outcome = Fetch(kind, ProxiedUrl(endpoint.port()), Target());
    EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_TRUE(endpoint.Requests().empty());
    EXPECT_FALSE(FileExists(Target()));
    if (kind == Kind::kWinHttp) continue;
    EXPECT_GE(CountRecords(outcome, "proxy " + authProxy_ + " refused the request: 407"), 1)
        << AllRecords(outcome);
    // No attempt after the refusal.
    EXPECT_EQ(CountRecords(outcome, "CurlDownLoader Code="), 0) << AllRecords(outcome);
    if (kind == Kind::kSingle) {
      EXPECT_EQ(outcome.finalValue, Download::kProxyRefused);
    }
  }
}

// The tunnel through the proxy does not loosen the certificate check: a
// server nobody vouches for is refused before any request reaches it.
TEST_F(ProxyTest, HttpsThroughTheProxyKeepsTheCertificateCheck) {
  InternetSettings settings;
  settings.proxy = proxy_;
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());
  EndpointServer endpoint;
  endpoint.AddPackage(L"tls.exe", PackageBytes(1100000, 45));
  ASSERT_TRUE(endpoint.StartTls(TlsCertificate::kSelfSigned));
  const std::wstring local = endpoint.TlsSoftwareUrl();
  const size_t portAt = local.find(L':', 8) + 1;
  const int tlsPort = std::stoi(local.substr(portAt, local.find(L'/', portAt) - portAt));
  for (const Kind kind : {Kind::kSingle, Kind::kMulti}) {
    SCOPED_TRACE(Name(kind));
    const Outcome outcome = Fetch(kind, ProxiedUrl(tlsPort, L"https"), Target());
    EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_GE(CountRecords(outcome, "via proxy " + proxy_), 1) << AllRecords(outcome);
    EXPECT_GE(CountRecords(outcome, "server certificate refused"), 1) << AllRecords(outcome);
    if (kind == Kind::kSingle) {
      EXPECT_EQ(outcome.finalValue, CURLE_PEER_FAILED_VERIFICATION);
    }
  }
  EXPECT_TRUE(endpoint.Requests().empty());
}

// The WinHTTP client's own fall-back: nothing listens at the URL's own port,
// so the direct send fails; the user's setting names a proxy that reaches
// the endpoint.
TEST_F(ProxyTest, WinHttpFallsBackToTheUsersProxyWhenTheDirectSendFails) {
  const std::string bytes = PackageBytes(512 * 1024, 27);
  ProxiedEndpoint served(bytes);
  ASSERT_TRUE(served.ok());
  LoopbackProxy& proxy = served.proxy;
  InternetSettings settings;
  settings.proxy = served.ProxyAddress();
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());

  const int deadPort = UnusedLoopbackPort();
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(deadPort) + L"/software/606";
  std::vector<CapturedRecord> records;
  WinHttpClient client(url);
  client.responseFile = Target();
  {
    DebugCapture capture;
    EXPECT_TRUE(client.SendRequest(L"GET"));
    records = capture.Records();
  }
  EXPECT_TRUE(client.usedProxy);
  EXPECT_EQ(client.statusCode, 200u);
  EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
  // Within the first attempt, as a script's proxy.
  for (const auto& record : records) {
    EXPECT_EQ(record.text.find(L"WinHttp attempt"), std::wstring::npos)
        << Utils::ToNarrow(record.text, CP_UTF8);
  }
  // Both the configured URL and its redirect went through the proxy (Wine
  // writes the request line in origin form, Windows in absolute form).
  const auto lines = proxy.RequestLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 4), "GET ");
  EXPECT_NE(lines[0].find("/software/606 HTTP/1.1"), std::string::npos);
  EXPECT_NE(lines[1].find("/files/"), std::string::npos);
  // The URL after the redirect, with the digest that is checked.
  EXPECT_EQ(client.effectiveUrl.find(L"http://127.0.0.1:" + std::to_wstring(deadPort) + L"/files/"),
            0u);

  ::DeleteFileW(Target().c_str());
  const Outcome outcome = Fetch(Kind::kWinHttp, url, Target());
  EXPECT_EQ(outcome.codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
}

// The setting as the next attempt finds it: the proxy the user named
// first is dead, and between the attempts they name one that works.
std::unique_ptr<UserProxySetting> g_changingSetting;
InternetSettings g_changedSettings;

void ChangeTheSettingInsteadOfPausing(DWORD) {
  g_changingSetting.reset();
  g_changingSetting.reset(new UserProxySetting(g_changedSettings));
}

TEST_F(ProxyTest, WinHttpTakesTheUsersSettingAsItIsAtEachAttempt) {
  const std::string bytes = PackageBytes(256 * 1024, 28);
  ProxiedEndpoint served(bytes);
  ASSERT_TRUE(served.ok());
  LoopbackProxy& proxy = served.proxy;
  InternetSettings dead;
  dead.proxy = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  g_changingSetting.reset(new UserProxySetting(dead));
  ASSERT_TRUE(g_changingSetting->ok());
  g_changedSettings = InternetSettings{};
  g_changedSettings.proxy = served.ProxyAddress();
  Download::RetryPolicy::SetSleepForTesting(&ChangeTheSettingInsteadOfPausing);

  WinHttpClient client(L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) +
                       L"/software/606");
  client.responseFile = Target();
  EXPECT_TRUE(client.SendRequest(L"GET"));
  Download::RetryPolicy::SetSleepForTesting(nullptr);
  g_changingSetting.reset();
  EXPECT_TRUE(client.usedProxy);
  EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
  EXPECT_EQ(proxy.RequestLines().size(), 2u);
}

// The user's setting names an automatic configuration script whose answer
// is the proxy; the WinHTTP client sends through it within the first
// attempt.
TEST_F(ProxyTest, WinHttpFallsBackToTheUsersConfigurationScript) {
  const std::string bytes = PackageBytes(256 * 1024, 29);
  ProxiedEndpoint served(bytes);
  ASSERT_TRUE(served.ok());
  LoopbackProxy& proxy = served.proxy;
  proxy.SetScript("function FindProxyForURL(url, host) { return \"PROXY " +
                  served.ProxyAddress() + "\"; }");
  InternetSettings settings;
  settings.script = proxy.ScriptUrl();
  UserProxySetting setting(settings);
  ASSERT_TRUE(setting.ok());

  const std::wstring url =
      L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/software/606";
  DebugCapture capture;
  WinHttpClient client(url);
  client.responseFile = Target();
  EXPECT_TRUE(client.SendRequest(L"GET"));
  EXPECT_TRUE(client.usedProxy);
  EXPECT_TRUE(ReadFileBytes(Target()) == bytes);
  EXPECT_EQ(proxy.RequestLines().size(), 2u);
  // No attempt failed: the script's proxy was used within the first one.
  for (const auto& record : capture.Records()) {
    EXPECT_EQ(record.text.find(L"WinHttp attempt"), std::wstring::npos)
        << Utils::ToNarrow(record.text, CP_UTF8);
  }
}

}  // namespace
