// The proxy for the libcurl requests' route when the direct one fails, as
// the WinHTTP client falls back to the user's: first the user's Internet
// settings, then, when they name none, the machine's WinHTTP proxy.
//
// LookUpUserProxy reads the user's settings with
// WinHttpGetIEProxyConfigForCurrentUser (winhttp.dll from the system
// directory, loaded on first use) and answers, in the order Windows applies
// them: automatic detection, then the automatic configuration script (both
// through WinHttpGetProxyForUrl), then the fixed proxy with its bypass list.
// A detection or script that gives no answer leaves the next source to
// answer; a script's "DIRECT" is an answer (no proxy), and so is a fixed
// proxy's bypass list. Settings that name nothing (or cannot be read) leave
// the machine's WinHTTP proxy (WinHttpGetDefaultProxyConfiguration, what
// `netsh winhttp set proxy` writes) to answer, with its own bypass list:
// a deployment tool running as SYSTEM rarely has the office proxy in its
// own settings.
//
// ProxyRoute is the route of one downloader: every request of it (probes,
// transfers, each part) asks it first, so that once a host was reached only
// through the proxy, every later request to it goes there at once; the
// look-up runs once per origin (scheme, host, port). Any thread.
#pragma once

#include <string>
#include <vector>

#include "utils/mutex.h"

namespace Download {

struct UserProxy {
  std::string proxy;    // "host:port" of a plain HTTP proxy; empty: direct
  std::wstring source;  // what chose it (or chose none), for the records
};

// The proxy for `url` (as given to libcurl: UTF-8), from the user's
// settings or else the machine's; `source` names which. Empty proxy when
// neither names one for it, the one that decides bypasses it, or neither
// can be read.
UserProxy LookUpUserProxy(const std::string& url);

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
