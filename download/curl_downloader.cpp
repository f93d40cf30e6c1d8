#include "download/curl_downloader.h"

#include <cstdio>

#include "download/package_verifier.h"
#include "download/worker.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {

constexpr int kAttemptBudget = 12;
constexpr int kPartialFile = 18;  // CURLE_PARTIAL_FILE
constexpr DWORD kRetryPauseMs = 500;
constexpr wchar_t kLibCurl[] = L"LibCurl";

std::atomic<void (*)(DWORD)> g_sleep{nullptr};

void Pause(DWORD milliseconds) {
  void (*sleep)(DWORD) = g_sleep.load();
  if (sleep != nullptr) {
    sleep(milliseconds);
  } else {
    ::Sleep(milliseconds);
  }
}

}  // namespace

CCurlDownloader::CCurlDownloader(DownloadCallback callback, const std::wstring& url,
                                 const std::wstring& targetPath)
    : callback(std::move(callback)),
      targetPath(targetPath),
      url(url),
      client(this->url, this->targetPath, this) {
  std::remove(Utils::ToNarrow(client.GetFilePath(true), CP_ACP).c_str());
}

CCurlDownloader::~CCurlDownloader() {
  // The worker uses the client and the callback: stop it and wait before
  // any member goes away.
  stopping = true;
  client.RequestStop();
  Download::JoinWorker(worker);
}

void CCurlDownloader::SetSleepForTesting(void (*sleep)(DWORD)) { g_sleep = sleep; }

void CCurlDownloader::Start() {
  Download::StartWorker(worker, this, &CCurlDownloader::dlThreadFun);
}

unsigned CCurlDownloader::dlThreadFun(void* self) {
  static_cast<CCurlDownloader*>(self)->Run();
  return 0;
}

void CCurlDownloader::Report(int code, double value, const wchar_t* text) {
  // Once destruction has begun the receiver may be going away too.
  if (stopping) return;
  callback(code, value, text);
}

void CCurlDownloader::Run() {
  Report(DL_CODE_START, 1.0, L"");
  if (targetPath.empty()) {
    Report(DL_CODE_FAIL, 1.0, L"");
    return;
  }
  int result = client.Start();
  int budget = kAttemptBudget;
  while (result != 0) {
    budget -= result == kPartialFile ? 1 : 2;
    if (budget <= 0 || stopping) {
      Report(DL_CODE_FAIL, static_cast<double>(result), kLibCurl);
      return;
    }
    LOG_LINE(L"CurlDownLoader Code=%d\r\n", result);
    Pause(kRetryPauseMs);
    result = client.Start();
  }

  // Downloaded code is run elevated: only a package that passes the shared
  // check (digest from the URL, or a valid signature) counts as a success.
  switch (Download::VerifyPackage(client.realUrl, targetPath)) {
    case Download::PackageVerdict::kDigestMatches:
      break;
    case Download::PackageVerdict::kNoDigestSigned:
      Report(DL_CODE_ERROR, 0.0, L"curl获取url-md5失败");
      break;
    case Download::PackageVerdict::kNoDigestUnsigned:
      Report(DL_CODE_ERROR, 0.0, L"curl获取url-md5失败");
      Report(DL_CODE_FAIL, 0.0, kLibCurl);
      return;
    case Download::PackageVerdict::kUnreadable:
      LOG_LINE(L"package unreadable for its digest\r\n");
      Report(DL_CODE_FAIL, 0.0, kLibCurl);
      return;
    case Download::PackageVerdict::kDigestMismatch:
      Report(DL_CODE_ERROR, 0.0, L"curl文件md5校验失败");
      if (md5RetryUsed) {
        Report(DL_CODE_FAIL, 0.0, kLibCurl);
      } else {
        md5RetryUsed = true;
        Report(DL_CODE_RETRY, 0.0, kLibCurl);
      }
      return;
  }
  Report(DL_CODE_SUCCESS, 0.0, kLibCurl);
}

void CCurlDownloader::OnProgress(CCurlDownloader* owner, double speed, double percent) {
  if (speed > 0 && percent <= 100) owner->Report(DL_CODE_PROGRESS, percent / 100.0, L"");
}
