#include "download/mt_curl_downloader.h"

#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "download/md5.h"
#include "download/package_verifier.h"
#include "download/worker.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

constexpr wchar_t kText[] = L"LibCurl";
constexpr wchar_t kDigestMismatch[] = L"mtcurl文件md5校验失败";
constexpr wchar_t kNoDigest[] = L"mtcurl获取url-md5失败";
constexpr int32_t kMergeFailed = -3;
constexpr int32_t kFileNotOpened = -2;
constexpr size_t kStreamBuffer = 1024 * 1024;

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::wstring Wide(const std::string& ansi) { return Utils::ToWide(ansi, CP_ACP); }

// Size of a file, -1 when it cannot be read.
int64_t FileSize(const std::string& path) {
  struct _stati64 info;
  if (_stati64(path.c_str(), &info) != 0) return -1;
  return info.st_size;
}

struct PartContext {
  CMTCurlDownloader* self;
  DownloadPartNode* part;
};

}  // namespace

CMTCurlDownloader::CMTCurlDownloader(DownloadCallback callback, const std::wstring& url,
                                     const std::wstring& targetPath)
    : callback(std::move(callback)), targetPath(targetPath), url(url) {
  std::remove(Utils::ToNarrow(targetPath, CP_ACP).c_str());
  DeletePartFiles();
}

CMTCurlDownloader::~CMTCurlDownloader() {
  {
    std::unique_lock<std::mutex> lock(runLock);
    stopping = true;
    runChanged.notify_all();
    // Every thread of this downloader, the worker included, counts until its
    // body has returned; after that none of them touches this object.
    runChanged.wait(lock, [this] { return liveThreads == 0; });
  }
  Download::JoinWorker(worker);
  ClearParts();
}

std::string CMTCurlDownloader::GetPartPath(int index) const {
  return Utils::ToNarrow(targetPath, CP_ACP) + "_" + std::to_string(index);
}

void CMTCurlDownloader::DeletePartFiles() const {
  for (int i = 0; i < kMaxParts; ++i) std::remove(GetPartPath(i).c_str());
}

void CMTCurlDownloader::Start() {
  {
    std::unique_lock<std::mutex> lock(runLock);
    // A run's part and finishing threads outlive its worker: a new run must
    // not start while they still use the parts and part files.
    runChanged.wait(lock, [this] { return !runActive || stopping; });
    if (stopping) return;
    runActive = true;
    ++liveThreads;  // the worker
  }
  if (!Download::StartWorker(worker, this, &CMTCurlDownloader::Start_Down)) {
    EndRun();
    ThreadEnded();
  }
}

unsigned CMTCurlDownloader::Start_Down(void* self) {
  auto* downloader = static_cast<CMTCurlDownloader*>(self);
  downloader->RunPrepared();
  downloader->ThreadEnded();
  return 0;
}

void CMTCurlDownloader::Report(int code, double value, const wchar_t* text) {
  if (!stopping) callback(code, value, text);
}

double CMTCurlDownloader::LastPercent() {
  std::lock_guard<std::mutex> lock(progressLock);
  return lastPercent;
}

void CMTCurlDownloader::SetLastPercent(double value) {
  std::lock_guard<std::mutex> lock(progressLock);
  lastPercent = value;
}

void CMTCurlDownloader::EndRun() {
  std::lock_guard<std::mutex> lock(runLock);
  runActive = false;
  runChanged.notify_all();
}

void CMTCurlDownloader::ThreadEnded() {
  // Notified under the lock: the destructor may free the condition variable
  // as soon as it sees the count reach 0.
  std::lock_guard<std::mutex> lock(runLock);
  --liveThreads;
  runChanged.notify_all();
}

bool CMTCurlDownloader::LaunchThread(unsigned(__stdcall* body)(void*), void* argument) {
  {
    std::lock_guard<std::mutex> lock(runLock);
    ++liveThreads;
  }
  // Detached: the handle is closed at once, the thread reports its end
  // through ThreadEnded().
  const Utils::unique_handle thread(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, body, argument, 0, nullptr)));
  if (thread) return true;
  LOG_LINE(L"create thread failed:%d\r\n", errno);
  ThreadEnded();
  return false;
}

