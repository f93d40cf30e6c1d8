// CurlClient: one file from one URL into a local file, with libcurl.
//
// The transfer goes into a part file beside the target, resumes from
// whatever that file already holds, and the part file becomes the target
// only when it holds the whole package.
//
// The part file's name says which package it holds: "<target>.<digest>.part",
// with the digest the effective URL names (32 or 64 lower-case hexadecimal digits),
// so a download whose process died (a crash, a power cut, the task manager)
// resumes in the next process from what its part file holds. The first
// attempt that knows the digest deletes the part files of other packages
// beside the target ("<target>.<other digest>.part", and "<target>.part").
// Without a digest in the URL the part file is "<target>.part", which no
// other process resumes (its owner deletes it when it is made). Before the first transfer the effective (post-redirect) URL
// and the size are probed; a package whose size is unknown or below
// MinPackageSize is refused, and one over Download::kMaxPackageSize too,
// before any byte is written. Every request follows the rules of
// download/curl_transfer.h (bounded redirects that never leave https, the
// certificate checked, a stall window, cancel). Owned by one CCurlDownloader;
// every operation runs on that downloader's worker thread, except
// RequestStop.
//
// A part file that cannot be resumed starts again from zero: one larger than
// the package is emptied first, and a server that answers a resumed request
// with the whole body has that body replace it. A part file that already
// holds the whole package is promoted without a transfer.
//
// The part file is held (download/package_file.h) from the attempt that
// first opens it until the owner releases it, across attempts and through
// its rename to the target, with the MD5 of its contents kept as they are
// written: what it held when opened is hashed once. A failed write ends the
// hold (the next attempt opens the file again and hashes it afresh).
//
// Every request of the client shares one route (download/user_proxy.h):
// once a host answered only through the user's proxy, the later probes and
// transfers go there at once.
//
// The part file is removed through the ANSI-code-page form of its path;
// the URL goes to libcurl as UTF-8, or in the ANSI code page for "file:///".
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "download/download_codes.h"
#include "download/package_file.h"
#include "download/retry_policy.h"
#include "download/user_proxy.h"
#include "download/silence_budget.h"

class CCurlDownloader;
namespace Download {
class CurlTransfer;
}

class CurlClient {
 public:
  // Results of Start() besides 0 (done) and libcurl's own positive codes
  // (or the OR of refused option results): download/download_codes.h.
  static constexpr int kRenameFailed = Download::kRenameFailed;
  static constexpr int kPartFileFailed = Download::kPartFileFailed;
  static constexpr int kNoHandle = Download::kNoHandle;
  static constexpr int kSizeRefused = Download::kSizeRefused;
  static constexpr int kTooLarge = Download::kTooLarge;
  static constexpr int kProxyRefused = Download::kProxyRefused;
  static constexpr int kDiskFull = Download::kDiskFull;
  static constexpr double MinPackageSize = 1048576.0;
  // Less than a byte a second for this long ends a transfer or a probe.
  static constexpr long kStallSeconds = Download::kStallSeconds;

  // (owner, speed in bytes per second, percent done 0..100).
  using ProgressSink = void (*)(CCurlDownloader* owner, double speed, double percent);

  CurlClient(const std::wstring& url, const std::wstring& targetPath, CCurlDownloader* owner);
  // Deletes the part file.
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // targetPath, or when asked the current part file: "<target>.<digest>.part"
  // once realUrl names a digest, else "<target>.part".
  std::wstring GetFilePath(bool withPartSuffix) const;

  // One attempt: probes if still needed, then the transfer. 0 when the
  // package is complete at the target path; otherwise a code as above.
  // Nothing resumable of a failed attempt is deleted; the next one resumes.
  int Start();
  // Why the latest Start() failed, in words, with the URL that failed
  // (download/failure_text.h); empty after one that succeeded. Also
  // logged by Start() as "error:<code>:<why>"; a success logs no error.
  const std::wstring& FailureText() const { return failure_; }

  // The budget of the owner's current run (may be null: none): every probe
  // and transfer keeps to it (download/silence_budget.h). It must outlive
  // the attempts made with it.
  void SetSilenceBudget(Download::SilenceBudget* silence) { silence_ = silence; }

  // Makes a running transfer or probe abort (code 42) at its next progress
  // call. Any thread.
  void RequestStop() { stopRequested = true; }

  // The held file: after a Start() that returned 0, the whole package at
  // the target path, with its digest. Released by ReleasePackage() (or the
  // destructor); the file stays.
  const Download::PackageFile& Package() const { return part_; }
  void ReleasePackage() { part_.Close(); }
  // What the server answered to the last attempt's failed request (status
  // 0 when none answered, or none failed with a status of 400 or more).
  const Download::ServerAnswer& LastAnswer() const { return lastAnswer_; }
  // The held package for its runner (Download::PackageFile::HandOver).
  Utils::unique_hfile HandOverPackage() { return part_.HandOver(); }

  // Probes: the effective URL after redirects and the length, from one
  // body-less request that follows redirects (Head, -1.0 unless the status
  // is 200..399), from another one (GetRealUrl_Str: `url` when none) and
  // from a header-only request that does not follow (GetDownloadFileLength_Str).
  void Head(const std::string& url, std::string& effectiveUrl, double& length);
  std::string GetRealUrl_Str(const std::string& url);
  double GetDownloadFileLength_Str(const std::string& url);

  // Replaces the whole-seconds clock of the progress throttle (null: time()).
  static void SetClockForTesting(int64_t (*clock)());
  // Replaces kStallSeconds for the transfers and probes started afterwards
  // (0: back to kStallSeconds).
  static void SetStallSecondsForTesting(long seconds);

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

 private:
  int Transfer(int64_t held);
  bool othersSwept_ = false;
  // Remembers a probe's failure that the other probes would meet too: a
  // refused certificate, a proxy's 407, too many redirects, no byte within
  // the window.
  void NoteProbe(int result);
  // Keeps the first failed probe of the attempt as its cause (a failed
  // transfer replaces it).
  void NoteRequest(const Download::CurlTransfer& request);
  std::wstring requestFailure_;
  std::wstring failure_;
  // A probe answered with a status of 400 or more: kept for the retry
  // policy; a "not now" ends the probing (the others would hear it too).
  void NoteAnswer(const Download::CurlTransfer& probe);
  int probeFailure_ = 0;
  Download::ServerAnswer lastAnswer_;
  Download::SilenceBudget* silence_ = nullptr;
  Download::ProxyRoute route_;
  void OnTransferProgress(curl_off_t nowDown, curl_off_t totalDown, bool restarted);
  Download::PackageFile part_;
};
