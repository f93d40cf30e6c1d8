#include "download/curl_client.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "download/curl_downloader.h"
#include "download/curl_transfer.h"
#include "download/failure_text.h"
#include "download/md5.h"
#include "download/part_files.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/unique_handle.h"
#include "utils/held_folder.h"

namespace {

// Process-wide, shared by all clients. Null here and 0 below mean the normal clock and stall
// window.
std::atomic<int64_t (*)()> g_clock{nullptr};
std::atomic<long> g_stallSeconds{0};

int64_t NowSeconds() {
  int64_t (*clock)() = g_clock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

long StallSeconds() {
  const long seconds = g_stallSeconds.load();
  return seconds > 0 ? seconds : CurlClient::kStallSeconds;
}

void EnsureCurlInitialized() {
  // curl_easy_init would do it lazily, but not safely on several threads.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// Claims every byte as taken; a smaller count would make libcurl end the request with a write
// error.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// The options both redirect-following probes share; 0 when all taken.
int PrepareProbe(Download::CurlTransfer& probe, const std::string& url,
                 Download::ProxyRoute* route) {
  probe.route = route;
  // The results are ORed, so 0 means that every option was taken. With two different refusals the
  // value is no single libcurl code: 43 | 48 gives 59.
  int result = probe.Prepare(url, StallSeconds());
  result |= curl_easy_setopt(probe.get(), CURLOPT_FOLLOWLOCATION, 1L);
  result |= curl_easy_setopt(probe.get(), CURLOPT_NOBODY, 1L);
  result |= curl_easy_setopt(probe.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
  return result;
}

}  // namespace

CurlClient::CurlClient(const std::wstring& url, const std::wstring& targetPath,
                       CCurlDownloader* owner)
    : url(url), targetPath(targetPath), owner(owner), progressSink(&CCurlDownloader::OnProgress) {
  EnsureCurlInitialized();
}

CurlClient::~CurlClient() {
  part_.Close();
  Utils::DeletePlainFile(GetFilePath(true));
  stopRequested = true;
}

std::wstring CurlClient::GetFilePath(bool withPartSuffix) const {
  if (!withPartSuffix) return targetPath;
  return Download::PartFilePath(targetPath, GetUrlMd5(realUrl), Download::kWholeBodyPart);
}

void CurlClient::SetClockForTesting(int64_t (*clock)()) { g_clock = clock; }
void CurlClient::SetStallSecondsForTesting(long seconds) { g_stallSeconds = seconds; }

int CurlClient::Start() {
  LOG_LINE(L"start download\r\n");
  const std::string urlText = Utils::StartsWith(url, L"file:///")
                                  ? Utils::ToNarrow(url, CP_ACP)
                                  : Utils::ToNarrow(url, CP_UTF8);

  probeFailure_ = 0;
  failure_.clear();
  requestFailure_.clear();
  lastAnswer_ = {};
  if (realUrl.empty() || fileLength < MinPackageSize) Head(urlText, realUrl, fileLength);
  int result = 0;
  if (realUrl.empty() || fileLength < MinPackageSize) {
    // The other probes would meet the same certificate, proxy, loop or
    // silence.
    if (probeFailure_ == 0) realUrl = GetRealUrl_Str(urlText);
    if (probeFailure_ == 0 && !realUrl.empty()) fileLength = GetDownloadFileLength_Str(realUrl);
    if (fileLength < MinPackageSize) result = probeFailure_ != 0 ? probeFailure_ : kSizeRefused;
  }
  if (result == 0 && fileLength > static_cast<double>(Download::kMaxPackageSize)) {
    LOG_LINE(L"package of %.0f bytes refused\r\n", fileLength);
    result = kTooLarge;
  }
  if (result == 0) {
    const int64_t length = static_cast<int64_t>(fileLength);
    const std::wstring partWide = GetFilePath(true);
    if (part_.IsOpen() && part_.Path() != partWide) part_.Close();
    if (!othersSwept_) {
      othersSwept_ = true;
      Download::DeleteOtherPartFiles(targetPath, Download::kWholeBodyPart, partWide);
    }
    // One larger than the package is not its part: it starts again from
    // zero.
    if (!part_.IsOpen() &&
        !part_.Open(partWide, Download::DigestKindOfUrl(realUrl), length)) {
      LOG_LINE(L"part file not held:%lu\r\n", ::GetLastError());
      result = kPartFileFailed;
    }
    const int64_t held = part_.Size();
    resumeFrom = held;
    // A whole part (its rename failed before) needs no transfer.
    if (result == 0 && held != length) result = Transfer(held);
  }
  // A package left only as the part file is not a finished download.
  if (result == 0 && !part_.RenameTo(GetFilePath(false))) {
    LOG_LINE(L"rename part file failed:%lu\r\n", ::GetLastError());
    result = kRenameFailed;
  }
  if (result != 0) {
    // The request that failed says more than the attempt's code (a size
    // refused after a 404, say); without one, the code and the URL.
    failure_ = requestFailure_;
    if (failure_.empty()) {
      failure_ = Download::CurlFailureText(result, 0) + L" for " +
                 Utils::ToWide(realUrl.empty() ? urlText : realUrl, CP_UTF8);
    }
    LOG_LINE(L"error:%d:%s\r\n", result, failure_.c_str());
  }
  LOG_LINE(L"end download\r\n");
  return result;
}

int CurlClient::Transfer(int64_t held) {
  Download::CurlTransfer transfer(&stopRequested);
  if (!transfer) return kNoHandle;
  transfer.route = &route_;
  transfer.SetSilenceBudget(silence_);

  Download::BodyTarget body;
  body.file = &part_;
  body.first = held;
  // The body is stored as it comes (a gzip answer included), so its length
  // need not be the probe's.
  body.wholeBodyReplaces = true;
  // Nothing past the probed length is the package.
  body.limit = static_cast<int64_t>(fileLength);
  // Sent as a plain header: libcurl is not asked to decode, so a compressed
  // body is stored exactly as it arrives.
  Utils::unique_curl_slist headers(curl_slist_append(nullptr, "Connection: keep-alive"));
  curl_slist_append(headers.get(), "Accept-Encoding: gzip, deflate");
  CURL* curl = transfer.get();
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 10L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
  int options = transfer.Prepare(realUrl, StallSeconds());
  options |= curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  options |= transfer.SetBody(&body);
  options |= curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, Download::kReceiveBufferBytes);
  // A range rather than libcurl's resume: a server that ignores it then
  // sends the whole body, which replaces the part within this attempt.
  const std::string range = std::to_string(held) + "-";
  if (held > 0) options |= curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (options != 0) return options;

  transfer.progress = [this, &transfer](curl_off_t now, curl_off_t total) {
    OnTransferProgress(now, total, transfer.restarted());
    return true;
  };
  handle = curl;
  int result = transfer.Perform();
  handle = nullptr;
  // The transfer's failure is the attempt's, whatever a probe met before.
  if (!transfer.failure().empty()) requestFailure_ = transfer.failure();
  if (result != CURLE_OK) lastAnswer_ = transfer.answer();
  if (result == CURLE_WRITE_ERROR) {
    if (transfer.systemError() == ENOSPC) result = kDiskFull;
    // The digest may count bytes the file never got.
    part_.Close();
  } else if (result == CURLE_RANGE_ERROR && !part_.Truncate()) {
    // The answer did not continue the part: start again from zero.
    part_.Delete();
  }
  return result;
}

void CurlClient::OnTransferProgress(curl_off_t nowDown, curl_off_t totalDown, bool restarted) {
  // After a restart the count begins at the start of the file. With 60 of 100 MiB held and 10 MiB
  // received anew, the old offset would give 70% instead of 10%.
  if (restarted) resumeFrom = 0;
  const int64_t now = NowSeconds();
  // At most one report for each whole second; other calls return here.
  if (now - lastProgressTime < 1) return;
  lastProgressTime = now;

  curl_off_t speed = 0;
  if (handle == nullptr || curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) {
    speed = 0;
  }
  double percent = 0.0;
  if (fileLength > MinPackageSize) {
    // nowDown counts this transfer alone, so the resumed bytes are added: 30 MiB held and 20 MiB
    // received of 100 MiB give 50%.
    percent = static_cast<double>(resumeFrom + nowDown) / fileLength * 100.0;
  } else {
    // Without a usable probed size the percentage rests on libcurl's own total, which is 0 while
    // unknown.
    if (nowDown <= 0 || totalDown <= 0) return;
    percent = static_cast<double>(nowDown) * 100.0 / static_cast<double>(totalDown);
  }
  if (percent == 0.0) return;
  progressSink(owner, static_cast<double>(speed), percent);
  if (totalDown != 0) {
    // Both sizes are in MiB and cover this transfer only, while the percentage includes resumed
    // bytes. The factor 0.0009765625 is 1/1024, so the speed is logged in KiB per second.
    LOG_LINE(L" %dM %dM   progress:%f%%  speed:%f \n", static_cast<int>(nowDown / 1048576),
             static_cast<int>(totalDown / 1048576), static_cast<double>(static_cast<float>(percent)),
             static_cast<double>(static_cast<float>(static_cast<double>(speed) * 0.0009765625)));
  }
}

void CurlClient::NoteAnswer(const Download::CurlTransfer& probe) {
  const Download::ServerAnswer answer = probe.answer();
  if (answer.status < 400 || probeFailure_ != 0) return;
  lastAnswer_ = answer;
  // "Not now" would be the other probes' answer too. Any other status
  // leaves the length unknown, and the next probe, which reads the length
  // without looking at the status, may still find the package.
  if (Download::IsTransientStatus(answer.status)) probeFailure_ = CURLE_HTTP_RETURNED_ERROR;
}

// The first failure noted in an attempt stays. Others, such as a failed connection, are not noted,
// so the next probe is still tried.
void CurlClient::NoteProbe(int result) {
  if (probeFailure_ != 0) return;
  if (result == CURLE_PEER_FAILED_VERIFICATION || result == kProxyRefused ||
      result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_OPERATION_TIMEDOUT) {
    probeFailure_ = result;
  }
}

void CurlClient::NoteRequest(const Download::CurlTransfer& request) {
  if (requestFailure_.empty()) requestFailure_ = request.failure();
}

void CurlClient::Head(const std::string& url, std::string& effectiveUrl, double& length) {
  effectiveUrl.clear();
  length = -1.0;
  Download::CurlTransfer probe(&stopRequested);
  if (!probe) return;
  probe.SetSilenceBudget(silence_);
  int result = PrepareProbe(probe, url, &route_);
  if (result == 0) {
    result = probe.Perform();
    NoteProbe(result);
    NoteRequest(probe);
    NoteAnswer(probe);
  }
  char* effective = nullptr;
  if (curl_easy_getinfo(probe.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr) {
    effectiveUrl = effective;
  }
  curl_off_t reported = -1;
  curl_easy_getinfo(probe.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reported);
  long status = 0;
  if (curl_easy_getinfo(probe.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return;
  if (status >= 200 && status <= 399) length = static_cast<double>(reported);
}

std::string CurlClient::GetRealUrl_Str(const std::string& url) {
  std::string effective;
  Download::CurlTransfer probe(&stopRequested);
  probe.SetSilenceBudget(silence_);
  if (probe && PrepareProbe(probe, url, &route_) == 0) {
    const int result = probe.Perform();
    NoteProbe(result);
    NoteRequest(probe);
    NoteAnswer(probe);
    char* reported = nullptr;
    if (result == 0 &&
        curl_easy_getinfo(probe.get(), CURLINFO_EFFECTIVE_URL, &reported) == CURLE_OK &&
        reported != nullptr) {
      effective = reported;
    }
  }
  return effective.empty() ? url : effective;
}

double CurlClient::GetDownloadFileLength_Str(const std::string& url) {
  Download::CurlTransfer probe(&stopRequested);
  if (!probe) return -1.0;
  probe.SetSilenceBudget(silence_);
  curl_off_t length = -1;
  probe.route = &route_;
  int result = probe.Prepare(url, StallSeconds());
  result |= curl_easy_setopt(probe.get(), CURLOPT_HEADER, 1L);
  result |= curl_easy_setopt(probe.get(), CURLOPT_NOBODY, 1L);
  result |= curl_easy_setopt(probe.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
  if (result == 0) {
    NoteProbe(probe.Perform());
    NoteRequest(probe);
    NoteAnswer(probe);
    curl_easy_getinfo(probe.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  }
  return static_cast<double>(length);
}