void CMTCurlDownloader::RunPrepared() {
  if (stopping) {
    EndRun();
    return;
  }
  Report(DL_CODE_START, 1.0, L"");
  LOG_LINE(L"start download\r\n");
  const std::string target = Utils::ToNarrow(targetPath, CP_ACP);
  const std::string urlText = Utils::StartsWith(url, L"file:///")
                                  ? Utils::ToNarrow(url, CP_ACP)
                                  : Utils::ToNarrow(url, CP_UTF8);
  std::remove(target.c_str());
  if (LastPercent() == 0.0) DeletePartFiles();

  if (realUrl.empty() || fileLength < kMinSize) {
    if (!getRealDownloadUrl(urlText)) {
      EndRun();
      Report(DL_CODE_FAIL, 0.0, kText);
      return;
    }
  }

  int count = fileLength / kPartUnit;
  if (count < 1) count = 1;
  if (count > kMaxParts) count = kMaxParts;
  const int32_t share = fileLength / count;
  int32_t base = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t size = i == count - 1 ? fileLength - base : share;
    auto part = std::make_unique<DownloadPartNode>();
    part->partPath = GetPartPath(i);
    int64_t existing = FileSize(part->partPath);
    if (existing > size) {
      // More than the range holds: not this package's part; start it afresh.
      std::remove(part->partPath.c_str());
      existing = 0;
    }
    if (existing < 0) existing = 0;
    part->received = existing;
    part->start = base + static_cast<int32_t>(existing);
    part->end = base + size - 1;
    part->handle = curl_easy_init();
    part->url = realUrl;
    if (part->end < part->start) {
      part->status = 0;
    } else {
      part->status = -1;
      part->file = std::fopen(part->partPath.c_str(), "ab+");
      if (part->file == nullptr) {
        LOG_LINE(L"cannot open part file %s\r\n", Wide(part->partPath).c_str());
        part->status = kFileNotOpened;
      } else {
        // libcurl hands over blocks of 16 KiB; the file takes them in MiB.
        std::setvbuf(part->file, nullptr, _IOFBF, kStreamBuffer);
      }
    }
    parts.push_back(std::move(part));
    base += size;
  }

  for (auto& part : parts) {
    if (part->status != -1) continue;
    ++activeParts;
    auto* context = new PartContext{this, part.get()};
    if (!LaunchThread(&CMTCurlDownloader::downloadThreadFun, context)) {
      delete context;
      --activeParts;
      continue;  // the part stays at -1 and fails the run
    }
    ::Sleep(100);
  }
  if (!LaunchThread(&CMTCurlDownloader::waitForFinishThreadFun, this)) {
    Finish();  // on the worker, rather than never
  }
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& urlText) {
  realUrl.clear();
  urlMd5.clear();
  fileLength = 0;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  int options = curl_easy_setopt(handle, CURLOPT_URL, urlText.c_str());
  options |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
  bool ok = options == 0;
  if (ok) {
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
      LOG_LINE(L"error:%d:%s\r\n", static_cast<int>(result),
               Wide(curl_easy_strerror(result)).c_str());
      ok = false;
    }
  }
  if (ok) {
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr && effective[0] != '\0') {
      realUrl = effective;
      LOG_LINE(L"Download File real url %s\r\n", Wide(realUrl).c_str());
      urlMd5 = GetUrlMd5(realUrl);
    }
    curl_off_t length = -1;
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200 &&
        code <= 399) {
      // Packages are below 2 GiB; anything larger or unknown is refused.
      fileLength = (length >= 0 && length <= 0x7FFFFFFF) ? static_cast<int32_t>(length) : 0;
      LOG_LINE(L"Download File Length %I64d\r\n", static_cast<int64_t>(fileLength));
    }
  }
  curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
  return !realUrl.empty() && fileLength >= kMinSize;
}

