#include "download/winhttp_client.h"

#include <winhttp.h>

#include <cerrno>
#include <cwchar>
#include <vector>

#include "download/download_codes.h"
#include "download/content_range.h"
#include "download/failure_text.h"
#include "download/retry_policy.h"
#include "download/user_proxy.h"
#include "utils/log.h"
#include "utils/text.h"

using Download::GetWinHttpApi;
using Download::unique_hinternet;

namespace {

// Wine's WinHTTP receives 8 KiB at a time whatever is asked, and fills a
// larger ask by looping inside; a block that stays in the core's cache
// between the read, the write and the digest was faster than 1 MiB.
constexpr DWORD kReadBlock = 256 * 1024;

// `location` of a redirect against the URL that answered with it.
std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location) {
  if (location.compare(0, 7, L"http://") == 0 || location.compare(0, 8, L"https://") == 0) {
    return location;
  }
  const size_t scheme = base.find(L"://");
  if (scheme == std::wstring::npos) return location;
  const size_t pathStart = base.find(L'/', scheme + 3);
  const std::wstring origin = base.substr(0, pathStart);
  if (!location.empty() && location[0] == L'/') return origin + location;
  const std::wstring path = pathStart == std::wstring::npos ? L"/" : base.substr(pathStart);
  return origin + path.substr(0, path.find_last_of(L'/') + 1) + location;
}

// The answer's Retry-After in milliseconds from now, -1 without one.
int64_t RetryAfterOf(void* request) {
  wchar_t text[64] = {};
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  if (!GetWinHttpApi()->QueryHeaders(request, WINHTTP_QUERY_RETRY_AFTER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, text, &bytes,
                                     WINHTTP_NO_HEADER_INDEX)) {
    return -1;
  }
  return Download::RetryAfterMs(Utils::ToNarrow(text, CP_UTF8));
}

void DebugMessage(const wchar_t* format, DWORD error) {
  // The run time's own formatter; the last NUL stays whatever the length.
  wchar_t text[128] = {};
  _snwprintf(text, 127, format, static_cast<int>(error));
  ::OutputDebugStringW(text);
}

}  // namespace

WinHttpClient::WinHttpClient(const std::wstring& url) : url(url) {}

void WinHttpClient::Abort() {
  std::lock_guard<Utils::Mutex> lock(activeLock_);
  // Closing the request makes the blocked call fail; its owner then lets the
  // handle go without closing it again.
  if (activeRequest_ != nullptr) {
    if (const Download::WinHttpApi* api = GetWinHttpApi()) api->CloseHandle(activeRequest_);
    activeRequest_ = nullptr;
    requestAborted_ = true;
  }
}

void CALLBACK WinHttpClient::OnStatus(void*, DWORD_PTR context, DWORD status, void* information,
                                      DWORD length) {
  auto* self = reinterpret_cast<WinHttpClient*>(context);
  if (self == nullptr || status != WINHTTP_CALLBACK_STATUS_REDIRECT || information == nullptr) {
    return;
  }
  // `length` counts characters; the text is not always terminated.
  const auto* text = static_cast<const wchar_t*>(information);
  size_t count = 0;
  while (count < length && count < 8192 && text[count] != L'\0') ++count;
  self->redirectedUrl_ =
      ResolveLocation(self->redirectedUrl_, std::wstring(text, count));
}

