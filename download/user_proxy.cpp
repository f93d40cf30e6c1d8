#include "download/user_proxy.h"

#include <windows.h>

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cwctype>
#include <mutex>

#include "download/winhttp_api.h"
#include "utils/log.h"
#include "utils/text.h"

namespace Download {

namespace {

using Text = Utils::unique_hglobal<wchar_t>;  // WinHTTP's strings, GlobalFree'd

bool IsEmpty(const Text& text) { return !text || text.get()[0] == L'\0'; }

// A script is fetched and run for every origin once; a server that never
// answers must not hold the download for long.
constexpr int kScriptTimeoutMs = 15000;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The whole text must match, not a part of it. "*.corp" on "a.b.corp": the star first takes
// nothing, then "a"; ".c" fails against ".b", so it grows to "a.b" and the rest matches.
bool WildcardMatch(const wchar_t* pattern, const wchar_t* text) {
  // Iterative, with one back-track point: linear enough for host names.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*text != L'\0') {
    if (*pattern == L'*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // The latest star takes one more character and the pattern restarts just behind it. Going
      // back to an earlier star could not find a match that this one misses.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  // The text is used up, so only stars may be left over: "corp*" matches "corp", "corp.*" does
  // not.
  return *pattern == L'\0';
}

// The host part of "host:port" (or "[v6]:port").
std::wstring HostOfEntry(const std::wstring& entry) {
  if (!entry.empty() && entry[0] == L'[') {
    const size_t close = entry.find(L']');
    return close == std::wstring::npos ? entry : entry.substr(0, close + 1);
  }
  const size_t colon = entry.find(L':');
  return colon == std::wstring::npos ? entry : entry.substr(0, colon);
}

struct UrlParts {
  std::wstring scheme;
  std::wstring host;
};

// Both fields stay empty when libcurl cannot parse the URL. They are lower-cased because
// ProxyForScheme and BypassesProxy compare the scheme exactly against lower-cased list text.
UrlParts PartsOf(const std::string& url) {
  UrlParts parts;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return parts;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) {
      parts.scheme = Lower(Utils::ToWide(text, CP_UTF8));
      curl_free(text);
    }
    if (curl_url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
      parts.host = Lower(Utils::ToWide(text, CP_UTF8));
      curl_free(text);
    }
  }
  curl_url_cleanup(parsed);
  return parts;
}

// Asks WinHttpGetProxyForUrl; true when it answered (proxy or direct).
bool AskScript(const WinHttpApi& api, HINTERNET session, const std::wstring& url, DWORD flags,
               const wchar_t* scriptUrl, const std::wstring& scheme, UserProxy& answer) {
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  options.dwFlags = flags;
  if ((flags & WINHTTP_AUTOPROXY_AUTO_DETECT) != 0) {
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.lpszAutoConfigUrl = scriptUrl;
  // A script served behind the user's own sign-on is fetched with it.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  if (!api.GetProxyForUrl(session, url.c_str(), &options, &info)) {
    LOG_LINE(L"no proxy from %s:%lu\r\n", answer.source.c_str(), ::GetLastError());
    return false;
  }
  const Text proxy(info.lpszProxy);
  const Text bypass(info.lpszProxyBypass);
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !IsEmpty(proxy)) {
    answer.proxy = Utils::ToNarrow(ProxyForScheme(proxy.get(), scheme), CP_UTF8);
  }
  return true;
}

}  // namespace

// Collects the first plain entry and the first one for the scheme, then picks between them. For
// "https", "a:80;b:81" gives "a:80" and "http=a:80;https=b:81" gives "b:81", while "c:1;http=a:80"
// gives nothing: the '=' rules the plain entry out.
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme) {
  std::wstring plain;
  std::wstring forScheme;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find_first_of(L"; ", begin);
    if (end == std::wstring::npos) end = list.size();
    std::wstring entry = list.substr(begin, end - begin);
    // Steps over the separator. After the last entry this is size() + 1, which ends the loop;
    // separators in a row only yield empty entries.
    begin = end + 1;
    if (entry.empty()) continue;
    const size_t equals = entry.find(L'=');
    if (equals != std::wstring::npos) {
      if (forScheme.empty() && Lower(entry.substr(0, equals)) == scheme) {
        forScheme = entry.substr(equals + 1);
      }
      continue;
    }
    if (plain.empty()) plain = entry;
  }
  // Per-scheme entries, when there are any, are the whole story.
  const bool perScheme = list.find(L'=') != std::wstring::npos;
  std::wstring chosen = perScheme ? forScheme : plain;
  // The user's proxies are plain HTTP ones; a prefix says so again.
  if (Lower(chosen.substr(0, 7)) == L"http://") chosen = chosen.substr(7);
  if (chosen.find(L"://") != std::wstring::npos) return L"";
  while (!chosen.empty() && chosen.back() == L'/') chosen.pop_back();
  return chosen;
}

