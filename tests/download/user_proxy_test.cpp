// Reading the user's proxy settings: which entry serves a request, which
// hosts the bypass list keeps off the proxy, and how a downloader's route
// looks up once and remembers.
#include "download/user_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using Download::BypassesProxy;
using Download::OriginOf;
using Download::ProxyForScheme;
using Download::ProxyRoute;
using Download::UserProxy;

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

// Scheme and host are lowered and path and query dropped, so two URLs of one origin give equal
// strings.
TEST(UserProxyTest, OriginsFillInTheDefaultPort) {
  EXPECT_EQ(OriginOf("HTTP://Pkg.Example/software/606"), "http://pkg.example:80");
  EXPECT_EQ(OriginOf("https://pkg.example/files/x"), "https://pkg.example:443");
  EXPECT_EQ(OriginOf("http://127.0.0.1:8080/a?b"), "http://127.0.0.1:8080");
  EXPECT_EQ(OriginOf("not a url"), "");
}

std::atomic<int> g_lookUps{0};

// Only URLs containing far.example get a proxy, so the answer shows which URL was looked up, and
// the counter shows whether the route asked again or used its memory.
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
  g_lookUps = 0;
  {
    ProxyRoute route;
    EXPECT_TRUE(route.Known("http://near.example/software/1").proxy.empty());
    // The start URL alone would give no proxy; the answer comes from looking up the second URL,
    // the one that failed.
    const UserProxy found =
        route.FallBack("http://near.example/software/1", "http://far.example/files/2", 6);
    EXPECT_EQ(found.proxy, "proxy.test:3128");
    EXPECT_EQ(route.Known("http://near.example/other").proxy, "proxy.test:3128");
    // Upper case and an explicit :80 still name the remembered origin.
    EXPECT_EQ(route.Known("http://FAR.example:80/files/3").proxy, "proxy.test:3128");
    // Another port or scheme is another origin. CountedLookUp would return a proxy for both URLs,
    // so the empty results show that Known does not look anything up.
    EXPECT_TRUE(route.Known("http://far.example:8080/").proxy.empty());
    EXPECT_TRUE(route.Known("https://far.example/").proxy.empty());
    // Only the paths are new here, so the remembered answer is returned and the count stays at 1.
    EXPECT_EQ(route.FallBack("http://far.example/x", "http://far.example/y", 7).proxy,
              "proxy.test:3128");
    EXPECT_EQ(g_lookUps, 1);

    // The first call looks up and finds no proxy; the second reuses that empty answer, so two
    // calls raise the count only from 1 to 2.
    EXPECT_TRUE(route.FallBack("http://direct.example/", "http://direct.example/", 6).proxy.empty());
    EXPECT_TRUE(route.FallBack("http://direct.example/", "http://direct.example/", 6).proxy.empty());
    EXPECT_TRUE(route.Known("http://direct.example/").proxy.empty());
    EXPECT_EQ(g_lookUps, 2);
  }
  // The look-up function is set for the whole class, not for one route, so it is reset before
  // other tests run.
  ProxyRoute::SetLookUpForTesting(nullptr);
}

}  // namespace
