// WinHttpDownloader: the package through the operating system's HTTP stack
// (DownloadType 2), without part files of its own; the client's three
// attempts follow download/retry_policy.h.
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
// The body goes to a part file named by the package's digest
// (download/part_files.h: "<target>.<digest>.part", as the single-stream
// downloader names it), held from its first byte with its digest kept as it
// arrives (download/package_file.h), and replaces the target only once it
// is whole and verified, so a failed run leaves an older target untouched
// and never leaves a half file at the target path. A part file a process
// left when it died is resumed: once the answer names the digest and the
// length, the rest is asked for with a range, and progress starts where the
// file stands. The first answer that names the digest deletes other
// packages' part files beside the target. Every wait is bounded by the
// client's time-outs, and the attempts by their silence budget (a silent
// server: two receive time-outs of 30 s, then 1004 with
// ERROR_WINHTTP_TIMEOUT).
// Destroying the downloader, or starting it again while a run is under way
// or still ending, does not wait for that run: its events are dropped from
// then on, its request is abandoned at its next block and a wait for an
// answer is closed (which ends the wait on Windows; Wine waits out the
// receive time-out), and its thread ends on its own, freeing what it used.
// So the window thread never waits for a silent server. A run that is left
// behind mid-body still holds its part file: a new run meanwhile fails to
// open it (1004, ERROR_SHARING_VIOLATION).
#pragma once

#include <memory>
#include <string>

#include "download/downloader.h"

class WinHttpDownloader : public CDownloader {
 public:
  static constexpr long long kMinSize = 256;

  WinHttpDownloader(DownloadCallback callback, const std::wstring& url,
                    const std::wstring& targetPath);
  // Returns at once (see above).
  ~WinHttpDownloader() override;

  void Start() override;
  Utils::unique_hfile TakePackage() override;
  std::wstring LastRunEnd() const override;

  // The worker body: one complete run; `run` is that run's state.
  static unsigned RequestWorker(void* run);

  // Replaces the client's receive time-out for later runs (0: its default).
  static void SetReceiveTimeoutForTesting(int milliseconds);
  // Replaces the client's limit on a body without a length for later runs
  // (0: the size packages are kept under).
  static void SetMaxBodyForTesting(long long bytes);
  // Runs of any WinHttpDownloader whose state still exists: the current one
  // of each downloader and those left to end. Process-wide.
  static int LiveRunsForTesting();

 private:
  struct Run;
  static void Abandon(std::unique_ptr<Run> run);

  DownloadCallback callback;
  std::wstring targetPath;
  std::wstring url;
  std::unique_ptr<Run> current;
};
