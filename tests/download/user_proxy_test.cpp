// Reading the user's proxy settings: the order of the sources, which entry
// serves a request, which hosts the bypass list keeps off the proxy, and how
// a downloader's route looks up once and remembers.
#include "download/user_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "download/winhttp_api.h"

namespace {

using Download::BypassesProxy;
using Download::OriginOf;
using Download::ProxyForScheme;
using Download::ProxyRoute;
using Download::ProxySources;
using Download::UserProxy;

// What the system's settings say, for the WinHTTP entry points below. An
// answer of null fails; L"" is a script's or detection's "DIRECT".
struct Settings {
  // The cases below fill these fields by position, so their order must not change. Fields left off
  // the end of a case keep the defaults given here: {true, false, nullptr, kScript, L"", L"fix:3"}
  // leaves both bypass lists and the machine's proxy null.
  bool readable = true;
  bool autoDetect = false;
  const wchar_t* detected = nullptr;
  // The script's address, while `scripted` is what running it answers. With an address and a null
  // `scripted`, the script is configured but fails.
  const wchar_t* script = nullptr;
  const wchar_t* scripted = nullptr;
  const wchar_t* fixed = nullptr;
  const wchar_t* bypass = nullptr;
  const wchar_t* machine = nullptr;
  const wchar_t* machineBypass = nullptr;
};

// Read by the fakes at each call; the look-up test replaces it whole before each case, so nothing
// carries over from the one before.
Settings g_settings;
// Up by one in FakeOpen, down by one in FakeClose. Zero after a look-up means that every session
// was closed; a leak leaves it above zero, a second close below.
int g_openSessions = 0;

// WinHTTP hands out its strings as global memory that the caller releases with GlobalFree, so the
// fakes must return heap copies and never the literals themselves. Null stays null, which is how
// WinHTTP reports a field that is not set.
wchar_t* Global(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  // The terminator is counted in: "fix:3" takes (5 + 1) * 2 = 12 bytes, and the copy below turns
  // that back into 6 characters.
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  // With GMEM_FIXED the returned handle is the pointer itself, so no GlobalLock is needed.
  auto* copy = static_cast<wchar_t*>(::GlobalAlloc(GMEM_FIXED, bytes));
  std::wmemcpy(copy, text, bytes / sizeof(wchar_t));
  return copy;
}

// Stands in for the user's settings. On failure the structure is left untouched, so a caller has
// to go by the return value.
BOOL WINAPI FakeUsersSettings(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* config) {
  if (!g_settings.readable) return FALSE;
  config->fAutoDetect = g_settings.autoDetect;
  config->lpszAutoConfigUrl = Global(g_settings.script);
  config->lpszProxy = Global(g_settings.fixed);
  config->lpszProxyBypass = Global(g_settings.bypass);
  return TRUE;
}

// Serves both automatic questions. The detection flag picks `detected`, otherwise `scripted`
// answers, so a look-up must ask for detection and for the script in separate calls to see each
// result.
BOOL WINAPI FakeProxyForUrl(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS* options,
                            WINHTTP_PROXY_INFO* info) {
  const bool detect = (options->dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) != 0;
  // The script's answer is given only for the very address the settings name. A look-up that
  // passed on another address would fail here and fall through to the next source, which the
  // expected `source` would show.
  if (!detect && (g_settings.script == nullptr ||
                  std::wcscmp(options->lpszAutoConfigUrl, g_settings.script) != 0)) {
    return FALSE;
  }
  const wchar_t* answer = detect ? g_settings.detected : g_settings.scripted;
  // Null is a failure and lets the look-up go on to the next source, whereas the empty string
  // passes this check and becomes a successful answer without a proxy.
  if (answer == nullptr) {
    ::SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
    return FALSE;
  }
  info->dwAccessType = answer[0] != L'\0' ? WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                          : WINHTTP_ACCESS_TYPE_NO_PROXY;
  info->lpszProxy = answer[0] != L'\0' ? Global(answer) : nullptr;
  // Automatic answers carry no bypass list here; only the fixed proxy and the machine's come with
  // one.
  info->lpszProxyBypass = nullptr;
  return TRUE;
}

// Succeeds even when no machine proxy is set: "none" is expressed by the access type and a null
// proxy, not by a failure.
BOOL WINAPI FakeMachineProxy(WINHTTP_PROXY_INFO* info) {
  info->dwAccessType = g_settings.machine != nullptr ? WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                                     : WINHTTP_ACCESS_TYPE_NO_PROXY;
  info->lpszProxy = Global(g_settings.machine);
  info->lpszProxyBypass = Global(g_settings.machineBypass);
  return TRUE;
}

HINTERNET WINAPI FakeOpen(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) {
  ++g_openSessions;
  // Callers need a handle that is not null. The counter's address serves, as none of the fakes
  // looks at the handle it is given.
  return reinterpret_cast<HINTERNET>(&g_openSessions);
}
BOOL WINAPI FakeClose(HINTERNET) {
  --g_openSessions;
  return TRUE;
}
BOOL WINAPI FakeTimeouts(HINTERNET, int, int, int, int) { return TRUE; }

// One look-up for every downloader: detection (when asked for), the script,
// the fixed proxy, each falling to the next when it gives no answer; the
// machine's WinHTTP proxy only when the user's settings name nothing.
TEST(UserProxyTest, TheLookUpTakesTheSourcesInWindowsOrder) {
  const wchar_t* const kScript = L"http://pac.test/proxy.pac";
  const struct {
    const char* name;
    Settings settings;
    const char* url;
    ProxySources sources;
    const char* proxy;
    // Tells apart results that share an empty proxy: "nothing set" and "detection's DIRECT is an
    // answer" both expect "", and only this text shows which source decided.
    const wchar_t* source;
  } cases[] = {
      {"nothing set", {}, "http://pkg.test/", ProxySources::kUsersThenMachines, "",
       L"none in the user's settings or the machine's WinHTTP proxy"},
      {"detection first",
       {true, true, L"det:1", kScript, L"pac:2", L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersOnly, "det:1", L"automatic detection"},
      {"detection off: not asked",
       {true, false, L"det:1", nullptr, nullptr, L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersOnly, "fix:3", L"fixed proxy"},
      {"failed detection: the script",
       {true, true, nullptr, kScript, L"pac:2", L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersOnly, "pac:2",
       L"configuration script http://pac.test/proxy.pac"},
      {"failed detection and script: the fixed proxy",
       {true, true, nullptr, kScript, nullptr, L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersOnly, "fix:3", L"fixed proxy"},
      {"failed script: the fixed proxy",
       {true, false, nullptr, kScript, nullptr, L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersThenMachines, "fix:3", L"fixed proxy"},
      {"detection's DIRECT is an answer",
       {true, true, L"", kScript, L"pac:2", L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersOnly, "", L"automatic detection"},
      {"the script's DIRECT is an answer",
       {true, false, nullptr, kScript, L"", L"fix:3"},
       "http://pkg.test/", ProxySources::kUsersOnly, "",
       L"configuration script http://pac.test/proxy.pac"},
      {"the script's list, for the request's scheme",
       {true, false, nullptr, kScript, L"http=web:80;https=sec:443"},
       "https://pkg.test/", ProxySources::kUsersOnly, "sec:443",
       L"configuration script http://pac.test/proxy.pac"},
      {"bypassed fixed proxy",
       {true, false, nullptr, nullptr, nullptr, L"fix:3", L"*.test", L"mach:4"},
       "http://pkg.test/", ProxySources::kUsersThenMachines, "",
       L"fixed proxy, bypassed for this host"},
      {"the user's fixed proxy before the machine's",
       {true, false, nullptr, nullptr, nullptr, L"fix:3", nullptr, L"mach:4"},
       "http://pkg.test/", ProxySources::kUsersThenMachines, "fix:3", L"fixed proxy"},
      {"failed script, no fixed proxy: the machine's",
       {true, false, nullptr, kScript, nullptr, nullptr, nullptr, L"mach:4"},
       "http://pkg.test/", ProxySources::kUsersThenMachines, "mach:4",
       L"the machine's WinHTTP proxy"},
      {"unreadable settings: the machine's",
       {false, false, nullptr, nullptr, nullptr, nullptr, nullptr, L"mach:4"},
       "http://pkg.test/", ProxySources::kUsersThenMachines, "mach:4",
       L"the machine's WinHTTP proxy"},
      {"the machine's bypass list",
       {true, false, nullptr, nullptr, nullptr, nullptr, nullptr, L"mach:4", L"<local>"},
       "http://intranet/", ProxySources::kUsersThenMachines, "",
       L"the machine's WinHTTP proxy, bypassed for this host"},
      {"the user's settings only",
       {true, false, nullptr, nullptr, nullptr, nullptr, nullptr, L"mach:4"},
       "http://pkg.test/", ProxySources::kUsersOnly, "", L"none in the user's settings"},
  };
  // Entries not assigned below stay null, so a look-up that needs another entry point has to be
  // given a fake for it here.
  Download::WinHttpApi fake = {};
  fake.Open = &FakeOpen;
  fake.CloseHandle = &FakeClose;
  fake.SetTimeouts = &FakeTimeouts;
  fake.GetIEProxyConfigForCurrentUser = &FakeUsersSettings;
  fake.GetProxyForUrl = &FakeProxyForUrl;
  fake.GetDefaultProxyConfiguration = &FakeMachineProxy;
  Download::SetWinHttpApiForTesting(&fake);
  // The checks in this loop are EXPECT, not ASSERT, so that a failing case still reaches the reset
  // after it, before `fake` goes out of scope.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_settings = c.settings;
    const UserProxy found = Download::LookUpUserProxy(c.url, c.sources);
    EXPECT_EQ(found.proxy, c.proxy);
    EXPECT_EQ(found.source, c.source);
    // Holds for the failing cases too: a session opened for detection or a script must be closed
    // even when no answer came. The counter is not reset between cases, so one leak shows in all
    // later ones.
    EXPECT_EQ(g_openSessions, 0);
  }
  Download::SetWinHttpApiForTesting(nullptr);
}

// A bare entry serves both schemes and the first usable one wins, blank entries being skipped.
// Scheme names match in any letter case: "HTTP=web:80;https=secure:443" gives web:80 for http. An
// empty result means that no entry serves the request.
TEST(UserProxyTest, TheEntryForTheRequestsScheme) {
  const struct {
    const wchar_t* list;
    const wchar_t* scheme;
    const wchar_t* expected;
  } cases[] = {
      {L"proxy.corp:8080", L"http", L"proxy.corp:8080"},
      {L"proxy.corp:8080", L"https", L"proxy.corp:8080"},
      {L"http://proxy.corp:8080/", L"http", L"proxy.corp:8080"},
      {L"first:1;second:2", L"http", L"first:1"},
      {L"http=web:80;https=secure:443", L"https", L"secure:443"},
      {L"HTTP=web:80;https=secure:443", L"http", L"web:80"},
      // Per-scheme entries without one for https: none serves it.
      {L"http=web:80;ftp=files:21", L"https", L""},
      {L"socks=tunnel:1080", L"http", L""},
      {L"https://secure-proxy:443", L"https", L""},  // not a plain HTTP proxy
      {L"", L"http", L""},
      {L" ; web:80", L"http", L"web:80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyForScheme(c.list, c.scheme), c.expected) << c.list << " " << c.scheme;
  }
}

TEST(UserProxyTest, TheBypassList) {
  const struct {
    const wchar_t* list;
    const wchar_t* scheme;
    const wchar_t* host;
    bool bypassed;
  } cases[] = {
      {L"<local>", L"http", L"intranet", true},
      {L"<local>", L"http", L"packages.example.com", false},
      {L"<local>", L"http", L"[::1]", false},
      {L"*.corp.example", L"http", L"pkg.corp.example", true},
      {L"*.corp.example", L"http", L"corp.example", false},
      {L"*.CORP.example", L"http", L"Pkg.Corp.Example", true},
      {L"10.*", L"http", L"10.1.2.3", true},
      {L"10.*", L"http", L"110.1.2.3", false},
      {L"*corp*", L"https", L"a.corp.b", true},
      {L"pkg.example:8080", L"http", L"pkg.example", true},
      {L"pkg.example", L"http", L"pkg.example.net", false},
      {L"a.test;b.test, c.test", L"http", L"c.test", true},
      {L"https://*.secure", L"http", L"x.secure", false},
      {L"https://*.secure", L"https", L"x.secure", true},
      {L"", L"http", L"anything", false},
      {L";;", L"http", L"anything", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BypassesProxy(c.list, c.scheme, c.host), c.bypassed)
        << c.list << " " << c.scheme << " " << c.host;
  }
}

// Scheme and host are lowered, path and query dropped and the port always written, so two
// spellings of one server compare equal. Text that is no URL gives an empty origin.
TEST(UserProxyTest, OriginsFillInTheDefaultPort) {
  EXPECT_EQ(OriginOf("HTTP://Pkg.Example/software/606"), "http://pkg.example:80");
  EXPECT_EQ(OriginOf("https://pkg.example/files/x"), "https://pkg.example:443");
  EXPECT_EQ(OriginOf("http://127.0.0.1:8080/a?b"), "http://127.0.0.1:8080");
  EXPECT_EQ(OriginOf("not a url"), "");
}

std::atomic<int> g_lookUps{0};

// Only far.example is given a proxy. Any other host gets an empty one, so a proxy reported for
// near.example can only have come from the look-up made for far.example.
UserProxy CountedLookUp(const std::string& url) {
  ++g_lookUps;
  UserProxy choice;
  choice.source = L"test";
  if (url.find("far.example") != std::string::npos) choice.proxy = "proxy.test:3128";
  return choice;
}

// A redirect's host failed: both it and the start use the proxy from then
// on; an answer of no proxy is remembered too, and another origin is
// untouched.
TEST(UserProxyTest, TheRouteLooksUpOnceAnOriginAndRemembers) {
  ProxyRoute::SetLookUpForTesting(&CountedLookUp);
  // The counter outlives the test, so a repeated run in one process would otherwise start from the
  // old count.
  g_lookUps = 0;
  {
    ProxyRoute route;
    // Known only reports what is remembered and starts no look-up; the count of 1 further down
    // includes this call.
    EXPECT_TRUE(route.Known("http://near.example/software/1").proxy.empty());
    // The start of the download comes first, then the address that failed. The look-up is made for
    // the second, and its answer is stored for the origins of both.
    const UserProxy found =
        route.FallBack("http://near.example/software/1", "http://far.example/files/2", 6);
    EXPECT_EQ(found.proxy, "proxy.test:3128");
    EXPECT_EQ(route.Known("http://near.example/other").proxy, "proxy.test:3128");
    EXPECT_EQ(route.Known("http://FAR.example:80/files/3").proxy, "proxy.test:3128");
    EXPECT_TRUE(route.Known("http://far.example:8080/").proxy.empty());
    EXPECT_TRUE(route.Known("https://far.example/").proxy.empty());
    // Already answered for this origin, so the remembered proxy comes back and the count stays at
    // 1.
    EXPECT_EQ(route.FallBack("http://far.example/x", "http://far.example/y", 7).proxy,
              "proxy.test:3128");
    EXPECT_EQ(g_lookUps, 1);

    EXPECT_TRUE(route.FallBack("http://direct.example/", "http://direct.example/", 6).proxy.empty());
    // An empty proxy looks the same whether remembered or looked up again; only the count tells.
    // It must end at 2, one for far.example and one for direct.example, where forgetting the empty
    // answer would make it 3.
    EXPECT_TRUE(route.FallBack("http://direct.example/", "http://direct.example/", 6).proxy.empty());
    EXPECT_TRUE(route.Known("http://direct.example/").proxy.empty());
    EXPECT_EQ(g_lookUps, 2);
  }
  // Puts the real look-up back for later tests, once the block above has destroyed the route.
  ProxyRoute::SetLookUpForTesting(nullptr);
}

}  // namespace
