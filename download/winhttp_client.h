// WinHttpClient: one HTTP request through the operating system's HTTP stack.
//
// Its entry points come from the system directory's winhttp.dll
// (download/winhttp_api.h). A client lives for one worker run and is used by
// one thread. The session is opened by the first request and kept until the
// client is destroyed; connection and request handles live for one attempt.
//
// SendRequest makes up to three attempts (download/retry_policy.h: a busy
// server's 408, 429, 5xx is asked again after a jittered wait or its
// Retry-After; other statuses end the request). The session goes through
// the machine's WinHTTP proxy, if one is set. After every failed send the
// user's proxy is looked up again in their settings (download/user_proxy.h:
// detection, script, then the fixed proxy); a route other than the one that
// failed is tried at once, and kept for the next attempts (no proxy in the
// settings: direct). A proxy goes on the request and on a second session
// opened for that proxy (some WinHTTP implementations honour only a
// session's proxy), so each attempt opens its own connection.
//
// The attempts share a silence budget (download/silence_budget.h): every
// time-out of an attempt is cut to what is left of it, and once the
// attempts have waited 60 s in all without a byte no further one is made
// (ERROR_WINHTTP_TIMEOUT). A redirect loop (ERROR_WINHTTP_REDIRECT_FAILED)
// ends the request at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "download/download_codes.h"
#include "download/package_file.h"
#include "download/retry_policy.h"
#include "download/silence_budget.h"
#include "download/winhttp_api.h"
#include "utils/mutex.h"
#include "utils/unique_handle.h"

class WinHttpClient {
 public:
  // Body bytes the file holds so far in this attempt (those held before it
  // included) and the body's whole length (-1 when the response announced
  // none). Called on the requesting thread after
  // every stored block; returning false abandons the request
  // (ERROR_OPERATION_ABORTED, no further attempt).
  using ProgressSink = std::function<bool(int64_t received, int64_t length)>;

  explicit WinHttpClient(const std::wstring& url);
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;
  ~WinHttpClient() = default;  // closes the session

  // Performs one request with up to three attempts. Only "GET" and "POST"
  // (any case) are accepted. True only when a response of status 200 arrived
  // with its whole body (as many bytes as its Content-Length says, when it
  // says one) and, when responseFile is set, the body was stored there.
  //
  // The body of each attempt replaces the file's previous content; a failed
  // attempt may leave part of a body in it, which the caller discards.
  // A response of another status is an answer, not a transport failure: it
  // ends the request at once, with statusCode set and nothing stored.
  // Failures leave a system error code in lastError (ERROR_PATH_NOT_FOUND
  // for an empty URL, ERROR_INVALID_PARAMETER for another verb,
  // ERROR_WINHTTP_INVALID_SERVER_RESPONSE for a short body or a status
  // other than 200).
  bool SendRequest(const std::wstring& verb);

  Download::unique_hinternet session;
  std::wstring url;
  DWORD lastError = 0;
  std::wstring userAgent = L"WinHttpClient";
  // Milliseconds, applied to the session and the request of every attempt,
  // each cut to what is left of the silence budget; 0 = no limit but that.
  int resolveTimeout = 0;
  int connectTimeout = 60000;
  int sendTimeout = 30000;
  int receiveTimeout = 30000;
  // When set, the response body is written to this file, held while it is
  // written (download/package_file.h). With responseHold set too, the body
  // goes through that hold, which stays open after a successful request
  // with the digest of the body (the caller verifies, moves and closes it).
  std::wstring responseFile;
  Download::PackageFile* responseHold = nullptr;
  // When set (with responseHold), called once a 200 answer arrived, before
  // its body is read, with the URL it came from and its length (-1: none
  // announced): it opens responseHold for that answer and returns how many
  // of the body's first bytes it already holds, or -1 (GetLastError() set)
  // when it could not. What is held is kept: the rest is asked for from
  // that URL with a range (a 206 whose Content-Range continues it, or a 200
  // that replaces it), nothing when it holds all of it.
  std::function<int64_t(const std::wstring& effectiveUrl, int64_t length)> placeBody;
  ProgressSink progress;
  // The most body bytes taken when the response announces no length (and
  // the most it may announce): the size packages are kept under.
  int64_t maxBody = Download::kMaxPackageSize;
  // When set (the flag must outlive the request), the request is abandoned
  // once it is: before an answer arrives and at every body block.
  const std::atomic<bool>* cancel = nullptr;
  // Abandons a wait for the answer now. Any thread.
  void Abort();

