// The three downloaders behind one interface, for tests that run the same
// case against each.
#pragma once

#include <memory>
#include <string>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"

namespace TestSupport {

// Each enumerator has a case in both Name and Make, so a kind added here needs one in each;
// without it Name gives "?" and Make a null pointer.
enum class Kind { kSingle, kMulti, kWinHttp };

inline const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kSingle: return "single-stream";
    case Kind::kMulti: return "multi-part";
    case Kind::kWinHttp: return "WinHTTP";
  }
  return "?";
}

// The downloader comes back constructed but not started, so the caller still has to call Start().
// A value outside the enumerators yields null.
inline std::unique_ptr<CDownloader> Make(Kind kind, DownloadCallback callback,
                                         const std::wstring& url, const std::wstring& target) {
  switch (kind) {
    case Kind::kSingle: return std::make_unique<CCurlDownloader>(callback, url, target);
    case Kind::kMulti: return std::make_unique<CMTCurlDownloader>(callback, url, target);
    case Kind::kWinHttp: return std::make_unique<WinHttpDownloader>(callback, url, target);
  }
  return nullptr;
}

}  // namespace TestSupport