unsigned __stdcall CMTCurlDownloader::downloadThreadFun(void* argument) {
  auto* context = static_cast<PartContext*>(argument);
  CMTCurlDownloader* self = context->self;
  DownloadPartNode* part = context->part;
  delete context;

  int budget = 12;
  int result = self->downloadExe(part);
  while (result != 0) {
    if (budget <= 0 || self->stopping) break;
    budget -= result == CURLE_PARTIAL_FILE ? 1 : 2;
    LOG_LINE(L"CurlDownLoader Code=%d\r\n", result);
    ::Sleep(400);
    result = self->downloadExe(part);
  }
  if (part->file != nullptr) {
    std::fclose(part->file);
    part->file = nullptr;
  }
  --self->activeParts;
  self->ThreadEnded();
  return 0;
}

int CMTCurlDownloader::downloadExe(DownloadPartNode* part) {
  char range[64];
  std::snprintf(range, sizeof(range), "%ld-%ld", static_cast<long>(part->start),
                static_cast<long>(part->end));
  CURL* h = part->handle;
  int options = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  options |= curl_easy_setopt(h, CURLOPT_URL, part->url.c_str());
  options |= curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
  options |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CMTCurlDownloader::PartWrite);
  options |= curl_easy_setopt(h, CURLOPT_WRITEDATA, part);
  options |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CMTCurlDownloader::PartProgress);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  options |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  options |= curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  options |= curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 5L);
  options |= curl_easy_setopt(h, CURLOPT_RANGE, range);
  if (options != 0) return options;

  int result = curl_easy_perform(h);
  if (result != CURLE_OK && part->start > part->end) {
    // The whole range is in the file; a server that sent more than asked
    // makes libcurl report the cut as a write error.
    LOG_LINE(L"range complete despite error:%d\r\n", result);
    result = CURLE_OK;
  }
  if (result != CURLE_OK) {
    LOG_LINE(L"error:%d:%s\r\n", result,
             Wide(curl_easy_strerror(static_cast<CURLcode>(result))).c_str());
  } else {
    LOG_LINE(L"curl_easy_cleanup\r\n");
  }
  curl_easy_reset(h);
  if (result == CURLE_OK && part->file != nullptr) {
    std::fclose(part->file);
    part->file = nullptr;
  }
  part->status = result;
  return result;
}

size_t CMTCurlDownloader::PartWrite(char* data, size_t size, size_t count, void* context) {
  auto* part = static_cast<DownloadPartNode*>(context);
  if (part == nullptr || part->file == nullptr) return 0;
  const int64_t remaining = static_cast<int64_t>(part->end) - part->start + 1;
  if (remaining <= 0) return 0;
  size_t want = size * count;
  if (static_cast<int64_t>(want) > remaining) want = static_cast<size_t>(remaining);
  const size_t written = std::fwrite(data, 1, want, part->file);
  part->start += static_cast<int32_t>(written);
  part->received += static_cast<int64_t>(written);
  return written;
}

int CMTCurlDownloader::PartProgress(void* context, int64_t, int64_t, int64_t, int64_t) {
  auto* self = static_cast<CMTCurlDownloader*>(context);
  if (self->stopping) return 1;  // abandon the transfer: the downloader is going away
  // One lock for the time gate, the sum and the report, so two part threads
  // never report out of order or both within one second.
  std::lock_guard<std::mutex> lock(self->progressLock);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (now - self->lastProgressTime < 1) return 0;
  self->lastProgressTime = now;
  double percent = 0.0;
  if (self->fileLength >= kMinSize) {
    for (const auto& part : self->parts) {
      const int64_t received = part->received.load();
      if (received > 0) percent += static_cast<double>(received) * 100.0 / self->fileLength;
    }
    if (percent > 100.0) return 0;
  }
  if (percent - self->lastPercent < 1.0) return 0;
  self->lastPercent = percent;
  self->Report(DL_CODE_PROGRESS, percent / 100.0, L"");
  return 0;
}

void CMTCurlDownloader::ClearParts() {
  for (auto& part : parts) {
    if (part->handle != nullptr) curl_easy_cleanup(part->handle);
    if (part->file != nullptr) std::fclose(part->file);
  }
  parts.clear();
}

unsigned __stdcall CMTCurlDownloader::waitForFinishThreadFun(void* context) {
  auto* self = static_cast<CMTCurlDownloader*>(context);
  self->Finish();
  self->ThreadEnded();
  return 0;
}

