// CMTCurlDownloader: the package in up to two byte ranges fetched at once
// (DownloadType 3).
//
// A run: the worker ("ABDEF") reports 1001, resolves the effective URL and
// size once per downloader (kept across runs), splits the package into parts
// of 10 MiB units (one part below 20 MiB, else two; the last one takes the
// remainder), opens one part file per range ("<target>.<digest>_<first
// byte's offset>.part", named as download/part_files.h says) and starts one
// connection thread per part that still misses bytes (two at most), each
// once the previous part's first request has been sent (so on a good line
// the server sees the ranges in order) or 100 ms have passed, whichever
// comes first, then a finishing thread, and ends.
//
// Both connections run to the end: one that has ended its range takes a
// range no connection fetches yet, or else the end of what the other still
// misses, cut by both connections' rates so that they end together (when
// each part holds at least kLeastSplit bytes, and the new request's wait
// leaves the taker something to do): the other's range ends before the
// split (download/range_cursor.h), and a new
// range with a part file of its own starts there, asked for over the same
// connection (download/connection_share.h). The finishing thread
// waits for the connections (woken as each ends, no polling), appends the
// parts in the package's order into the target, checks it and reports the
// final event. Every thread is one of the run's (Download::RunController).
//
// The part files are held (download/package_file.h) from the run's set-up
// until the verdict: no other process can write them in between. Part 0
// keeps the MD5 of its contents as they arrive (what it held when opened is
// hashed once); the merge appends the other parts to it, hashing them as it
// reads them, so the package is not read again for its digest.
//
// Every part's answer must be the range it asked for (206 and its
// Content-Range; download/curl_transfer.h); a wrong one stores nothing. A
// server that answers a range with the whole body (200) or with another
// range gets one whole-body download (a GET without a range) in place of the
// parts, in the same run and in every later one.
//
// Each part, and the probe, has a silence budget (download/silence_budget.h)
// besides its retry budget: an attempt ends after 5 s without a byte, and a
// part that has waited 60 s in all without one makes no further attempt.
//
// The probe and the parts share one route (download/user_proxy.h): when the
// probe reached the server only through the user's proxy, both parts go
// through it at once.
//
// Events: 1001 (1.0, "") on the worker; 1002 (share, "") on either part
// thread, rising by at least one percentage point and at most once a second;
// then exactly one of, on the finishing thread:
//   1004 (0.0, "LibCurl") at once: no effective URL, or a size below 256
//        bytes, over 2 GiB, or not reported (reported on the worker, no part
//        thread); a probe answered 408, 429, 500, 502, 503 or 504 is asked
//        again first, within the parts' retry rules (download/retry_policy.h);
//   1005 / 1004 (status of the first failed part, "LibCurl"): a part failed
//        (1005 the first time in the downloader's life, 1004 afterwards);
//        status -2: a part file could not be opened; -3: the parts did not
//        add up to the package (a part file missing or short in the merge,
//        a failed write or rename), the part files are then discarded; 112
//        (ERROR_DISK_FULL): the disk is full (1004 at once);
//   1006 and 1005 / 1004 / 1003 as Download::MapVerdict gives for the
//        package's verdict (texts "mtcurl文件md5校验失败",
//        "mtcurl获取url-md5失败"); a rejected package is deleted.
// The final event comes after the parts have been released, so its receiver
// may call Start() from inside the callback; before 1003 the package is held
// for reading (TakePackage()).
//
// A run that fails after reporting progress keeps its part files, and the
// run started by 1005 asks only for the bytes still missing; otherwise the
// part files are deleted and the next run starts from zero. Part files a
// process left when it died are resumed by the next process, each range
// from what its file holds (progress starts there), however the dead run
// had split the package: each part file's name says where its range starts,
// and it ends where the next one starts. The first run that knows the digest
// deletes other packages' part files beside the target.
//
// Start() waits for a previous run to finish (its final event raised) unless
// it is called from inside that final event; it must not be called from
// inside 1001, 1002 or 1006, whose run is still under way. Destroying the
// downloader abandons running transfers, waits for every thread of it to end
// and deletes the part files; no event is delivered once destruction has
// begun.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/connection_share.h"
#include "download/downloader.h"
#include "download/failure_text.h"
#include "download/package_file.h"
#include "download/range_cursor.h"
#include "download/retry_policy.h"
#include "download/run_controller.h"
#include "download/user_proxy.h"
#include "download/silence_budget.h"
#include "utils/mutex.h"

struct DownloadPartNode {
  // Held from the run's set-up to the verdict; part 0 keeps the digest.
  Download::PackageFile file;
  int64_t first = 0;        // offset of the range's first byte
  int64_t start = 0;        // absolute offset of the next byte to fetch
  // The next byte and the last one as the connections see them: another
  // connection may move the end down (read by the other connection).
  Download::RangeCursor range;
  std::string url;          // copy of the effective URL
  std::wstring partPath;
  int32_t status = -1;      // 0 done, -1 to fetch, -2 file not opened, else a code
  bool whole = false;       // the only part: a 200 answer may replace its bytes
  // Bytes of this range in the part file, read by the other part's thread
  // for progress.
  std::atomic<int64_t> received{0};
  // Guarded by the downloader's partsLock: a connection fetches (or has
  // fetched) it; its first request has been sent, or its thread has ended
  // without one.
  bool owned = false;
  bool sent = false;
  // Why its last attempt failed, with the URL (download/failure_text.h);
  // written by its thread, read once it has ended.
  std::wstring failure;
  // What the server answered to the part's latest request.
  Download::ServerAnswer answer;
};

