#include "download/winhttp_downloader.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "download/md5.h"
#include "download/package_file.h"
#include "download/failure_text.h"
#include "download/part_files.h"
#include "download/package_verifier.h"
#include "download/run_controller.h"
#include "download/verdict_events.h"
#include "download/winhttp_client.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/text.h"

namespace {
std::atomic<int> g_receiveTimeout{0};
std::atomic<long long> g_maxBody{0};
std::atomic<int> g_liveRuns{0};
}  // namespace


// One run's state. It belongs to the downloader, or, once the downloader has
// let the run go, to a thread that waits for the run's worker and frees it.
struct WinHttpDownloader::Run {
  Run(DownloadCallback callback, const std::wstring& url, const std::wstring& targetPath)
      : callback(std::move(callback)), targetPath(targetPath), url(url) {
    run.SetFailureCallback(this->callback);
    ++g_liveRuns;
  }
  ~Run() {
    run.Stop();
    --g_liveRuns;
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void Report(int code, double value, const wchar_t* text) {
    run.Report(callback, code, value, text);
  }
  void Finish(int code, double value, const wchar_t* text) {
    run.EndRun();
    Report(code, value, text);
  }
  bool Fetch(Download::PackageFile& package, std::string& effectiveUrl);
  int64_t PlaceBody(Download::PackageFile& package, const std::wstring& from, int64_t length);
  // The run's last record: its end and why, by this downloader's name.
  void LogRunEnd(int code, const std::wstring& why) {
    const std::wstring text = Download::RunEndText(Download::kWinHttpName, code, why);
    LOG_LINE(L"%s\r\n", text.c_str());
    runEnd.Set(text);
  }

  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;
  Utils::Mutex clientLock;
  WinHttpClient* activeClient = nullptr;  // of the running request, for Abort
  bool retryUsed = false;                 // never set: a mismatch does not retry
  bool othersSwept = false;
  Download::SignerPins signers;           // the downloader's, when this run began
  Download::HeldPackage verified;
  Download::RunEndRecord runEnd;
  Download::RunController run;  // last: its thread uses the members above
};

void WinHttpDownloader::SetReceiveTimeoutForTesting(int milliseconds) {
  g_receiveTimeout = milliseconds;
}

void WinHttpDownloader::SetMaxBodyForTesting(long long bytes) { g_maxBody = bytes; }

int WinHttpDownloader::LiveRunsForTesting() { return g_liveRuns.load(); }

WinHttpDownloader::WinHttpDownloader(DownloadCallback callback, const std::wstring& url,
                                     const std::wstring& targetPath)
    : callback(std::move(callback)),
      targetPath(targetPath),
      url(url),
      current(std::make_unique<Run>(this->callback, url, targetPath)) {}

WinHttpDownloader::~WinHttpDownloader() { Abandon(std::move(current)); }

void WinHttpDownloader::Abandon(std::unique_ptr<Run> run) {
  if (!run) return;
  run->run.RequestStop();  // no event of it is delivered from here on
  {
    std::lock_guard<Utils::Mutex> lock(run->clientLock);
    if (run->activeClient != nullptr) run->activeClient->Abort();
  }
  if (run->run.Idle()) return;  // freed here: only its thread's last steps remain
  // Wine's WinHTTP keeps a request closed while it waits for an answer
  // waiting until its time-out: the run ends on its own, and is freed then.
  LOG_LINE(L"run left to end on its own\r\n");
  Download::RunDetached([orphan = run.release()] { delete orphan; });
}

void WinHttpDownloader::Start() {
  if (!current->run.OnWorker() && !current->run.Idle()) {
    auto next = std::make_unique<Run>(callback, url, targetPath);
    Abandon(std::move(current));
    current = std::move(next);
  }
  Run* run = current.get();
  // No worker of this run is going: either none is, or it is the caller.
  run->signers = Signers();
  run->run.StartOrReport([run] { RequestWorker(run); }, run->callback);
}

std::wstring WinHttpDownloader::LastRunEnd() const {
  return current ? current->runEnd.Get() : std::wstring();
}

Utils::unique_hfile WinHttpDownloader::TakePackage() {
  return current ? current->verified.Take() : Utils::unique_hfile();
}

// Opens `package` for the body of an answer from `from`, of `length` bytes
// (-1: unknown); the bytes it already holds, -1 when it cannot be opened.
int64_t WinHttpDownloader::Run::PlaceBody(Download::PackageFile& package, const std::wstring& from,
                                          int64_t length) {
  const std::string fromText = Utils::ToNarrow(from, CP_UTF8);
  const std::string digest = GetUrlMd5(fromText);
  const std::wstring path = Download::PartFilePath(targetPath, digest, Download::kWholeBodyPart);
  if (!othersSwept) {
    othersSwept = true;
    Download::DeleteOtherPartFiles(targetPath, Download::kWholeBodyPart, path);
  }
  if (package.IsOpen() && package.Path() != path) package.Close();
  // Only a file named by the package's digest and no longer than its body
  // is resumed; any other starts empty.
  const int64_t keep = IsDigestText(digest) && length >= 0 ? length : 0;
  if (package.IsOpen() && package.Size() > keep && !package.Truncate()) return -1;
  if (!package.IsOpen() && !package.Open(path, Download::DigestKindOfUrl(fromText), keep)) {
    return -1;
  }
  if (package.Size() > 0) LOG_LINE(L"part file holds %I64d bytes\r\n", package.Size());
  return package.Size();
}

// The body into the part file; false after the failure has been reported.
bool WinHttpDownloader::Run::Fetch(Download::PackageFile& package, std::string& effectiveUrl) {
  WinHttpClient client(url);
  client.responseHold = &package;
  client.placeBody = [this, &package](const std::wstring& from, int64_t length) {
    return PlaceBody(package, from, length);
  };
  client.cancel = run.StopFlag();
  if (g_receiveTimeout > 0) client.receiveTimeout = g_receiveTimeout;
  if (g_maxBody > 0) client.maxBody = g_maxBody;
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
  LOG_LINE(L"end download\r\n");
  if (!ok) {
    // Only a file this run opened is its own to delete: a run left behind
    // must not take a newer run's part file.
    package.Delete();
    LogRunEnd(DL_CODE_FAIL, run.Stopping() ? std::wstring(L"stopped") : client.FailureText());
    const bool badStatus = client.statusCode != 0 && client.statusCode != 200;
    Finish(DL_CODE_FAIL,
           badStatus ? static_cast<double>(client.statusCode)
                     : static_cast<double>(client.lastError),
           Download::kFinalText);
    return false;
  }
  if (client.received < kMinSize) {
    // No package is that small; an empty one would pass the empty digest.
    package.Delete();
    LogRunEnd(DL_CODE_FAIL, L"answer refused: a body of " + std::to_wstring(client.received) +
                                L" bytes for " + client.effectiveUrl);
    Finish(DL_CODE_FAIL, ERROR_INVALID_DATA, Download::kFinalText);
    return false;
  }
  // The digest is named by the URL the package really came from.
  effectiveUrl =
      Utils::ToNarrow(client.effectiveUrl.empty() ? url : client.effectiveUrl, CP_UTF8);
  return true;
}

unsigned WinHttpDownloader::RequestWorker(void* context) {
  auto* self = static_cast<Run*>(context);
  self->Report(DL_CODE_START, 1.0, L"");
  if (self->targetPath.empty()) {
    self->LogRunEnd(DL_CODE_FAIL, L"no target path");
    self->Finish(DL_CODE_FAIL, 1.0, L"");
    return 0;
  }
  std::string effective;
  // Held from the first byte of the body to the verdict, with its digest.
  Download::PackageFile package;
  if (!self->Fetch(package, effective)) return 0;
  const Download::PackageVerdict verdict =
      Download::VerifyPackage(effective, package, self->signers);
  const Download::VerdictOutcome outcome = Download::MapVerdict(
      verdict, Download::kWinHttpTexts, self->retryUsed,
      [self](int code, const wchar_t* text) { self->Report(code, 0.0, text); });
  if (!outcome.accepted || self->run.Stopping()) {
    LOG_LINE(L"package rejected\r\n");
    package.Delete();
    self->LogRunEnd(DL_CODE_FAIL, self->run.Stopping()
                                ? std::wstring(L"stopped")
                                : Download::VerdictText(verdict) + L" for " +
                                      Utils::ToWide(effective, CP_UTF8));
    self->Finish(DL_CODE_FAIL, 0.0, Download::kFinalText);
    return 0;
  }
  if (!package.RenameTo(self->targetPath)) {
    const DWORD error = ::GetLastError();
    package.Delete();
    self->LogRunEnd(DL_CODE_FAIL, L"disk: the package could not be moved to its target (" +
                                std::to_wstring(error) + L")");
    self->Finish(DL_CODE_FAIL, static_cast<double>(error), Download::kFinalText);
    return 0;
  }
  // Held for reading from here until its runner lets it go.
  Utils::unique_hfile held = package.HandOver();
  if (!held) {
    const DWORD error = ::GetLastError();
    self->LogRunEnd(DL_CODE_FAIL, L"disk: the package could not be held for its runner (" +
                                std::to_wstring(error) + L")");
    self->Finish(DL_CODE_FAIL, static_cast<double>(error), Download::kFinalText);
    return 0;
  }
  self->verified.Put(std::move(held));
  self->LogRunEnd(DL_CODE_SUCCESS, L"");
  self->Finish(DL_CODE_SUCCESS, 0.0, Download::kFinalText);
  self->verified.Release();  // not taken inside the event: let go
  return 0;
}
