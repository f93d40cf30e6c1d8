// CurlClient: one file from one URL into a local file, with libcurl.
//
// The transfer goes into "<target>.part", resumes from whatever that file
// already holds, and the part file becomes the target only when a transfer
// completed. Before the first transfer the effective (post-redirect) URL and
// the size are probed; a package whose size is unknown or below
// MinPackageSize is refused. Owned by one CCurlDownloader; every operation
// runs on that downloader's worker thread, except RequestStop.
//
// All C-runtime file operations use the ANSI-code-page form of the paths;
// the URL goes to libcurl as UTF-8, or in the ANSI code page for "file:///".
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

class CCurlDownloader;

class CurlClient {
 public:
  // Results of Start() besides 0 (done) and libcurl's own positive codes
  // (or the OR of refused option results).
  static constexpr int kRenameFailed = -995;  // complete, but not at the target path
  static constexpr int kPartFileFailed = -996;
  static constexpr int kNoHandle = -997;
  static constexpr int kSizeRefused = -998;  // size unknown or below MinPackageSize
  static constexpr double MinPackageSize = 1048576.0;

  // (owner, speed in bytes per second, percent done 0..100).
  using ProgressSink = void (*)(CCurlDownloader* owner, double speed, double percent);

  CurlClient(const std::wstring& url, const std::wstring& targetPath, CCurlDownloader* owner);
  // Deletes the part file.
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // targetPath, with ".part" appended to the whole path when asked.
  std::wstring GetFilePath(bool withPartSuffix) const;

  // One attempt: probes if still needed, then the transfer. 0 when the
  // package is complete at the target path; otherwise a code as above.
  // Nothing of a failed attempt is deleted; the next one resumes.
  int Start();

  // Makes a running transfer abort (code 42) at its next progress call.
  // Any thread.
  void RequestStop() { stopRequested = true; }

  // Probes. Head returns the handle after a body-less request (the caller
  // reads and releases it), or null when none could be created. A probe
  // in flight also ends (as failed) on RequestStop.
  CURL* Head(const std::string& url);
  static std::string GetRealUrl(CURL* handle);          // "" when none
  static double GetDownloadFileLength(CURL* handle);    // -1.0 unless status 200..399
  std::string GetRealUrl_Str(const std::string& url);       // `url` when none
  double GetDownloadFileLength_Str(const std::string& url); // -1.0 when unknown

  // libcurl callbacks.
  static int ProgressCallback(void* client, curl_off_t totalDown, curl_off_t nowDown,
                              curl_off_t totalUp, curl_off_t nowUp);
  static size_t WriteToFile(char* data, size_t size, size_t count, void* file);
  static size_t DiscardBody(char* data, size_t size, size_t count, void* unused);
  static int ProbeStopCallback(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  // Replaces the whole-seconds clock of the progress throttle (null: time()).
  static void SetClockForTesting(int64_t (*clock)());

  std::wstring url;
  std::wstring targetPath;
  CCurlDownloader* owner;
  CURL* handle = nullptr;  // only while a transfer runs
  ProgressSink progressSink;
  double fileLength = -1.0;   // kept across attempts
  int64_t resumeFrom = -1;    // read afresh each attempt
  int64_t lastProgressTime = 0;
  std::atomic<bool> stopRequested{false};
  std::string realUrl;        // kept across attempts
};
