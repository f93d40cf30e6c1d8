#include "download/curl_client.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "download/curl_downloader.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {

constexpr long kConnectTimeoutSeconds = 60;
constexpr size_t kPartBufferSize = 1024 * 1024;
constexpr long kReceiveBufferSize = 100 * 1024;
std::atomic<int64_t (*)()> g_clock{nullptr};

int64_t NowSeconds() {
  int64_t (*clock)() = g_clock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

std::wstring CurlText(int code) {
  return Utils::ToWide(curl_easy_strerror(static_cast<CURLcode>(code)), CP_ACP);
}

void EnsureCurlInitialized() {
  // curl_easy_init would do it lazily, but not safely on several threads.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// The five options both redirect-following probes share; 0 when all taken.
int SetProbeOptions(CURL* curl, const std::string& url) {
  int result = curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  result |= curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  result |= curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  result |= curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlClient::DiscardBody);
  result |= curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  return result;
}

// A probe has no time limit of its own; a server that accepts and never
// answers must not keep the owner's destructor waiting for ever.
void SetProbeStop(CURL* curl, CurlClient* client) {
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlClient::ProbeStopCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, client);
}

}  // namespace

CurlClient::CurlClient(const std::wstring& url, const std::wstring& targetPath,
                       CCurlDownloader* owner)
    : url(url), targetPath(targetPath), owner(owner), progressSink(&CCurlDownloader::OnProgress) {
  EnsureCurlInitialized();
}

CurlClient::~CurlClient() {
  std::remove(Utils::ToNarrow(GetFilePath(true), CP_ACP).c_str());
  stopRequested = true;
}

std::wstring CurlClient::GetFilePath(bool withPartSuffix) const {
  return withPartSuffix ? targetPath + L".part" : targetPath;
}

void CurlClient::SetClockForTesting(int64_t (*clock)()) { g_clock = clock; }

int CurlClient::Start() {
  LOG_LINE(L"start download\r\n");
  const std::string partPath = Utils::ToNarrow(GetFilePath(true), CP_ACP);
  const std::string finalPath = Utils::ToNarrow(GetFilePath(false), CP_ACP);
  const std::string urlText = Utils::StartsWith(url, L"file:///")
                                  ? Utils::ToNarrow(url, CP_ACP)
                                  : Utils::ToNarrow(url, CP_UTF8);

  if (realUrl.empty() || fileLength < MinPackageSize) {
    CURL* probe = Head(urlText);
    realUrl = probe != nullptr ? GetRealUrl(probe) : std::string();
    fileLength = probe != nullptr ? GetDownloadFileLength(probe) : -1.0;
    if (probe != nullptr) curl_easy_cleanup(probe);
  }

  int result = 0;
  FILE* part = nullptr;
  std::unique_ptr<char[]> partBuffer;  // outlives `part`: closed below first
  curl_slist* headers = nullptr;
  if (realUrl.empty() || fileLength < MinPackageSize) {
    realUrl = GetRealUrl_Str(urlText);
    if (!realUrl.empty()) fileLength = GetDownloadFileLength_Str(realUrl);
    if (fileLength < MinPackageSize) result = kSizeRefused;
  }
  if (result == 0) {
    handle = curl_easy_init();
    if (handle == nullptr) result = kNoHandle;
  }
  if (result == 0) {
    part = std::fopen(partPath.c_str(), "ab+");
    if (part == nullptr) {
      result = kPartFileFailed;
    } else {
      // In append mode the C runtime seeks to the end before every write of
      // its buffer; a large buffer keeps those system calls rare.
      partBuffer.reset(new (std::nothrow) char[kPartBufferSize]);
      if (partBuffer) std::setvbuf(part, partBuffer.get(), _IOFBF, kPartBufferSize);
    }
  }
  if (result == 0) {
    // Sent as a plain header: libcurl is not asked to decode, so a
    // compressed body is stored exactly as it arrives.
    headers = curl_slist_append(headers, "Connection: keep-alive");
    headers = curl_slist_append(headers, "Accept-Encoding: gzip, deflate");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 10L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 10L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    int options = curl_easy_setopt(handle, CURLOPT_URL, realUrl.c_str());
    options |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlClient::WriteToFile);
    options |= curl_easy_setopt(handle, CURLOPT_WRITEDATA, part);
    options |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    options |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlClient::ProgressCallback);
    options |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    options |= curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // The curl tool's receive buffer: a sixth of the reads of libcurl's
    // default, which counts under Wine where each read is costly.
    options |= curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);

    struct _stat status;
    const int32_t held = _stat(partPath.c_str(), &status) == 0
                             ? static_cast<int32_t>(status.st_size)
                             : -1;
    resumeFrom = held;
    if (resumeFrom > 0) {
      options |= curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE,
                                  static_cast<curl_off_t>(resumeFrom));
    }
    result = options == 0 ? static_cast<int>(curl_easy_perform(handle)) : options;
  }

  LOG_LINE(L"error:%d:%s\r\n", result, CurlText(result).c_str());
  if (handle != nullptr) {
    curl_easy_cleanup(handle);
    handle = nullptr;
  }
  curl_slist_free_all(headers);
  if (part != nullptr) {
    // Buffered bytes that cannot be written make the part file shorter than
    // libcurl believes; the next attempt resumes from the real size.
    if (std::fclose(part) != 0 && result == 0) result = CURLE_WRITE_ERROR;
  }

  if (result == 0) {
    std::remove(finalPath.c_str());
    // A package left only as the part file is not a finished download.
    if (std::rename(partPath.c_str(), finalPath.c_str()) != 0) {
      LOG_LINE(L"rename part file failed\r\n");
      result = kRenameFailed;
    }
  }
  LOG_LINE(L"end download\r\n");
  return result;
}