  // Outcome of the last SendRequest.
  DWORD statusCode = 0;       // 0 when no response arrived
  std::wstring effectiveUrl;  // the URL after redirects, empty without a response
  int64_t contentLength = -1;
  int64_t received = 0;       // body bytes held after the last attempt
  bool usedProxy = false;     // the successful attempt went through a proxy
  // Why the last SendRequest failed, in words, with the URL that failed
  // (download/failure_text.h); empty when it succeeded. Every failed
  // attempt logs it ("request failed (WinHttp attempt N): ...").
  std::wstring FailureText() const;

 private:
  struct Target {
    std::wstring host;
    unsigned short port;
    std::wstring object;  // path and query
    bool secure;
  };
  enum class Attempt { kDone, kFailed, kFinal };
  Attempt RunAttempt(const Target& target, const std::wstring& verb);
  // Opens the connection and request (through proxyName_ when set) and
  // sends; false with lastError set when any step fails.
  bool Send(const Target& target, const std::wstring& verb, Download::unique_hinternet& connection,
            Download::unique_hinternet& request, const std::wstring& headers = std::wstring());
  bool Crack(const std::wstring& from, Target& target);
  // Waits for the answer, abandoned by Abort(); false with lastError set.
  bool Receive(Download::unique_hinternet& request);
  // The answer's status, 0 (lastError set) when it cannot be read.
  DWORD Status(void* request);
  static int64_t AnnouncedLength(void* request);
  // The body from byte `held` on, asked from effectiveUrl with a range and
  // appended to `file`; a 200 answer replaces what `file` held.
  bool ReadRest(Download::PackageFile* file, int64_t held);
  // Looks the user's proxy up again after a failed send and leaves it in
  // proxyName_ (empty: direct); true when that changed the route.
  bool TakeUserProxy();
  // The answer's body into `file` (may be null), which holds `offset` bytes
  // of it already.
  bool ReadBody(void* request, Download::PackageFile* file, int64_t offset);
  // The time-outs of the next attempt, cut as its silence was; on the
  // session, and by Send on the connection's owner and the request.
  void SetAttemptTimeouts();
  void ApplyTimeouts(void* handle) const;
  bool WriteFailed(Download::PackageFile* file);
  static void CALLBACK OnStatus(void* handle, DWORD_PTR context, DWORD status, void* information,
                                DWORD length);

  // A time-out of 0 is no limit: the silence budget is then the limit.
  static DWORD OrNoLimit(int ms) { return ms > 0 ? static_cast<DWORD>(ms) : 0x7FFFFFFF; }
  // Milliseconds, as WinHttpSetTimeouts takes them. The receive time-out is
  // the attempt's silence window.
  struct Timeouts {
    int resolve = 0;
    int connect = 0;
    int send = 0;
    int receive = 0;
  };
  Timeouts timeouts_;                       // of this attempt
  Download::RequestSilence attemptSilence_;  // of this attempt
  std::wstring proxyName_;   // from the settings last read, used by later attempts
  Download::unique_hinternet proxySession_;
  std::wstring redirectedUrl_;  // the request's URL after the redirects seen so far
  Utils::Mutex activeLock_;
  void* activeRequest_ = nullptr;  // the request waiting for its answer
  bool requestAborted_ = false;
  bool fileFailed_ = false;  // the last failure was the response file's
  Download::ServerAnswer answer_;  // of the latest attempt
};
