// WinHttpDownloader: the package through the operating system's HTTP stack
// (DownloadType 2), without part files of its own or a retry budget.
//
// Events of one run, all on the worker thread:
//   1001 (1.0, "") at the start;
//   1002 (share 0..1, "") as the body arrives, when its length is known,
//        each time the share has grown by at least one percentage point;
//   then exactly one of
//   1003 (0.0, "LibCurl")   the package is at the target path and verified;
//   1006 (0.0, "winhttp获取url-md5失败") then 1003: no digest in the URL,
//        valid signature;
//   1006 (0.0, "winhttp获取url-md5失败" or "winhttp文件md5校验失败") then
//        1004 (0.0, "LibCurl"): the package failed the check of
//        Download::VerifyPackage and was deleted (a package that cannot be
//        read for its digest: 1004 without the notice);
//   1004 (1.0, "")          the target path is empty;
//   1004 (value, "LibCurl") the request failed: the value is the HTTP status
//        when one other than 200 arrived, otherwise the system error code.
//
// The body goes to "<target>.part" and replaces the target only once it is
// whole and verified, so a failed run leaves an older target untouched and
// never leaves a half file at the target path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "download/downloader.h"
#include "utils/thread.h"

class WinHttpDownloader : public CDownloader {
 public:
  WinHttpDownloader(DownloadCallback callback, const std::wstring& url,
                    const std::wstring& targetPath);
  ~WinHttpDownloader() override;  // waits for a running worker

  void Start() override;

  static unsigned RequestWorker(void* self);

 private:
  void Run();
  void Fail(double value, const wchar_t* text);

  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;
  std::unique_ptr<Utils::Thread> worker;
  // Set by the destructor: the running request is abandoned at its next
  // block and no further event is delivered.
  std::atomic<bool> stopping{false};
  // Start() calls under way; the destructor waits for them before it joins
  // the worker, so a Start() from the final event cannot race with it.
  std::mutex startLock;
  std::condition_variable startDone;
  int starting = 0;
};
