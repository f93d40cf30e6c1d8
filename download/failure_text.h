// Why a request or a download failed, in words, for the log: the one place
// the downloaders' failure codes are read out. Events keep their numbers
// and texts; only the records use these.
//
// A request's failure reads "HTTP status 404" when the server answered with
// a status of 400 or more, and otherwise names the class of the failure
// first, then the code and the library's own text:
//   resolve    the host name did not resolve
//   connect    nothing accepted the connection
//   TLS        the secure connection or the server's certificate failed
//   time-out   no byte (or no connection) within the window
//   disk       the file could not be written (full, or refused)
//   proxy      the proxy refused the request (407)
//   dropped    the connection ended before the answer did
//   answer     an answer that cannot be the package (range, length, redirects)
//   stopped    the downloader was stopped
// e.g. "connect failed (curl 7: Couldn't connect to server)" or
// "time-out (WinHTTP 12002)".
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "download/package_verifier.h"
#include "utils/mutex.h"

namespace Download {

// The downloaders as the records name them.
constexpr wchar_t kSingleStreamName[] = L"single-stream downloader";
constexpr wchar_t kMultiPartName[] = L"multi-part downloader";
constexpr wchar_t kWinHttpName[] = L"WinHTTP downloader";

// The downloader a DownloadType selects, by its name above.
const wchar_t* DownloaderName(int downloadType);

// A libcurl request's or attempt's failure: `result` is libcurl's code or
// one of download/download_codes.h, `httpStatus` the answer's status (0:
// none). Empty when neither says it failed.
std::wstring CurlFailureText(int result, long httpStatus);

// A WinHTTP request's failure: `error` the system error code, `httpStatus`
// the answer's status (0: none; another than 200 is the failure).
std::wstring WinHttpFailureText(DWORD error, DWORD httpStatus);

// Why a package was refused, or "" for an accepted one.
std::wstring VerdictText(PackageVerdict verdict);

// The record that ends a run, by its final event: "<downloader> failed:
// <why>" (1004), "<downloader> asks for one more run: <why>" (1005),
// "<downloader> done" (1003).
std::wstring RunEndText(const wchar_t* downloader, int finalCode, const std::wstring& why);

// The latest run's end record of one downloader, kept for whoever sums the
// download up (CDownloader::LastRunEnd). Any thread.
class RunEndRecord {
 public:
  void Set(const std::wstring& text) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    text_ = text;
  }
  std::wstring Get() const {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return text_;
  }

 private:
  mutable Utils::Mutex lock_;
  std::wstring text_;
};

}  // namespace Download
