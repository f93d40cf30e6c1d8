#include "download/curl_transfer.h"

#include <cerrno>
#include <cstring>

#include "download/content_range.h"
#include "download/download_codes.h"
#include "download/failure_text.h"
#include "download/server_certificate.h"
#include "utils/log.h"
#include "utils/text.h"

namespace Download {

namespace {

// The host of `url`, as libcurl's own parser reads it.
std::string HostOf(const char* url) {
  // Returned empty when libcurl gives no URL handle or cannot parse the URL.
  std::string host;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    // curl_url_get hands over a string libcurl allocated: it is copied, then released with
    // curl_free.
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  return host;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // A text shorter than the prefix already differs at its terminating null, so nothing past it is
  // read.
  return _strnicmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CurlTransfer::CurlTransfer(const std::atomic<bool>* cancel)
    : curl_(curl_easy_init()), cancel_(cancel) {}

// Results are ORed, so a non-zero return says only that some option was refused and need not be a
// real libcurl code: 48 and 43 together give 59.
int CurlTransfer::Prepare(const std::string& url, long stallSeconds) {
  if (!curl_) return CURLE_FAILED_INIT;
  // Perform needs the start URL again to ask the route about it.
  startUrl_ = url;
  CURL* c = curl_.get();
  // From https only https; plain http may go up to https.
  const char* redirects = StartsWithNoCase(url, "http:") ? "http,https" : "https";
  int result = curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  result |= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  result |= curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
  result |= curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, redirects);
  result |= curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  stallSeconds_ = stallSeconds;
  result |= SetWindows();
  result |= curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Header bytes count as bytes (probes have no body); SetBody keeps it.
  result |= curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CurlTransfer::Header);
  // libcurl keeps this raw pointer, so the object must stay at its address while the handle is in
  // use.
  result |= curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  result |= curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &CurlTransfer::Prereq);
  result |= curl_easy_setopt(c, CURLOPT_PREREQDATA, this);
  // Without this libcurl never calls Progress, and the cancel flag would go unseen during a
  // transfer.
  result |= curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  result |= curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::Progress);
  result |= curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  return result;
}

int CurlTransfer::SetBody(BodyTarget* target) {
  body_ = target;
  // Asked from 100 with last -1 and total 1000, end_ becomes 999. With the total unknown as well
  // it stays -1, and Write stores without a limit.
  end_ = target->last >= 0 ? target->last : (target->total > 0 ? target->total - 1 : -1);
  position_ = target->first;
  CURL* c = curl_.get();
  int result = curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlTransfer::Write);
  result |= curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  result |= curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CurlTransfer::Header);
  result |= curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  return result;
}

int CurlTransfer::Perform() {
  const int result = PerformRequest();
  NoteFailure(result);
  return result;
}