int32_t CMTCurlDownloader::MergeParts() {
  const std::string first = GetPartPath(0);
  FILE* out = std::fopen(first.c_str(), "ab+");
  if (out == nullptr) {
    LOG_LINE(L"cannot open part file %s for the merge\r\n", Wide(first).c_str());
    DeletePartFiles();
    return kFileNotOpened;
  }
  std::setvbuf(out, nullptr, _IOFBF, kStreamBuffer);
  int32_t status = 0;
  char block[1024];
  for (size_t i = 1; i < parts.size() && status == 0; ++i) {
    const std::string path = GetPartPath(static_cast<int>(i));
    FILE* in = std::fopen(path.c_str(), "rb");
    LOG_LINE(L"partPath::%s\r\n", Wide(path).c_str());
    if (in == nullptr) {
      status = kFileNotOpened;
      break;
    }
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof(block), in)) > 0) {
      if (std::fwrite(block, 1, got, out) != got) {
        status = kMergeFailed;
        break;
      }
    }
    if (std::ferror(in)) status = kMergeFailed;
    std::fclose(in);
  }
  if (std::fclose(out) != 0 && status == 0) status = kMergeFailed;
  // Whatever a part file said, only the whole package may reach the target.
  if (status == 0 && FileSize(first) != fileLength) {
    LOG_LINE(L"merged %I64d bytes of %I64d\r\n", FileSize(first),
             static_cast<int64_t>(fileLength));
    status = kMergeFailed;
  }
  const std::string target = Utils::ToNarrow(targetPath, CP_ACP);
  if (status == 0) {
    std::remove(target.c_str());
    if (std::rename(first.c_str(), target.c_str()) != 0) {
      LOG_LINE(L"rename to the target failed:%d\r\n", errno);
      status = kMergeFailed;
    }
  }
  DeletePartFiles();
  return status;
}

void CMTCurlDownloader::Finish() {
  while (activeParts > 0) ::Sleep(200);
  if (stopping) {
    ClearParts();
    EndRun();
    return;
  }
  int32_t status = 0;
  for (const auto& part : parts) {
    if (part->status != 0) {
      status = part->status;
      break;
    }
  }
  bool rejected = false;
  bool mayRetry = true;
  if (status == 0) {
    SetLastPercent(0.0);
    if (beforeMerge) beforeMerge();
    status = MergeParts();
  }
  if (status == 0) {
    switch (Download::VerifyPackage(realUrl, targetPath)) {
      case Download::PackageVerdict::kDigestMatches:
        break;
      case Download::PackageVerdict::kNoDigestSigned:
        Report(DL_CODE_ERROR, 0.0, kNoDigest);
        break;
      case Download::PackageVerdict::kNoDigestUnsigned:
        // Another run would fetch the same unverifiable bytes.
        Report(DL_CODE_ERROR, 0.0, kNoDigest);
        rejected = true;
        mayRetry = false;
        break;
      case Download::PackageVerdict::kUnreadable:
        LOG_LINE(L"package unreadable for its digest\r\n");
        rejected = true;
        mayRetry = false;
        break;
      case Download::PackageVerdict::kDigestMismatch:
        Report(DL_CODE_ERROR, 0.0, kDigestMismatch);
        rejected = true;
        break;
    }
    if (!rejected) {
      LOG_LINE(L"finish recv\r\n");
      ClearParts();
      EndRun();
      Report(DL_CODE_SUCCESS, 0.0, kText);
      return;
    }
    ::DeleteFileW(targetPath.c_str());
    ClearParts();
    int code = DL_CODE_FAIL;
    if (mayRetry && !retryUsed) {
      retryUsed = true;
      LOG_LINE(L"finish recv, md5 chaek failed retry once.\r\n");
      code = DL_CODE_RETRY;
    } else {
      LOG_LINE(L"finish recv, md5 chaek failed and retry failed.\r\n");
    }
    EndRun();
    Report(code, 0.0, kText);
    return;
  }

  // A part failed, or the parts did not make up the package.
  ClearParts();
  if (LastPercent() == 0.0) DeletePartFiles();
  int code = DL_CODE_FAIL;
  if (!retryUsed) {
    retryUsed = true;
    code = DL_CODE_RETRY;
  } else {
    SetLastPercent(0.0);
  }
  EndRun();
  Report(code, static_cast<double>(status), kText);
}