bool BypassesProxy(const std::wstring& bypassList, const std::wstring& scheme,
                   const std::wstring& host) {
  const std::wstring lowerHost = Lower(host);
  const std::wstring list = Lower(bypassList);
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find_first_of(L";, \t\r\n", begin);
    if (end == std::wstring::npos) end = list.size();
    std::wstring entry = list.substr(begin, end - begin);
    begin = end + 1;
    if (entry.empty()) continue;
    if (entry == L"<local>") {
      // The colon test keeps IPv6 addresses out: "[::1]" has no dot but is not a local name.
      if (lowerHost.find(L'.') == std::wstring::npos && lowerHost.find(L':') == std::wstring::npos) {
        return true;
      }
      continue;
    }
    const size_t schemeEnd = entry.find(L"://");
    if (schemeEnd != std::wstring::npos) {
      // An entry for another scheme says nothing about this request; without a scheme an entry
      // holds for both.
      if (entry.substr(0, schemeEnd) != scheme) continue;
      entry = entry.substr(schemeEnd + 3);
    }
    // A port in the entry is not matched against; the host part decides.
    if (entry.find(L'*') == std::wstring::npos || entry.find(L':') != std::wstring::npos) {
      // "*.corp:8080" becomes "*.corp" and so matches on any port. A star pattern without a colon
      // is left as it is.
      entry = HostOfEntry(entry);
    }
    if (WildcardMatch(entry.c_str(), lowerHost.c_str())) return true;
  }
  return false;
}

std::string OriginOf(const std::string& url) {
  std::string origin;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return origin;
  // The chain below stops at its first failure, so later pointers may never be set; null makes
  // their curl_free do nothing.
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    // The cast to unsigned char matters: std::tolower is undefined for the negative values that a
    // plain char may hold.
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

namespace {

// A named proxy with its bypass list (the user's fixed one or the
// machine's) for the request: `source` chose it, or chose none for a host
// the list names.
void TakeNamedProxy(const wchar_t* proxy, const Text& bypass, const std::wstring& source,
                    const UrlParts& parts, UserProxy& answer) {
  answer.source = source;
  if (!IsEmpty(bypass) && BypassesProxy(bypass.get(), parts.scheme, parts.host)) {
    answer.source += L", bypassed for this host";
    return;
  }
  answer.proxy = Utils::ToNarrow(ProxyForScheme(proxy, parts.scheme), CP_UTF8);
}

// The user's own settings, in the order Windows applies them. True when
// they decided (a detection or script answered, or a fixed proxy is set,
// bypassed or not); false when they name nothing, or cannot be read.
bool LookUpUsersSettings(const WinHttpApi& api, const std::string& url, const UrlParts& parts,
                         UserProxy& answer) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!api.GetIEProxyConfigForCurrentUser(&config)) {
    LOG_LINE(L"user's proxy settings unreadable:%lu\r\n", ::GetLastError());
    return false;
  }
  const Text scriptUrl(config.lpszAutoConfigUrl);
  const Text fixed(config.lpszProxy);
  const Text bypass(config.lpszProxyBypass);
  const std::wstring wideUrl = Utils::ToWide(url, CP_UTF8);

  if (config.fAutoDetect || !IsEmpty(scriptUrl)) {
    const unique_hinternet session(api.Open(L"Lumadeck", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session) {
      api.SetTimeouts(session.get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                      kScriptTimeoutMs);
      if (config.fAutoDetect) {
        answer.source = L"automatic detection";
        if (AskScript(api, session.get(), wideUrl, WINHTTP_AUTOPROXY_AUTO_DETECT, nullptr,
                      parts.scheme, answer)) {
          return true;
        }
      }
      if (!IsEmpty(scriptUrl)) {
        answer.source = std::wstring(L"configuration script ") + scriptUrl.get();
        if (AskScript(api, session.get(), wideUrl, WINHTTP_AUTOPROXY_CONFIG_URL,
                      scriptUrl.get(), parts.scheme, answer)) {
          return true;
        }
      }
    } else {
      LOG_LINE(L"WinHttpOpen for the proxy look-up failed:%lu\r\n", ::GetLastError());
    }
  }
  // What Windows does too when the automatic configuration gives nothing.
  if (IsEmpty(fixed)) return false;
  TakeNamedProxy(fixed.get(), bypass, L"fixed proxy", parts, answer);
  return true;
}

// The machine's WinHTTP proxy (what `netsh winhttp set proxy` writes), for
// a process whose user has none: deployment tools run as SYSTEM.
void LookUpMachineProxy(const WinHttpApi& api, const UrlParts& parts, UserProxy& answer) {
  WINHTTP_PROXY_INFO info = {};
  if (!api.GetDefaultProxyConfiguration(&info)) {
    LOG_LINE(L"machine's WinHTTP proxy unreadable:%lu\r\n", ::GetLastError());
    return;
  }
  const Text proxy(info.lpszProxy);
  const Text bypass(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || IsEmpty(proxy)) return;
  TakeNamedProxy(proxy.get(), bypass, L"the machine's WinHTTP proxy", parts, answer);
}

}  // namespace

