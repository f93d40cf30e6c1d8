// CurlTransfer: one libcurl request with the rules every request of the
// installer keeps, and optionally a body stored into a file with its range
// checked. The transport of both libcurl downloaders and of their probes.
//
// Rules (Prepare):
//   - at most kMaxRedirects redirects, and never from https to anything but
//     https (an http start may go to https);
//   - https: the server's certificate is checked with the platform's chain
//     policy before the request is sent (download/server_certificate.h); a
//     refused one ends the transfer with CURLE_PEER_FAILED_VERIFICATION;
//   - a connect time-out, and a stall window: less than 1 byte a second for
//     that long ends the transfer (CURLE_OPERATION_TIMEDOUT), also while
//     waiting for an answer; with a run's silence budget
//     (download/silence_budget.h) both are cut to what is left of it, a
//     spent budget ends the transfer before it starts, and a failed transfer
//     adds the time it waited since its last byte;
//   - the cancel flag given at construction aborts the transfer at libcurl's
//     next progress call, about once a second or sooner;
//   - with a route set (download/user_proxy.h): a request that cannot
//     resolve or connect directly is sent again through the user's proxy,
//     and one to an origin already known to need it goes there at once. A
//     proxy that asks for authentication gets the user's own Windows
//     credentials (Negotiate or NTLM); its 407 ends the transfer with
//     kProxyRefused. The certificate check is the same through a proxy.
//     Each request's route is logged.
//
// Body (SetBody): the answer must be the range asked for: a 206 whose
// Content-Range starts and ends where asked (and names the expected total),
// or a 200 to a request without a range. A 200 to a range request either
// replaces the file's bytes with the whole body (when the target allows it)
// or fails. A failed check ends the transfer with CURLE_RANGE_ERROR and
// nothing of that answer stored. Every write is checked; a failed one ends
// the transfer with CURLE_WRITE_ERROR and keeps its errno (systemError).
// A body that would carry the file past the range's end or the target's
// limit fails the request (kBodyTooLong) with nothing of the block that
// crossed stored: a server that sends more than it announced is not
// sending the package.
//
// One thread uses an object; the cancel flag may be set from any thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "download/package_file.h"
#include "download/range_cursor.h"
#include "download/retry_policy.h"
#include "download/user_proxy.h"
#include "download/silence_budget.h"
#include "utils/unique_handle.h"

namespace Download {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 60;
// libcurl's own 16 KiB receive buffer costs a system call (and under Wine a
// trip through its socket layer) per 16 KiB; a body is received 512 KiB at a
// time, which halves a 200 MB download on loopback.
constexpr long kReceiveBufferBytes = 512 * 1024;

// Where a body goes and what it must be.
struct BodyTarget {
  PackageFile* file = nullptr;  // open; its digest follows what is stored
  int64_t first = 0;       // resource offset asked from; 0 with last -1: no range
  int64_t last = -1;       // last offset asked (inclusive); -1: to the end
  int64_t total = -1;      // the resource's length, -1 when unknown
  bool wholeBodyReplaces = false;  // a 200 to a range request restarts the file
  // Without a range end or total: the most bytes the file may reach (an
  // encoded body may exceed it by deflate's worst case); -1: no limit.
  int64_t limit = -1;
  // When set, what is stored keeps to this range, whose end another
  // connection may move down while the answer comes: reaching that end
  // ends the transfer as complete (CURLE_OK), the rest of the answer unread.
  RangeCursor* cursor = nullptr;
};

class CurlTransfer {
 public:
  // `cancel` (may be null) must outlive the object.
  explicit CurlTransfer(const std::atomic<bool>* cancel);
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // False when libcurl gave no handle.
  explicit operator bool() const { return static_cast<bool>(curl_); }
  CURL* get() const { return curl_.get(); }

  // The run's silence budget (may be null: none), before Prepare; it must
  // outlive Perform.
  void SetSilenceBudget(SilenceBudget* budget) { budget_ = budget; }
  // The URL and the common rules above; 0 or the OR of refused results.
  int Prepare(const std::string& url, long stallSeconds);
  // The body goes to `target`, which must outlive Perform.
  int SetBody(BodyTarget* target);
  // Called from libcurl's progress callback with this transfer's figures;
  // returning false aborts (CURLE_ABORTED_BY_CALLBACK).
  std::function<bool(curl_off_t now, curl_off_t total)> progress;
  // Called on the transfer's thread right before each request is sent (the
  // connection is up and, for https, its certificate accepted).
  std::function<void()> sending;
  // The owner's route (must outlive Perform); null: direct only.
  ProxyRoute* route = nullptr;

  // libcurl's code, with the refinements above. A failed request (that
  // code, or an answer of status 400 or more, probes included) is logged
  // once, "request failed: <why> for <URL>" (download/failure_text.h).
  int Perform();
  // Why the latest Perform failed, with the URL that failed; empty when it
  // did not.
  const std::wstring& failure() const { return failure_; }

  int64_t stored() const { return stored_; }       // body bytes written
  bool restarted() const { return restarted_; }     // a whole body replaced the file
  bool rangeIgnored() const { return rangeIgnored_; }  // a 200 came for a range
  int systemError() const { return systemError_; }  // errno of a failed write, else 0
  const std::string& proxy() const { return proxy_; }  // "host:port" used, empty: direct
  // The status and Retry-After of the latest answer.
  ServerAnswer answer() const;

 private:
  static int Prereq(void* self, char*, char*, int, int);
  static int Progress(void* self, curl_off_t totalDown, curl_off_t nowDown, curl_off_t,
                      curl_off_t);
  static size_t Header(char* data, size_t size, size_t count, void* self);
  static size_t Write(char* data, size_t size, size_t count, void* self);
  bool CheckAnswer();
  // False (tooLong_ set) when the announced length goes past Bound().
  bool AnnouncedFits();
  // The connect time-out and the stall window, cut to the silence budget.
  int SetWindows();
  int PerformOnce();
  int PerformRequest();
  void NoteFailure(int result);
  bool UseProxy(const UserProxy& choice);
  // True when `result` says the direct route itself failed (no name, no
  // connection), not the server.
  bool DirectRouteFailed(int result) const;

  Utils::unique_curl curl_;
  const std::atomic<bool>* cancel_;
  std::string startUrl_;
  BodyTarget* body_ = nullptr;
  std::string contentRange_;  // of the latest answer
  std::string retryAfter_;    // of the latest answer
  bool answerChecked_ = false;
  bool certificateRefused_ = false;
  bool rangeRefused_ = false;
  bool writeFailed_ = false;
  bool tooLong_ = false;
  bool endMoved_ = false;  // the cursor's end came before the answer's
  bool encoded_ = false;  // the latest answer names a Content-Encoding
  bool restarted_ = false;
  bool rangeIgnored_ = false;
  int systemError_ = 0;
  int64_t stored_ = 0;
  int64_t end_ = -1;  // last resource offset this answer may store, -1: no limit
  // The offset the answer's body may not reach, -1: none.
  int64_t Bound() const;
  int64_t position_ = 0;
  std::string proxy_;
  std::wstring failure_;
  SilenceBudget* budget_ = nullptr;
  RequestSilence silence_;  // of the request under way
  long stallSeconds_ = 0;   // the stall window asked for
  bool connected_ = false;  // the request is on its way (or answered)
  bool stalled_ = false;    // Progress() ended it for its silence
};

}  // namespace Download
