// CMTCurlDownloader: the package in up to two byte ranges fetched at once
// (DownloadType 3).
//
// A run: the worker ("ABDEF") reports 1001, resolves the effective URL and
// size once per downloader (kept across runs), splits the package into parts
// of 10 MiB units (one part below 20 MiB, else two; the last one takes the
// remainder), opens one part file per range ("<target>_0", "<target>_1") and
// starts one detached thread per part that still misses bytes, then a
// detached finishing thread, and ends. The finishing thread waits for the
// parts, appends them into the target, checks it and reports the final event.
//
// Events: 1001 (1.0, "") on the worker; 1002 (share, "") on either part
// thread, rising by at least one percentage point and at most once a second;
// then exactly one of, on the finishing thread:
//   1004 (0.0, "LibCurl") at once: no effective URL, or a size below 256
//        bytes or not reported (reported on the worker, no part thread);
//   1005 / 1004 (status of the first failed part, "LibCurl"): a part failed
//        (1005 the first time in the downloader's life, 1004 afterwards);
//        status -2: a part file could not be opened; -3: the parts did not
//        add up to the package (a part file missing or short in the merge,
//        a failed write or rename), the part files are then discarded;
//   1006 "mtcurl文件md5校验失败" then 1005 / 1004 (0.0): digest mismatch,
//        the target is deleted;
//   1006 "mtcurl获取url-md5失败" then 1003 (0.0, "LibCurl"): no digest in the
//        URL but a valid signature; without one, 1004 (0.0) and the target is
//        deleted (Download::VerifyPackage);
//   1004 (0.0, "LibCurl"): the merged package could not be read for its
//        digest (deleted, no extra run);
//   1003 (0.0, "LibCurl"): the package matches its digest.
// The final event comes after the parts have been released, so its receiver
// may call Start() from inside the callback.
//
// A run that fails after reporting progress keeps its part files, and the
// run started by 1005 asks only for the bytes still missing; otherwise the
// part files are deleted and the next run starts from zero.
//
// Start() waits for a previous run to finish (its final event raised) unless
// it is called from inside that final event; it must not be called from
// inside 1001, 1002 or 1006, whose run is still under way. Destroying the downloader
// abandons running transfers and waits for every thread of it to end; no
// event is delivered once destruction has begun.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include <functional>

#include "download/downloader.h"
#include "utils/thread.h"

struct DownloadPartNode {
  FILE* file = nullptr;     // open for appending while the part is fetched
  int32_t start = 0;        // absolute offset of the next byte to fetch
  int32_t end = 0;          // absolute offset of the range's last byte
  CURL* handle = nullptr;   // reused by every attempt of this part
  std::string url;          // copy of the effective URL
  std::string partPath;     // ANSI code page
  int32_t status = -1;      // 0 done, -1 to fetch, -2 file not opened, else libcurl code
  // Bytes of this range in the part file, read by the other part's thread
  // for progress.
  std::atomic<int64_t> received{0};
};

class CMTCurlDownloader : public CDownloader {
 public:
  static constexpr int32_t kPartUnit = 10485760;
  static constexpr int kMaxParts = 2;
  static constexpr int32_t kMinSize = 256;

  CMTCurlDownloader(DownloadCallback callback, const std::wstring& url,
                    const std::wstring& targetPath);
  ~CMTCurlDownloader() override;

  void Start() override;

  // Worker body: one run up to the launch of the part and finishing threads.
  static unsigned Start_Down(void* self);

  // "<target>_<index>" in the ANSI code page.
  std::string GetPartPath(int index) const;
  void DeletePartFiles() const;

  // Test seam: runs on the finishing thread after the parts have ended and
  // before they are merged.
  void SetBeforeMergeForTesting(std::function<void()> hook) { beforeMerge = std::move(hook); }

 private:
  bool getRealDownloadUrl(const std::string& urlText);
  static unsigned __stdcall downloadThreadFun(void* context);
  static unsigned __stdcall waitForFinishThreadFun(void* self);
  int downloadExe(DownloadPartNode* part);
  static size_t PartWrite(char* data, size_t size, size_t count, void* part);
  static int PartProgress(void* self, int64_t, int64_t, int64_t, int64_t);
  void ClearParts();

  void RunPrepared();
  void Finish();
  // Appends the parts into part file 0 and moves it to the target; the
  // status to report, 0 when the package is complete at the target.
  int32_t MergeParts();
  bool LaunchThread(unsigned(__stdcall* body)(void*), void* argument);
  void ThreadEnded();
  void EndRun();
  void Report(int code, double value, const wchar_t* text);
  double LastPercent();
  void SetLastPercent(double value);

  std::list<std::unique_ptr<DownloadPartNode>> parts;
  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;
  std::string realUrl;
  int32_t fileLength = -1;
  std::string urlMd5;
  // Guarded by progressLock, with lastProgressTime: written by the part
  // threads' progress and by the finishing thread.
  double lastPercent = 0.0;
  std::atomic<int32_t> activeParts{0};
  int64_t lastProgressTime = 0;
  bool retryUsed = false;
  std::unique_ptr<Utils::Thread> worker;

  std::mutex progressLock;
  std::function<void()> beforeMerge;

  // Run bookkeeping: a run lasts from Start() until its final event is
  // about to be raised; every detached thread counts in liveThreads until
  // it has returned, so the destructor can wait for all of them.
  std::mutex runLock;
  std::condition_variable runChanged;
  bool runActive = false;
  int liveThreads = 0;
  std::atomic<bool> stopping{false};
};