CURL* CurlClient::Head(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return nullptr;
  int result = SetProbeOptions(curl, url);
  SetProbeStop(curl, this);
  if (result == 0) {
    result = curl_easy_perform(curl);
    if (result != 0) LOG_LINE(L"error:%d:%s\r\n", result, CurlText(result).c_str());
  }
  LOG_LINE(L"error:%d:%s\r\n", result, CurlText(result).c_str());
  return curl;
}

std::string CurlClient::GetRealUrl(CURL* handle) {
  char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      effective == nullptr) {
    return std::string();
  }
  return effective;
}

double CurlClient::GetDownloadFileLength(CURL* handle) {
  curl_off_t length = -1;
  const CURLcode result = curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  LOG_LINE(L"error:%d:%s\r\n", static_cast<int>(result), CurlText(result).c_str());
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return -1.0;
  if (status < 200 || status > 399) return -1.0;
  return static_cast<double>(length);
}

std::string CurlClient::GetRealUrl_Str(const std::string& url) {
  std::string effective;
  CURL* curl = curl_easy_init();
  if (curl != nullptr) {
    SetProbeStop(curl, this);
    if (SetProbeOptions(curl, url) == 0) {
      const int result = curl_easy_perform(curl);
      if (result == 0) {
        effective = GetRealUrl(curl);
      } else {
        LOG_LINE(L"error:%d:%s\r\n", result, CurlText(result).c_str());
      }
    }
    curl_easy_cleanup(curl);
  }
  return effective.empty() ? url : effective;
}

double CurlClient::GetDownloadFileLength_Str(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return -1.0;
  curl_off_t length = -1;
  int result = curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  result |= curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  result |= curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  result |= curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlClient::DiscardBody);
  result |= curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  SetProbeStop(curl, this);
  if (result == 0) {
    curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    long status = 0;
    result = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  LOG_LINE(L"error:%d:%s\r\n", result, CurlText(result).c_str());
  curl_easy_cleanup(curl);
  return static_cast<double>(length);
}

int CurlClient::ProgressCallback(void* clientPointer, curl_off_t totalDown, curl_off_t nowDown,
                                 curl_off_t, curl_off_t) {
  auto* client = static_cast<CurlClient*>(clientPointer);
  if (client->stopRequested) return 1;
  const int64_t now = NowSeconds();
  if (now - client->lastProgressTime < 1) return 0;
  client->lastProgressTime = now;

  curl_off_t speed = 0;
  if (client->handle == nullptr ||
      curl_easy_getinfo(client->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) {
    speed = 0;
  }
  double percent = 0.0;
  if (client->fileLength > MinPackageSize) {
    percent = static_cast<double>(client->resumeFrom + nowDown) / client->fileLength * 100.0;
  } else {
    if (nowDown <= 0 || totalDown <= 0) return 0;
    percent = static_cast<double>(nowDown) * 100.0 / static_cast<double>(totalDown);
  }
  if (percent == 0.0) return 0;
  client->progressSink(client->owner, static_cast<double>(speed), percent);
  if (totalDown != 0) {
    LOG_LINE(L" %dM %dM   progress:%f%%  speed:%f \n", static_cast<int>(nowDown / 1048576),
             static_cast<int>(totalDown / 1048576), static_cast<double>(static_cast<float>(percent)),
             static_cast<double>(static_cast<float>(static_cast<double>(speed) * 0.0009765625)));
  }
  return 0;
}

size_t CurlClient::WriteToFile(char* data, size_t size, size_t count, void* file) {
  if (file == nullptr) return 0;
  return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

int CurlClient::ProbeStopCallback(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlClient*>(client)->stopRequested ? 1 : 0;
}

size_t CurlClient::DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }
