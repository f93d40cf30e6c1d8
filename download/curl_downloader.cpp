#include "download/curl_downloader.h"

#include <cstdio>

#include "download/failure_text.h"
#include "download/package_verifier.h"
#include "download/retry_policy.h"
#include "download/silence_budget.h"
#include "download/verdict_events.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/held_folder.h"

CCurlDownloader::CCurlDownloader(DownloadCallback callback, const std::wstring& url,
                                 const std::wstring& targetPath)
    : callback(std::move(callback)),
      targetPath(targetPath),
      url(url),
      client(this->url, this->targetPath, this) {
  Utils::DeletePlainFile(client.GetFilePath(true));
  run.SetFailureCallback(this->callback);
}

CCurlDownloader::~CCurlDownloader() {
  // The worker uses the client and the callback: stop it and wait before
  // any member goes away.
  client.RequestStop();
  run.Stop();
}

void CCurlDownloader::SetSleepForTesting(void (*sleep)(DWORD)) {
  Download::RetryPolicy::SetSleepForTesting(sleep);
}

void CCurlDownloader::Start() {
  run.StartOrReport([this] { dlThreadFun(this); }, callback);
}

void CCurlDownloader::Report(int code, double value, const wchar_t* text) {
  run.Report(callback, code, value, text);
}

void CCurlDownloader::Finish(int code, double value, const wchar_t* text) {
  run.EndRun();
  Report(code, value, text);
}

void CCurlDownloader::LogRunEnd(int code, const std::wstring& why) {
  const std::wstring text = Download::RunEndText(Download::kSingleStreamName, code, why);
  LOG_LINE(L"%s\r\n", text.c_str());
  runEnd.Set(text);
}

unsigned CCurlDownloader::dlThreadFun(void* context) {
  auto* self = static_cast<CCurlDownloader*>(context);
  self->Report(DL_CODE_START, 1.0, L"");
  if (self->targetPath.empty()) {
    self->LogRunEnd(DL_CODE_FAIL, L"no target path");
    self->Finish(DL_CODE_FAIL, 1.0, L"");
    return 0;
  }
  int result = 0;
  int attempts = 1;
  {
    // A server that never answers, or stops sending, ends the run within the
    // budget whatever the retries would still allow. The budget is let go
    // with this block, before the final event, from which the next run may
    // start.
    Download::AttachedSilenceBudget<CurlClient> silence(self->client);
    Download::RetryPolicy retries(Download::kSingleStreamRetries, silence.get(),
                                  self->run.StopFlag());
    result = self->client.Start();
    while (result != 0 && !self->run.Stopping() &&
           retries.AllowsAnother(result, self->client.LastAnswer())) {
      LOG_LINE(L"CurlDownLoader Code=%d\r\n", result);
      retries.Pause();
      result = self->client.Start();
      ++attempts;
    }
  }
  if (result != 0) {
    self->client.ReleasePackage();
    self->LogRunEnd(DL_CODE_FAIL, self->client.FailureText() + L" (" +
                                      std::to_wstring(attempts) + L" attempts)");
    const double value = result == Download::kDiskFull ? ERROR_DISK_FULL : result;
    self->Finish(DL_CODE_FAIL, value, Download::kFinalText);
    return 0;
  }
  // Downloaded code is run elevated: only a package that passes the shared
  // check (digest from the URL or a valid signature, and a pinned signer
  // when pins are set) counts as a success.
  // The client held the file from its first byte and kept its digest.
  const Download::PackageVerdict verdict =
      Download::VerifyPackage(self->client.realUrl, self->client.Package(), self->Signers());
  const Download::VerdictOutcome outcome = Download::MapVerdict(
      verdict, Download::kSingleStreamTexts, self->md5RetryUsed,
      [self](int code, const wchar_t* text) { self->Report(code, 0.0, text); });
  if (!outcome.accepted) {
    self->client.ReleasePackage();
    LOG_LINE(L"package rejected, deleted\r\n");
    Utils::DeletePlainFile(self->targetPath);
    self->LogRunEnd(outcome.finalCode, Download::VerdictText(verdict) + L" for " +
                                           Utils::ToWide(self->client.realUrl, CP_UTF8));
    self->Finish(outcome.finalCode, 0.0, Download::kFinalText);
    return 0;
  }
  // Held for reading from here until its runner lets it go.
  Utils::unique_hfile held = self->client.HandOverPackage();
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

void CCurlDownloader::OnProgress(CCurlDownloader* owner, double speed, double percent) {
  if (speed > 0 && percent <= 100) owner->Report(DL_CODE_PROGRESS, percent / 100.0, L"");
}