void CurlTransfer::NoteFailure(int result) {
  long status = 0;
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  // A write that found the disk full says so, not only that it failed.
  const bool diskFull = result == CURLE_WRITE_ERROR && systemError_ == ENOSPC;
  failure_ = CurlFailureText(diskFull ? kDiskFull : result, status);
  if (failure_.empty()) return;
  // The URL that failed: after redirects, the one that answered.
  char* effective = nullptr;
  std::string url = startUrl_;
  if (curl_easy_getinfo(curl_.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr && effective[0] != '\0') {
    url = effective;
  }
  failure_ += L" for " + Utils::ToWide(url, CP_UTF8);
  LOG_LINE(L"request failed: %s\r\n", failure_.c_str());
}

int CurlTransfer::PerformRequest() {
  failure_.clear();
  proxy_.clear();
  if (route != nullptr) {
    const UserProxy known = route->Known(startUrl_);
    if (!known.proxy.empty() && !UseProxy(known)) return CURLE_FAILED_INIT;
  }
  if (proxy_.empty()) LOG_LINE(L"direct: %hs\r\n", startUrl_.c_str());
  int result = PerformOnce();
  const bool stopping = cancel_ != nullptr && cancel_->load();
  if (route != nullptr && proxy_.empty() && !stopping && DirectRouteFailed(result)) {
    // After a redirect the host that failed may not be the first one.
    char* failed = nullptr;
    std::string failedUrl = startUrl_;
    if (curl_easy_getinfo(curl_.get(), CURLINFO_EFFECTIVE_URL, &failed) == CURLE_OK &&
        failed != nullptr) {
      failedUrl = failed;
    }
    const UserProxy choice = route->FallBack(startUrl_, failedUrl, result);
    if (!choice.proxy.empty() && UseProxy(choice)) result = PerformOnce();
  }
  if (!proxy_.empty()) {
    long status = 0;
    long connectStatus = 0;
    curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl_.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    if (status == 407 || connectStatus == 407) {
      LOG_LINE(L"proxy %hs refused the request: 407, the user's credentials not accepted\r\n",
               proxy_.c_str());
      return kProxyRefused;
    }
    if (result != CURLE_OK) LOG_LINE(L"through proxy %hs:%d\r\n", proxy_.c_str(), result);
  }
  if (certificateRefused_) return CURLE_PEER_FAILED_VERIFICATION;
  if (rangeRefused_) return CURLE_RANGE_ERROR;
  if (writeFailed_) return CURLE_WRITE_ERROR;
  if (body_ != nullptr && body_->file != nullptr) {
    // Wine's fclose reports no failed write: the buffer is written and
    // checked here.
    if (!body_->file->Flush()) {
      systemError_ = errno;
      LOG_LINE(L"part file write failed:%d\r\n", systemError_);
      return CURLE_WRITE_ERROR;
    }
  }
  if (tooLong_) return kBodyTooLong;
  if (endMoved_ && result == CURLE_WRITE_ERROR) return CURLE_OK;
  return result;
}

int CurlTransfer::SetWindows() {
  const long connectMs = static_cast<long>(silence_.Cut(kConnectTimeoutSeconds * 1000));
  int result = curl_easy_setopt(curl_.get(), CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  // libcurl's own check averages the speed over seconds and so overshoots
  // the window by up to five; Progress() keeps it, and this is the backstop.
  result |= curl_easy_setopt(curl_.get(), CURLOPT_LOW_SPEED_TIME,
                             silence_.CutSeconds(stallSeconds_) + 1);
  return result;
}

int CurlTransfer::PerformOnce() {
  // A second request on the handle starts its answer afresh; a direct one
  // that never connected stored nothing.
  answerChecked_ = false;
  tooLong_ = false;
  endMoved_ = false;
  encoded_ = false;
  contentRange_.clear();
  retryAfter_.clear();
  restarted_ = false;
  rangeIgnored_ = false;
  stored_ = 0;
  position_ = body_ != nullptr ? body_->first : 0;
  if (!silence_.Start(budget_, static_cast<DWORD>(stallSeconds_) * 1000)) {
    return CURLE_OPERATION_TIMEDOUT;
  }
  // A request after a failed one (through the proxy) gets what is left.
  SetWindows();
  connected_ = false;
  stalled_ = false;
  int result = curl_easy_perform(curl_.get());
  if (stalled_ && result == CURLE_ABORTED_BY_CALLBACK) result = CURLE_OPERATION_TIMEDOUT;
  silence_.End(result != CURLE_OK, result == CURLE_OPERATION_TIMEDOUT);
  return result;
}

// Decides whether the proxy is worth trying. A connect that ran out leaves a connect time of 0 and
// gives true; a server that accepted after 40 ms and then fell silent gives false, since the
// direct route did work.
bool CurlTransfer::DirectRouteFailed(int result) const {
  if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) return true;
  if (result != CURLE_OPERATION_TIMEDOUT) return false;
  // A time-out counts only where no connection was ever made.
  curl_off_t connected = 0;
  long status = 0;
  curl_easy_getinfo(curl_.get(), CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  return connected == 0 && status == 0;
}

bool CurlTransfer::UseProxy(const UserProxy& choice) {
  CURL* c = curl_.get();
  // libcurl copies string options, so this local may go when the function returns.
  const std::string proxyUrl = "http://" + choice.proxy;
  int result = curl_easy_setopt(c, CURLOPT_PROXY, proxyUrl.c_str());
  result |= curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  // The user's settings decided; the environment's exceptions do not apply.
  result |= curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  // SSPI with an empty name and password: the signed-in user's own
  // credentials, and never a password of ours on the wire.
  result |= curl_easy_setopt(c, CURLOPT_PROXYAUTH,
                             static_cast<unsigned long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
  result |= curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":");
  if (result != 0) {
    LOG_LINE(L"proxy %hs not taken:%d\r\n", choice.proxy.c_str(), result);
    return false;
  }
  // Set only once every option was accepted: a non-empty proxy_ is how Perform knows that the
  // request went through the proxy.
  proxy_ = choice.proxy;
  LOG_LINE(L"via proxy %hs (%s): %hs\r\n", proxy_.c_str(), choice.source.c_str(),
           startUrl_.c_str());
  return true;
}

int CurlTransfer::Prereq(void* self, char*, char*, int, int) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  char* scheme = nullptr;
  char* url = nullptr;
  CURL* c = transfer->curl_.get();
  const bool secure = curl_easy_getinfo(c, CURLINFO_SCHEME, &scheme) == CURLE_OK &&
                      scheme != nullptr && _stricmp(scheme, "https") == 0;
  // After a redirect this is already the new URL.
  if (secure && (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK ||
                 url == nullptr || !ServerCertificateTrusted(c, HostOf(url)))) {
    transfer->certificateRefused_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  transfer->connected_ = true;
  if (transfer->sending) transfer->sending();
  return CURL_PREREQFUNC_OK;
}

int CurlTransfer::Progress(void* self, curl_off_t totalDown, curl_off_t nowDown, curl_off_t,
                           curl_off_t) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  if (transfer->cancel_ != nullptr && transfer->cancel_->load()) return 1;
  // Called at least once a second, also while nothing arrives; the connect
  // has its own window.
  if (transfer->connected_ && transfer->silence_.Stalled()) {
    transfer->stalled_ = true;
    return 1;
  }
  if (transfer->progress && !transfer->progress(nowDown, totalDown)) return 1;
  return 0;
}

size_t CurlTransfer::Header(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  transfer->silence_.Byte();
  const std::string line(data, size * count);
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new answer (after a redirect or a 100): its own headers count.
    transfer->contentRange_.clear();
    transfer->encoded_ = false;
    transfer->retryAfter_.clear();
  } else if (StartsWithNoCase(line, "Content-Range:")) {
    transfer->contentRange_ = line.substr(14);
  } else if (StartsWithNoCase(line, "Content-Encoding:")) {
    transfer->encoded_ = line.find("identity") == std::string::npos;
  } else if (StartsWithNoCase(line, "Retry-After:")) {
    transfer->retryAfter_ = line.substr(12);
  }
  return size * count;
}

