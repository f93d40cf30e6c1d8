// The one look-up of the proxy a download request falls back to when it
// cannot reach its server directly, for the libcurl downloaders and the
// WinHTTP client alike (download/winhttp_api.h's entry points).
//
// LookUpUserProxy reads the user's settings with
// WinHttpGetIEProxyConfigForCurrentUser and answers, in the order Windows
// applies them: automatic detection (when the settings ask for it), then
// the automatic configuration script (both through WinHttpGetProxyForUrl),
// then the fixed proxy with its bypass list. A detection or script that
// gives no answer leaves the next source to answer; a script's "DIRECT" is
// an answer (no proxy), and so is a fixed proxy's bypass list. Settings that
// name nothing (or cannot be read) leave the machine's WinHTTP proxy
// (WinHttpGetDefaultProxyConfiguration, what `netsh winhttp set proxy`
// writes) to answer, with its own bypass list: a deployment tool running as
// SYSTEM rarely has the office proxy in its own settings. A WinHTTP session
// of the default access type goes through the machine's proxy by itself,
// so the WinHTTP client asks for the user's settings only.
//
// ProxyRoute is the route of one libcurl downloader: every request of it
// (probes, transfers, each part) asks it first, so that once a host was
// reached only through the proxy, every later request to it goes there at
// once; the look-up runs once per origin (scheme, host, port). Any thread.
#pragma once

#include <string>
#include <vector>

#include "utils/mutex.h"

namespace Download {

struct UserProxy {
  std::string proxy;    // "host:port" of a plain HTTP proxy; empty: direct
  std::wstring source;  // what chose it (or chose none), for the records

  // "proxy host:port from <source>", or "no proxy: <source>".
  std::wstring Describe() const;
};

enum class ProxySources {
  kUsersThenMachines,  // the user's settings, then the machine's WinHTTP proxy
  kUsersOnly,          // the user's settings alone
};

// The proxy for `url` (UTF-8), from the user's settings or else, when
// `sources` says so, the machine's; `source` names which. Empty proxy when
// none names one for it, the one that decides bypasses it, or none can be
// read.
UserProxy LookUpUserProxy(const std::string& url,
                          ProxySources sources = ProxySources::kUsersThenMachines);

// The entry of a proxy list (as the settings and scripts give it: "h:p",
// "h:p;h2:p2", "http=h:p;https=h2:p2", optionally "http://h:p") for a
// request of `scheme` ("http" or "https"); empty when none serves it.
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme);

// True when `host` matches the bypass list of a fixed proxy: entries split
// by ';', ',' or white space, '*' matching any run of characters, no case,
// "<local>" for a host name without a dot; an entry may carry a scheme
// ("http://*.corp") and then matches requests of that scheme only.
bool BypassesProxy(const std::wstring& bypassList, const std::wstring& scheme,
                   const std::wstring& host);

// "scheme://host:port" of `url`, lower case, with the default port filled
// in; empty when libcurl cannot parse it.
std::string OriginOf(const std::string& url);

class ProxyRoute {
 public:
  ProxyRoute() = default;
  ProxyRoute(const ProxyRoute&) = delete;
  ProxyRoute& operator=(const ProxyRoute&) = delete;

  // The proxy already found for `url`'s origin; empty: go direct first.
  UserProxy Known(const std::string& url);
  // After a request failed to reach `failedUrl` directly (it may be a
  // redirect of `startUrl`): the user's proxy for it, looked up once and
  // then kept for both origins.
  UserProxy FallBack(const std::string& startUrl, const std::string& failedUrl, int result);

  // Replaces the look-up (null: LookUpUserProxy) for the routes' later
  // fall-backs. Any thread.
  static void SetLookUpForTesting(UserProxy (*lookUp)(const std::string& url));

 private:
  struct Entry {
    std::string origin;
    UserProxy choice;
  };
  const Entry* Find(const std::string& origin) const;

  Utils::Mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace Download