class CMTCurlDownloader : public CDownloader {
 public:
  static constexpr int32_t kPartUnit = 10485760;
  static constexpr int kMaxParts = 2;
  static constexpr int32_t kMinSize = 256;
  // Less than a byte a second for this long ends an attempt or the probe.
  static constexpr long kStallSeconds = 5;
  // The least a connection takes over from another (and leaves it): below
  // that the request's round trip costs more than the other saves.
  static constexpr int64_t kLeastSplit = 1024 * 1024;

  CMTCurlDownloader(DownloadCallback callback, const std::wstring& url,
                    const std::wstring& targetPath);
  ~CMTCurlDownloader() override;

  void Start() override;
  Utils::unique_hfile TakePackage() override { return verified.Take(); }
  std::wstring LastRunEnd() const override { return runEnd.Get(); }

  // Worker body: one run up to the launch of the part and finishing threads.
  static unsigned Start_Down(void* self);

  // The part file of the range from `offset` for the package the URL names.
  std::wstring GetPartPath(int64_t offset) const;
  void DeletePartFiles() const;

  // Test seam: runs on the finishing thread after the parts have ended and
  // before they are merged.
  void SetBeforeMergeForTesting(std::function<void()> hook) { beforeMerge = std::move(hook); }
  // Test seam: runs on each part's thread, with the part's index, before its
  // first request.
  void SetPartStartForTesting(std::function<void(int)> hook) { partStart = std::move(hook); }

 private:
  // The probe, asked again while the server answers "not now".
  bool ProbeWithRetries(const std::string& urlText);
  bool getRealDownloadUrl(const std::string& urlText, Download::SilenceBudget* silence,
                          Download::ServerAnswer* answer);
  // Once per downloader: the part files of other packages beside the target.
  void DeleteOtherPartFiles();
  bool othersSwept = false;
  // One connection: the part it starts with (`index` in range order), then
  // each part NextPart() gives it.
  static void ConnectionThread(CMTCurlDownloader* self, DownloadPartNode* part, int index);
  // All attempts of one part; 0 or the last attempt's code.
  static int downloadThreadFun(CMTCurlDownloader* self, DownloadPartNode* part,
                               Download::SilenceBudget* silence);
  // The next range for a connection of `pace` that has ended its own: one
  // nobody fetches, or the end of the rest of the running one with the most
  // left, cut so that both end together; null when there is none worth a
  // request.
  DownloadPartNode* NextPart(const Download::RangeCursor::Pace& pace);
  DownloadPartNode* SplitOff(DownloadPartNode* victim, const Download::RangeCursor::Pace& pace);
  static void waitForFinishThreadFun(CMTCurlDownloader* self);
  int downloadExe(DownloadPartNode* part, Download::SilenceBudget* silence);
  void PartProgress();
  // Marks the part's first request sent (or never coming) and wakes waiters.
  void PartSent(DownloadPartNode* part);
  // A connection thread ended; `first` is the part it started with.
  void PartEnded(DownloadPartNode* first);
  void ClearParts();
  // Appends the other parts to part 0, which becomes the package at the
  // target path, still held; 0 or a failed part's status. Releases the
  // parts it took and, on failure, every part.
  int32_t MergeParts();
  bool SetUpParts(int count);
  // Where the ranges start: the even split's, and those of part files a
  // run before left for this package.
  std::vector<int64_t> RangeStarts(int count) const;
  bool LaunchParts();
  void Report(int code, double value, const wchar_t* text);
  void Finish(int code, double value);
  // The run's last record: its end and why, by this downloader's name.
  void LogRunEnd(int code, const std::wstring& why);
  // Why the first failed part failed: `status` is the run's status.
  std::wstring PartsFailureText(int32_t status) const;
  double LastPercent();
  void SetLastPercent(double value);

  std::list<std::unique_ptr<DownloadPartNode>> parts;
  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;
  std::string realUrl;
  int64_t fileLength = -1;
  std::string urlMd5;
  // Why the latest probe failed, for the run's last record.
  std::wstring probeFailure;
  Download::RunEndRecord runEnd;
  // Guarded by progressLock, with lastProgressTime: written by the part
  // threads' progress and by the finishing thread.
  double lastPercent = 0.0;
  std::atomic<int32_t> activeParts{0};  // connection threads running
  // A part spent its attempts: no connection takes further work.
  std::atomic<bool> partFailed{false};
  int64_t lastProgressTime = 0;
  bool retryUsed = false;
  // Set once a server answered a range with the whole body.
  std::atomic<bool> rangesIgnored{false};
  Utils::Mutex progressLock;
  // With partsChanged: a part's first request sent, a part thread ended;
  // also guards the list of parts, which a split adds to.
  Utils::Mutex partsLock;
  Utils::ConditionVariable partsChanged;
  std::function<void()> beforeMerge;
  // Shared by the probe and every part: the route the first one found.
  Download::ProxyRoute route;
  // The probe's and the parts' connections, for the next request.
  Download::ConnectionShare connections;
  Download::HeldPackage verified;
  std::function<void(int)> partStart;
  Download::RunController run;  // last: its threads use the members above
};