bool WinHttpClient::SendRequest(const std::wstring& verb) {
  statusCode = 0;
  effectiveUrl.clear();
  contentLength = -1;
  received = 0;
  usedProxy = false;
  fileFailed_ = false;
  if (url.empty()) {
    lastError = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (_wcsicmp(verb.c_str(), L"GET") != 0 && _wcsicmp(verb.c_str(), L"POST") != 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return false;
  }
  const Download::WinHttpApi* api = GetWinHttpApi();
  if (api == nullptr) {
    lastError = ERROR_MOD_NOT_FOUND;
    return false;
  }
  if (!session) {
    session.reset(api->Open(userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      lastError = ::GetLastError();
      return false;
    }
  }
  Target target;
  if (!Crack(url, target)) return false;
  // A server that never answers, or stops sending, ends the request within
  // the run's silence budget, whatever attempts are left.
  Download::SilenceBudget silence;
  Download::RetryPolicy retries(Download::kWinHttpRetries, &silence, cancel);
  for (int attempt = 1;; ++attempt) {
    if (!attemptSilence_.Start(&silence, OrNoLimit(receiveTimeout))) {
      lastError = ERROR_WINHTTP_TIMEOUT;
      return false;
    }
    SetAttemptTimeouts();
    answer_ = {};
    const Attempt outcome = RunAttempt(target, verb);
    attemptSilence_.End(outcome != Attempt::kDone, lastError == ERROR_WINHTTP_TIMEOUT);
    if (outcome == Attempt::kDone) return true;
    LOG_LINE(L"request failed (WinHttp attempt %d): %s\r\n", attempt, FailureText().c_str());
    if (outcome == Attempt::kFinal) return false;
    if (!retries.AllowsAnother(static_cast<int>(lastError), answer_)) return false;
    retries.Pause();
    if (cancel != nullptr && cancel->load()) {
      lastError = ERROR_OPERATION_ABORTED;
      return false;
    }
  }
}

std::wstring WinHttpClient::FailureText() const {
  // The file's error is the disk's, whatever WinHTTP's codes would say.
  const std::wstring why =
      fileFailed_ && lastError != ERROR_DISK_FULL
          ? L"disk: the file could not be written (" + std::to_wstring(lastError) + L")"
          : Download::WinHttpFailureText(lastError, statusCode);
  if (why.empty()) return why;
  const std::wstring& failed =
      !effectiveUrl.empty() ? effectiveUrl : (!redirectedUrl_.empty() ? redirectedUrl_ : url);
  return why + L" for " + failed;
}

bool WinHttpClient::Crack(const std::wstring& from, Target& target) {
  wchar_t host[260] = {};
  wchar_t path[1300] = {};
  wchar_t extra[1300] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = 260;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 1300;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 1300;
  if (!GetWinHttpApi()->CrackUrl(from.c_str(), 0, 0, &parts)) {
    lastError = ::GetLastError();
    LOG_LINE(L"WinHttpCrackUrl failed:%lu\r\n", lastError);
    return false;
  }
  target.host = host;
  target.port = parts.nPort;
  target.object = std::wstring(path) + extra;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

void WinHttpClient::SetAttemptTimeouts() {
  const auto cut = [this](int ms) { return static_cast<int>(attemptSilence_.Cut(OrNoLimit(ms))); };
  timeouts_.resolve = cut(resolveTimeout);
  timeouts_.connect = cut(connectTimeout);
  timeouts_.send = cut(sendTimeout);
  timeouts_.receive = static_cast<int>(attemptSilence_.WindowMs());
  ApplyTimeouts(session.get());
}

void WinHttpClient::ApplyTimeouts(void* handle) const {
  GetWinHttpApi()->SetTimeouts(handle, timeouts_.resolve, timeouts_.connect, timeouts_.send,
                               timeouts_.receive);
}

bool WinHttpClient::Send(const Target& target, const std::wstring& verb,
                         unique_hinternet& connection, unique_hinternet& request,
                         const std::wstring& headers) {
  const Download::WinHttpApi* api = GetWinHttpApi();
  request.reset();
  connection.reset();
  HINTERNET owner = session.get();
  const bool viaProxy = !proxyName_.empty();
  if (viaProxy) {
    if (!proxySession_) {
      proxySession_.reset(api->Open(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                    proxyName_.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
      if (!proxySession_) {
        lastError = ::GetLastError();
        return false;
      }
    }
    owner = proxySession_.get();
    ApplyTimeouts(owner);
  }
  connection.reset(api->Connect(owner, target.host.c_str(), target.port, 0));
  if (!connection) {
    lastError = ::GetLastError();
    LOG_LINE(L"WinHttpConnect failed:%lu\r\n", lastError);
    return false;
  }
  request.reset(api->OpenRequest(connection.get(), verb.c_str(), target.object.c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    lastError = ::GetLastError();
    return false;
  }
  // Windows bounds the wait for the answer's headers by this option, not by
  // the receive time-out.
  // Wine bounds the wait for an answer only by the request's own time-outs.
  ApplyTimeouts(request.get());
  DWORD responseTimeout = static_cast<DWORD>(timeouts_.receive);
  api->SetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                 sizeof(responseTimeout));
  // The package's digest is in the URL it finally comes from.
  redirectedUrl_ = url;
  api->SetStatusCallback(request.get(), &WinHttpClient::OnStatus, WINHTTP_CALLBACK_FLAG_REDIRECT,
                         0);
  if (viaProxy) {
    WINHTTP_PROXY_INFO info = {};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = const_cast<wchar_t*>(proxyName_.c_str());
    api->SetOption(request.get(), WINHTTP_OPTION_PROXY, &info, sizeof(info));
  }
  if (!api->SendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS
                                                       : headers.c_str(),
                        headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA,
                        0, 0, reinterpret_cast<DWORD_PTR>(this))) {
    lastError = ::GetLastError();
    LOG_LINE(L"WinHttpSendRequest failed:%lu%s\r\n", lastError, viaProxy ? L" (proxy)" : L"");
    return false;
  }
  return true;
}

WinHttpClient::Attempt WinHttpClient::RunAttempt(const Target& target, const std::wstring& verb) {
  const Download::WinHttpApi* api = GetWinHttpApi();
  unique_hinternet connection;
  unique_hinternet request;
  bool viaProxy = !proxyName_.empty();
  if (!Send(target, verb, connection, request)) {
    // Looked up after every failed send: the user may have changed the
    // settings since the last attempt.
    if (!TakeUserProxy()) return Attempt::kFailed;
    if (!Send(target, verb, connection, request)) return Attempt::kFailed;
    viaProxy = !proxyName_.empty();
  }
  if (!Receive(request)) {
    // A redirect loop stays one on the next attempt.
    return lastError == ERROR_OPERATION_ABORTED || lastError == ERROR_WINHTTP_REDIRECT_FAILED
               ? Attempt::kFinal
               : Attempt::kFailed;
  }
  const DWORD status = Status(request.get());
  if (status == 0) return Attempt::kFailed;
  statusCode = status;
  std::vector<wchar_t> buffer(4096, L'\0');
  DWORD urlBytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (api->QueryOption(request.get(), WINHTTP_OPTION_URL, buffer.data(), &urlBytes)) {
    effectiveUrl.assign(buffer.data());
  } else {
    // Not every WinHTTP answers this option; the redirects seen say the same.
    effectiveUrl = redirectedUrl_;
  }
  contentLength = AnnouncedLength(request.get());
  LOG_LINE(L"WinHttp status %lu url %s length %I64d\r\n", status, effectiveUrl.c_str(),
           contentLength);
  if (status != HTTP_STATUS_OK) {
    lastError = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    answer_.status = static_cast<long>(status);
    answer_.retryAfterMs = RetryAfterOf(request.get());
    // A busy server is asked again; any other answer stays what it is.
    return Download::IsTransientStatus(answer_.status) ? Attempt::kFailed : Attempt::kFinal;
  }
  if (contentLength > maxBody) {
    LOG_LINE(L"body of %I64d bytes refused\r\n", contentLength);
    lastError = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return Attempt::kFinal;
  }
  Download::PackageFile own;
  Download::PackageFile* file = nullptr;
  int64_t held = 0;
  if (placeBody) {
    file = responseHold;
    held = placeBody(effectiveUrl, contentLength);
    if (held < 0) {
      lastError = ::GetLastError();
      fileFailed_ = true;
      DebugMessage(L"Failed to open response file. Error code: %d", lastError);
      return Attempt::kFailed;
    }
  } else if (!responseFile.empty()) {
    file = responseHold != nullptr ? responseHold : &own;
    // Each attempt starts the body afresh: nothing of an earlier attempt or
    // an older file may stay in front of it.
    if (!file->Open(responseFile, Download::DigestKindOfUrl(Utils::ToNarrow(effectiveUrl, CP_UTF8)),
                    0)) {
      lastError = ::GetLastError();
      fileFailed_ = true;
      DebugMessage(L"Failed to open response file. Error code: %d", lastError);
      return Attempt::kFailed;
    }
  }
  bool read = false;
  if (held > 0 && held == contentLength) {
    LOG_LINE(L"WinHttp body of %I64d bytes already held\r\n", held);
    received = held;
    read = true;
  } else if (held > 0) {
    // Only the rest is asked for, from where the body really comes from.
    request.reset();
    connection.reset();
    read = ReadRest(file, held);
  } else {
    read = ReadBody(request.get(), file, 0);
  }
  if (!read) return lastError == ERROR_OPERATION_ABORTED ? Attempt::kFinal : Attempt::kFailed;
  usedProxy = viaProxy;
  lastError = 0;
  return Attempt::kDone;
}

bool WinHttpClient::Receive(unique_hinternet& request) {
  const Download::WinHttpApi* api = GetWinHttpApi();
  // Abandoning the request from another thread ends a wait for an answer
  // that never comes; Wine's WinHTTP ignores the receive time-out there.
  // The flag is read under the lock Abort takes, so no stop slips between.
  {
    std::lock_guard<Utils::Mutex> lock(activeLock_);
    if (cancel != nullptr && cancel->load()) {
      lastError = ERROR_OPERATION_ABORTED;
      return false;
    }
    activeRequest_ = request.get();
  }
  const bool answered = api->ReceiveResponse(request.get(), nullptr) != FALSE;
  const DWORD receiveError = ::GetLastError();
  {
    std::lock_guard<Utils::Mutex> lock(activeLock_);
    activeRequest_ = nullptr;
    if (requestAborted_) request.release();  // Abort closed it already
    requestAborted_ = false;
  }
  if (cancel != nullptr && cancel->load()) {
    lastError = ERROR_OPERATION_ABORTED;
    return false;
  }
  if (!answered) {
    lastError = receiveError;
    return false;
  }
  attemptSilence_.Byte();
  return true;
}

DWORD WinHttpClient::Status(void* request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!GetWinHttpApi()->QueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                     WINHTTP_NO_HEADER_INDEX)) {
    lastError = ::GetLastError();
    return 0;
  }
  return status;
}

int64_t WinHttpClient::AnnouncedLength(void* request) {
  wchar_t lengthText[32] = {};
  DWORD lengthBytes = sizeof(lengthText);
  if (!GetWinHttpApi()->QueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH,
                                     WINHTTP_HEADER_NAME_BY_INDEX, lengthText, &lengthBytes,
                                     WINHTTP_NO_HEADER_INDEX)) {
    return -1;
  }
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(lengthText, &end, 10);
  return end != lengthText && value >= 0 ? value : -1;
}

bool WinHttpClient::ReadRest(Download::PackageFile* file, int64_t held) {
  const Download::WinHttpApi* api = GetWinHttpApi();
  Target target;
  if (!Crack(effectiveUrl, target)) return false;
  const int64_t total = contentLength;
  const std::wstring range = L"Range: bytes=" + std::to_wstring(held) + L"-";
  unique_hinternet connection;
  unique_hinternet request;
  if (!Send(target, L"GET", connection, request, range) || !Receive(request)) return false;
  const DWORD status = Status(request.get());
  if (status == HTTP_STATUS_OK) {
    // The range was not honoured: the whole body replaces what was held.
    LOG_LINE(L"WinHttp range ignored: the whole body from 0\r\n");
    if (AnnouncedLength(request.get()) != total || !file->Truncate()) {
      lastError = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
      return false;
    }
    return ReadBody(request.get(), file, 0);
  }
  if (status != HTTP_STATUS_PARTIAL_CONTENT) {
    statusCode = status;
    answer_.status = static_cast<long>(status);
    answer_.retryAfterMs = RetryAfterOf(request.get());
  }
  Download::ContentRange answer;
  wchar_t text[128] = {};
  DWORD textBytes = sizeof(text) - sizeof(wchar_t);
  const bool got = status == HTTP_STATUS_PARTIAL_CONTENT &&
                   api->QueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_RANGE,
                                     WINHTTP_HEADER_NAME_BY_INDEX, text, &textBytes,
                                     WINHTTP_NO_HEADER_INDEX);
  const std::string narrow = Utils::ToNarrow(text, CP_ACP);
  if (!got || !Download::ParseContentRange(narrow, answer) || answer.first != held ||
      answer.last != total - 1 || answer.total != total) {
    LOG_LINE(L"WinHttp range answer refused: status %lu, Content-Range %s\r\n", status, text);
    // What is held may be what the server no longer has: the next attempt
    // starts from zero.
    file->Truncate();
    lastError = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return false;
  }
  return ReadBody(request.get(), file, held);
}

