// WinHttpDownloader: the package through the operating system's HTTP stack
// (DownloadType 2), without part files of its own or a retry budget.
//
// Events of one run, all on the worker thread:
//   1001 (1.0, "") at the start;
//   1002 (share 0..1, "") as the body arrives, when its length is known,
//        each time the share has grown by at least one percentage point;
//   then exactly one of
//   1003 (0.0, "LibCurl")   the package is at the target path and verified;
//   1006 and 1003 / 1004 (0.0, "LibCurl") as Download::MapVerdict gives for
//        the package's verdict (texts "winhttp文件md5校验失败",
//        "winhttp获取url-md5失败"; a mismatch never asks for another run);
//        a rejected package is deleted;
//   1004 (1.0, "")          the target path is empty;
//   1004 (value, "LibCurl") the request failed: the value is the HTTP status
//        when one other than 200 arrived, otherwise the system error code
//        (ERROR_DISK_FULL for a full disk); a body below kMinSize bytes is
//        refused with ERROR_INVALID_DATA.
//
// The body goes to "<target>.part", held from its first byte with its
// digest kept as it arrives (download/package_file.h), and replaces the
// target only once it is whole and verified, so a failed run leaves an older target untouched and
// never leaves a half file at the target path. Every wait is bounded by the
// client's time-outs (a silent server: the receive time-out per attempt).
// Destroying the downloader abandons the request at its next block, closes
// a request still waiting for its answer (which ends the wait on Windows;
// Wine waits out the time-out) and waits for the worker.
#pragma once

#include <mutex>
#include <string>

#include "download/downloader.h"
#include "download/package_file.h"
#include "download/run_controller.h"
#include "utils/mutex.h"

class WinHttpClient;

class WinHttpDownloader : public CDownloader {
 public:
  static constexpr long long kMinSize = 256;

  WinHttpDownloader(DownloadCallback callback, const std::wstring& url,
                    const std::wstring& targetPath);
  ~WinHttpDownloader() override;

  void Start() override;

  static unsigned RequestWorker(void* self);

  // Replaces the client's receive time-out for later runs (0: its default).
  static void SetReceiveTimeoutForTesting(int milliseconds);

 private:
  void Report(int code, double value, const wchar_t* text);
  void Finish(int code, double value, const wchar_t* text);
  bool Fetch(const std::wstring& partPath, Download::PackageFile& package,
             std::string& effectiveUrl);

  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;
  Utils::Mutex clientLock;
  WinHttpClient* activeClient = nullptr;  // of the running request, for Abort
  bool retryUsed = false;                 // never set: a mismatch does not retry
  Download::RunController run;            // last: its thread uses the members above
};
