// CCurlDownloader: the default downloader. One connection (CurlClient),
// failed attempts retried under a budget, the finished package checked by
// Download::VerifyPackage, events as in download/downloader.h.
//
// Budget: 12 points; an attempt that ends with libcurl's partial-file code
// (18) costs 1, any other failure 2, with a 500 ms pause between attempts.
// A digest mismatch asks for one more run (1005) once in the object's life;
// later mismatches fail (1004).
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "download/curl_client.h"
#include "download/downloader.h"
#include "utils/thread.h"

class CCurlDownloader : public CDownloader {
 public:
  // Deletes a part file of `targetPath` left by an earlier program run, so a
  // new downloader never resumes it.
  CCurlDownloader(DownloadCallback callback, const std::wstring& url,
                  const std::wstring& targetPath);
  // Stops a running transfer, waits for the worker, then deletes the part
  // file. Must not run on the worker thread.
  ~CCurlDownloader() override;

  void Start() override;

  // The worker body: one complete run. `self` is the downloader.
  static unsigned dlThreadFun(void* self);
  // The client's progress sink: 1002 when speed > 0 and percent <= 100.
  static void OnProgress(CCurlDownloader* owner, double speed, double percent);

  // Replaces the pause between attempts (null: Sleep).
  static void SetSleepForTesting(void (*sleep)(DWORD milliseconds));

 private:
  void Report(int code, double value, const wchar_t* text);
  void Run();

  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;

 public:
  CurlClient client;  // public for tests that inspect the resolved URL and size

 private:
  std::unique_ptr<Utils::Thread> worker;
  bool md5RetryUsed = false;
  std::atomic<bool> stopping{false};
};