int64_t CurlTransfer::Bound() const {
  if (end_ >= 0) return end_ + 1;
  const int64_t limit = body_ != nullptr ? body_->limit : -1;
  if (limit < 0 || !encoded_) return limit;
  // What deflate can make of `limit` bytes at worst, and a gzip wrapper.
  return limit + (limit >> 12) + (limit >> 14) + (limit >> 25) + 64;
}

ServerAnswer CurlTransfer::answer() const {
  ServerAnswer answer;
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  if (!retryAfter_.empty()) answer.retryAfterMs = RetryAfterMs(retryAfter_);
  return answer;
}

bool CurlTransfer::CheckAnswer() {
  const BodyTarget& target = *body_;
  long status = 0;
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status);
  const bool ranged = target.first > 0 || target.last >= 0;
  if (status == 0) return true;  // file:// answers have no status; they serve what was asked
  if (!ranged) return status == 200 && AnnouncedFits();
  if (status == 200) {
    rangeIgnored_ = true;
    if (!target.wholeBodyReplaces) {
      LOG_LINE(L"range ignored by the server\r\n");
      return false;
    }
    position_ = 0;
    if (!AnnouncedFits()) return false;
    // The bytes held so far are replaced by the whole body.
    if (!target.file->Truncate()) {
      systemError_ = errno;
      writeFailed_ = true;
      return false;
    }
    LOG_LINE(L"range ignored by the server: the whole body from 0\r\n");
    restarted_ = true;
    return true;
  }
  ContentRange range;
  const bool parsed = ParseContentRange(contentRange_, range);
  if (status != 206 || !parsed || range.first != target.first ||
      (end_ >= 0 && range.last != end_) || (target.total >= 0 && range.total != target.total)) {
    LOG_LINE(L"range answer refused: status %ld, Content-Range %hs\r\n", status,
             contentRange_.c_str());
    return false;
  }
  return AnnouncedFits();
}

bool CurlTransfer::AnnouncedFits() {
  // A body announced longer than may be stored is refused before its first
  // byte.
  curl_off_t announced = -1;
  const int64_t bound = Bound();
  if (bound < 0 ||
      curl_easy_getinfo(curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced < 0 || position_ + announced <= bound) {
    return true;
  }
  LOG_LINE(L"body of %I64d bytes from %I64d goes past byte %I64d: refused\r\n",
           static_cast<int64_t>(announced), position_, bound);
  tooLong_ = true;
  return false;
}

size_t CurlTransfer::Write(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<CurlTransfer*>(self);
  transfer->silence_.Byte();
  BodyTarget* target = transfer->body_;
  if (target == nullptr || target->file == nullptr || !target->file->IsOpen()) return 0;
  if (!transfer->answerChecked_) {
    transfer->answerChecked_ = true;
    if (!transfer->CheckAnswer()) {
      if (!transfer->writeFailed_ && !transfer->tooLong_) transfer->rangeRefused_ = true;
      return 0;
    }
  }
  const size_t want = size * count;
  const int64_t bound = transfer->Bound();
  if (bound >= 0 && transfer->position_ + static_cast<int64_t>(want) > bound) {
    LOG_LINE(L"body goes past byte %I64d: refused\r\n", bound);
    transfer->tooLong_ = true;
    return 0;
  }
  size_t allowed = want;
  const size_t written =
      target->cursor == nullptr
          ? target->file->Append(data, want)
          : target->cursor->Take(want, [&](size_t count) {
              allowed = count;
              return count == 0 ? 0 : target->file->Append(data, count);
            });
  transfer->position_ += static_cast<int64_t>(written);
  transfer->stored_ += static_cast<int64_t>(written);
  if (written != allowed) {
    transfer->systemError_ = errno;
    transfer->writeFailed_ = true;
    LOG_LINE(L"part file write failed:%d\r\n", transfer->systemError_);
    return 0;
  }
  if (allowed < want) {
    // The rest of this answer is another connection's now.
    transfer->endMoved_ = true;
    return 0;
  }
  return written;
}

}  // namespace Download
