#include "download/winhttp_downloader.h"

#include <windows.h>

#include <atomic>

#include "download/package_verifier.h"
#include "download/verdict_events.h"
#include "download/winhttp_client.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {
std::atomic<int> g_receiveTimeout{0};
}  // namespace

void WinHttpDownloader::SetReceiveTimeoutForTesting(int milliseconds) {
  g_receiveTimeout = milliseconds;
}

WinHttpDownloader::WinHttpDownloader(DownloadCallback callback, const std::wstring& url,
                                     const std::wstring& targetPath)
    : callback(std::move(callback)), targetPath(targetPath), url(url) {
  run.SetFailureCallback(this->callback);
}

WinHttpDownloader::~WinHttpDownloader() {
  run.RequestStop();
  {
    std::lock_guard<Utils::Mutex> lock(clientLock);
    if (activeClient != nullptr) activeClient->Abort();
  }
  run.Stop();
}

void WinHttpDownloader::Start() {
  run.Start([this] { RequestWorker(this); });
}

void WinHttpDownloader::Report(int code, double value, const wchar_t* text) {
  run.Report(callback, code, value, text);
}

void WinHttpDownloader::Finish(int code, double value, const wchar_t* text) {
  run.EndRun();
  Report(code, value, text);
}

// The body into `partPath`; false after the failure has been reported.
bool WinHttpDownloader::Fetch(const std::wstring& partPath, Download::PackageFile& package,
                              std::string& effectiveUrl) {
  WinHttpClient client(url);
  client.responseFile = partPath;
  client.responseHold = &package;
  client.cancel = run.StopFlag();
  if (g_receiveTimeout > 0) client.receiveTimeout = g_receiveTimeout;
  int lastPercent = 0;
  client.progress = [this, &lastPercent](int64_t received, int64_t length) {
    if (run.Stopping()) return false;
    if (length <= 0) return true;
    const int percent = static_cast<int>(received * 100 / length);
    if (percent > lastPercent) {
      lastPercent = percent;
      Report(DL_CODE_PROGRESS, percent / 100.0, L"");
    }
    return true;
  };
  {
    std::lock_guard<Utils::Mutex> lock(clientLock);
    activeClient = &client;
  }
  LOG_LINE(L"start download\r\n");
  // Stopped before the request could be registered: nothing is sent.
  const bool ok = !run.Stopping() && client.SendRequest(L"GET");
  {
    std::lock_guard<Utils::Mutex> lock(clientLock);
    activeClient = nullptr;
  }
  LOG_LINE(L"end download:%d status:%lu error:%lu\r\n", ok ? 1 : 0, client.statusCode,
           client.lastError);
  if (!ok) {
    package.Close();
    ::DeleteFileW(partPath.c_str());
    const bool badStatus = client.statusCode != 0 && client.statusCode != 200;
    Finish(DL_CODE_FAIL,
           badStatus ? static_cast<double>(client.statusCode)
                     : static_cast<double>(client.lastError),
           Download::kFinalText);
    return false;
  }
  if (client.received < kMinSize) {
    // No package is that small; an empty one would pass the empty digest.
    LOG_LINE(L"body of %I64d bytes refused\r\n", client.received);
    package.Delete();
    Finish(DL_CODE_FAIL, ERROR_INVALID_DATA, Download::kFinalText);
    return false;
  }
  // The digest is named by the URL the package really came from.
  effectiveUrl =
      Utils::ToNarrow(client.effectiveUrl.empty() ? url : client.effectiveUrl, CP_UTF8);
  return true;
}

unsigned WinHttpDownloader::RequestWorker(void* context) {
  auto* self = static_cast<WinHttpDownloader*>(context);
  self->Report(DL_CODE_START, 1.0, L"");
  if (self->targetPath.empty()) {
    self->Finish(DL_CODE_FAIL, 1.0, L"");
    return 0;
  }
  const std::wstring partPath = self->targetPath + L".part";
  std::string effective;
  // Held from the first byte of the body to the verdict, with its digest.
  Download::PackageFile package;
  if (!self->Fetch(partPath, package, effective)) return 0;
  const Download::VerdictOutcome outcome = Download::MapVerdict(
      Download::VerifyPackage(effective, package), Download::kWinHttpTexts, self->retryUsed,
      [self](int code, const wchar_t* text) { self->Report(code, 0.0, text); });
  if (!outcome.accepted) {
    LOG_LINE(L"package rejected\r\n");
    package.Delete();
    self->Finish(DL_CODE_FAIL, 0.0, Download::kFinalText);
    return 0;
  }
  if (!package.RenameTo(self->targetPath)) {
    const DWORD error = ::GetLastError();
    LOG_LINE(L"move to the target failed:%lu\r\n", error);
    package.Delete();
    self->Finish(DL_CODE_FAIL, static_cast<double>(error), Download::kFinalText);
    return 0;
  }
  // From here the receiver of 1003 holds it (the orchestrator, for reading).
  package.Close();
  self->Finish(DL_CODE_SUCCESS, 0.0, Download::kFinalText);
  return 0;
}
