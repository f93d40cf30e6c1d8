#include "download/winhttp_downloader.h"

#include <windows.h>

#include "download/package_verifier.h"
#include "download/winhttp_client.h"
#include "download/worker.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {
constexpr wchar_t kDigestMismatch[] = L"winhttp文件md5校验失败";
constexpr wchar_t kNoDigest[] = L"winhttp获取url-md5失败";
constexpr wchar_t kText[] = L"LibCurl";
}  // namespace

WinHttpDownloader::WinHttpDownloader(DownloadCallback callback, const std::wstring& url,
                                     const std::wstring& targetPath)
    : callback(std::move(callback)), targetPath(targetPath), url(url) {}

WinHttpDownloader::~WinHttpDownloader() {
  {
    std::unique_lock<std::mutex> lock(startLock);
    stopping = true;
    startDone.wait(lock, [this] { return starting == 0; });
  }
  Download::JoinWorker(worker);
}

void WinHttpDownloader::Start() {
  {
    std::lock_guard<std::mutex> lock(startLock);
    if (stopping) return;
    ++starting;
  }
  Download::StartWorker(worker, this, &WinHttpDownloader::RequestWorker);
  std::lock_guard<std::mutex> lock(startLock);
  --starting;
  startDone.notify_all();
}

unsigned WinHttpDownloader::RequestWorker(void* self) {
  static_cast<WinHttpDownloader*>(self)->Run();
  return 0;
}

void WinHttpDownloader::Fail(double value, const wchar_t* text) {
  if (!stopping) callback(DL_CODE_FAIL, value, text);
}

void WinHttpDownloader::Run() {
  if (stopping) return;
  callback(DL_CODE_START, 1.0, L"");
  if (targetPath.empty()) {
    Fail(1.0, L"");
    return;
  }
  const std::wstring partPath = targetPath + L".part";
  bool accepted = false;
  {
    WinHttpClient client(url);
    client.responseFile = partPath;
    int lastPercent = 0;
    client.progress = [this, &lastPercent](int64_t received, int64_t length) {
      if (stopping) return false;
      if (length <= 0) return true;
      const int percent = static_cast<int>(received * 100 / length);
      if (percent > lastPercent) {
        lastPercent = percent;
        callback(DL_CODE_PROGRESS, percent / 100.0, L"");
      }
      return true;
    };
    LOG_LINE(L"start download\r\n");
    const bool ok = client.SendRequest(L"GET");
    LOG_LINE(L"end download:%d status:%lu error:%lu\r\n", ok ? 1 : 0, client.statusCode,
             client.lastError);
    if (!ok) {
      ::DeleteFileW(partPath.c_str());
      const bool badStatus = client.statusCode != 0 && client.statusCode != 200;
      Fail(badStatus ? static_cast<double>(client.statusCode)
                     : static_cast<double>(client.lastError),
           kText);
      return;
    }
    // The digest is named by the URL the package really came from.
    const std::string effective =
        Utils::ToNarrow(client.effectiveUrl.empty() ? url : client.effectiveUrl, CP_UTF8);
    const Download::PackageVerdict verdict = Download::VerifyPackage(effective, partPath);
    switch (verdict) {
      case Download::PackageVerdict::kDigestMatches:
        accepted = true;
        break;
      case Download::PackageVerdict::kNoDigestSigned:
        if (!stopping) callback(DL_CODE_ERROR, 0.0, kNoDigest);
        accepted = true;
        break;
      case Download::PackageVerdict::kNoDigestUnsigned:
        if (!stopping) callback(DL_CODE_ERROR, 0.0, kNoDigest);
        break;
      case Download::PackageVerdict::kUnreadable:
        LOG_LINE(L"package unreadable for its digest\r\n");
        break;
      case Download::PackageVerdict::kDigestMismatch:
        if (!stopping) callback(DL_CODE_ERROR, 0.0, kDigestMismatch);
        break;
    }
  }
  if (!accepted) {
    LOG_LINE(L"package rejected\r\n");
    ::DeleteFileW(partPath.c_str());
    Fail(0.0, kText);
    return;
  }
  if (!::MoveFileExW(partPath.c_str(), targetPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    const DWORD error = ::GetLastError();
    LOG_LINE(L"move to the target failed:%lu\r\n", error);
    ::DeleteFileW(partPath.c_str());
    Fail(static_cast<double>(error), kText);
    return;
  }
  if (!stopping) callback(DL_CODE_SUCCESS, 0.0, kText);
}