UserProxy LookUpUserProxy(const std::string& url, ProxySources sources) {
  const bool machine = sources == ProxySources::kUsersThenMachines;
  const wchar_t* const none = machine
                                  ? L"none in the user's settings or the machine's WinHTTP proxy"
                                  : L"none in the user's settings";
  UserProxy answer;
  answer.source = none;
  const WinHttpApi* api = GetWinHttpApi();
  if (api == nullptr) return answer;
  const UrlParts parts = PartsOf(url);
  if (LookUpUsersSettings(*api, url, parts, answer)) return answer;
  answer.source = none;
  if (machine) LookUpMachineProxy(*api, parts, answer);
  return answer;
}

std::wstring UserProxy::Describe() const {
  if (proxy.empty()) return L"no proxy: " + source;
  return L"proxy " + Utils::ToWide(proxy, CP_UTF8) + L" from " + source;
}

namespace {
std::atomic<UserProxy (*)(const std::string&)> g_lookUp{nullptr};
}  // namespace

void ProxyRoute::SetLookUpForTesting(UserProxy (*lookUp)(const std::string& url)) {
  g_lookUp = lookUp;
}

// The caller must hold lock_. The pointer is good only until entries_ grows, so callers copy the
// choice out under the same lock.
const ProxyRoute::Entry* ProxyRoute::Find(const std::string& origin) const {
  for (const Entry& entry : entries_) {
    if (entry.origin == origin) return &entry;
  }
  return nullptr;
}

// An empty result has two meanings: the origin has no entry yet, or its look-up found no proxy.
// Waits while a FallBack on another thread is still looking up.
UserProxy ProxyRoute::Known(const std::string& url) {
  const std::string origin = OriginOf(url);
  std::lock_guard<Utils::Mutex> lock(lock_);
  const Entry* entry = Find(origin);
  return entry != nullptr ? entry->choice : UserProxy{};
}

UserProxy ProxyRoute::FallBack(const std::string& startUrl, const std::string& failedUrl,
                               int result) {
  const std::string failedOrigin = OriginOf(failedUrl);
  const std::string startOrigin = OriginOf(startUrl);
  // Held through the look-up: parts failing together look up once.
  std::lock_guard<Utils::Mutex> lock(lock_);
  if (const Entry* entry = Find(failedOrigin)) return entry->choice;
  // Read once, so the null test and the call use the same pointer even if a test replaces it
  // meanwhile.
  UserProxy (*lookUp)(const std::string&) = g_lookUp.load();
  const UserProxy choice = lookUp != nullptr ? lookUp(failedUrl) : LookUpUserProxy(failedUrl);
  if (choice.proxy.empty()) {
    LOG_LINE(L"no direct route to %hs (%d), and no proxy: %s\r\n", failedOrigin.c_str(), result,
             choice.source.c_str());
  } else {
    LOG_LINE(L"no direct route to %hs (%d): proxy %hs from %s\r\n", failedOrigin.c_str(), result,
             choice.proxy.c_str(), choice.source.c_str());
  }
  // Stored even without a proxy, so that a second failure of this origin does not repeat the
  // look-up.
  entries_.push_back(Entry{failedOrigin, choice});
  // After a redirect the start origin takes over the proxy too, and its next request goes there at
  // once. An empty choice is not passed on, so the start origin can still get a look-up of its
  // own.
  if (startOrigin != failedOrigin && Find(startOrigin) == nullptr && !choice.proxy.empty()) {
    entries_.push_back(Entry{startOrigin, choice});
  }
  return choice;
}

}  // namespace Download
