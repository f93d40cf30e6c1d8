// CCurlDownloader: the default downloader. One connection (CurlClient),
// failed attempts retried under Download::kSingleStreamRetries, the finished
// package checked by Download::VerifyPackage with the digest the client kept
// while it wrote the file (no second read) and its verdict mapped to events
// by Download::MapVerdict; events as in download/downloader.h. The client
// holds the file against other writers until the verdict; an accepted one is
// then held for reading, for the receiver of 1003 (TakePackage()).
//
// Budget: 12 points; an attempt that ends with libcurl's partial-file code
// (18) costs 1, any other failure 2, with a jittered wait (or the server's
// Retry-After) between attempts (download/retry_policy.h). A refused
// certificate, too many redirects, a full disk or a final HTTP status (400
// or more but 408, 429, 500, 502, 503, 504) ends the run at once: 1004 with the attempt's result, or ERROR_DISK_FULL (112) for the
// disk. Each run has a silence budget (download/silence_budget.h): a request
// that gets no byte for 30 s ends its attempt (a probe that gets none ends
// it with 28, the remaining probes skipped), and once the run has waited
// 60 s in all without a byte it ends with 1004 (28). A digest mismatch
// asks for one more run (1005) once in the object's life; later mismatches
// fail (1004). A rejected package is deleted before the final event.
#pragma once

#include <windows.h>

#include <string>

#include "download/curl_client.h"
#include "download/downloader.h"
#include "download/failure_text.h"
#include "download/run_controller.h"

class CCurlDownloader : public CDownloader {
 public:
  // Deletes "<target>.part", a part file whose package cannot be told; a
  // "<target>.<md5>.part" left by a process that died stays for the first
  // attempt to resume (same package) or delete (download/curl_client.h).
  CCurlDownloader(DownloadCallback callback, const std::wstring& url,
                  const std::wstring& targetPath);
  // Stops a running transfer, waits for the worker, then deletes the part
  // file. Must not run on the worker thread.
  ~CCurlDownloader() override;

  void Start() override;
  Utils::unique_hfile TakePackage() override { return verified.Take(); }
  std::wstring LastRunEnd() const override { return runEnd.Get(); }

  // The worker body: one complete run. `self` is the downloader.
  static unsigned dlThreadFun(void* self);
  // The client's progress sink: 1002 when speed > 0 and percent <= 100.
  static void OnProgress(CCurlDownloader* owner, double speed, double percent);

  // Replaces the pause between attempts (null: Sleep); the same hook as
  // Download::RetryPolicy::SetSleepForTesting.
  static void SetSleepForTesting(void (*sleep)(DWORD milliseconds));

 private:
  void Report(int code, double value, const wchar_t* text);
  void Finish(int code, double value, const wchar_t* text);
  // The run's last record: its end and why, by this downloader's name.
  void LogRunEnd(int code, const std::wstring& why);

  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;

 public:
  CurlClient client;  // public for tests that inspect the resolved URL and size

 private:
  bool md5RetryUsed = false;
  Download::RunEndRecord runEnd;
  Download::HeldPackage verified;
  Download::RunController run;  // last: its threads use the members above
};