bool WinHttpClient::TakeUserProxy() {
  const Download::UserProxy choice = Download::LookUpUserProxy(
      Utils::ToNarrow(url, CP_UTF8), Download::ProxySources::kUsersOnly);
  LOG_LINE(L"WinHttp send failed (%lu): %s\r\n", lastError, choice.Describe().c_str());
  const std::wstring proxy = Utils::ToWide(choice.proxy, CP_UTF8);
  if (proxy == proxyName_) return false;
  proxyName_ = proxy;
  // The proxy's own session is for one proxy.
  proxySession_.reset();
  return true;
}

bool WinHttpClient::ReadBody(void* request, Download::PackageFile* file, int64_t offset) {
  const Download::WinHttpApi* api = GetWinHttpApi();
  std::vector<char> buffer(kReadBlock);
  // Counted from the body's start: what the file held before this answer
  // is part of it.
  received = offset;
  DWORD readError = 0;
  for (;;) {
    DWORD available = 0;
    if (!api->QueryDataAvailable(request, &available)) {
      readError = ::GetLastError();
      break;
    }
    if (available == 0) break;
    attemptSilence_.Byte();
    // Asking for a whole block rather than the few bytes said to be ready
    // saves most calls; the read still returns as soon as some arrived.
    const DWORD want = kReadBlock;
    DWORD got = 0;
    if (!api->ReadData(request, buffer.data(), want, &got)) {
      readError = ::GetLastError();
      break;
    }
    if (got == 0) break;
    // A chunked body has only the limit on packages; nothing of the block
    // that crosses a limit is stored.
    if (received + got > maxBody || (contentLength >= 0 && received + got > contentLength)) {
      LOG_LINE(L"WinHttp body goes past %I64d bytes: refused\r\n",
               contentLength >= 0 ? contentLength : maxBody);
      lastError = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
      return false;
    }
    if (file != nullptr && file->Append(buffer.data(), got) != got) {
      return WriteFailed(file);
    }
    received += got;
    if (progress && !progress(received, contentLength)) {
      lastError = ERROR_OPERATION_ABORTED;
      return false;
    }
  }
  // A body cut off by the connection is never taken for a whole one.
  if (readError != 0 || (contentLength >= 0 && received != contentLength)) {
    LOG_LINE(L"WinHttp body ended at %I64d of %I64d\r\n", received, contentLength);
    lastError = readError != 0 ? readError : ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return false;
  }
  // The stream keeps a buffer: the body is stored only once it is written.
  if (file != nullptr && !file->Flush()) return WriteFailed(file);
  return true;
}

bool WinHttpClient::WriteFailed(Download::PackageFile* file) {
  lastError = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
  fileFailed_ = true;
  DebugMessage(L"Failed to write response data. Error code: %d", lastError);
  // Its digest may count bytes it never got.
  file->Close();
  return false;
}
