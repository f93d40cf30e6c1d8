// The one mapping from a package verdict (download/package_verifier.h) to a
// downloader's events, with each downloader's texts and retry rules as data.
//
//   digest matches               -> 1003
//   no digest, signed            -> 1006 (noDigest text), 1003
//   no digest, unsigned          -> 1006 (noDigest text), 1004 (0.0)
//   unreadable                   -> 1004 (0.0)
//   digest mismatch, or a signer -> 1006 (mismatch text), then 1005 (0.0)
//   that is not pinned              the first time the downloader may retry,
//                                   else 1004 (0.0)
// A rejected package is deleted before the final event (it must never be
// run). Final events carry "LibCurl".
#pragma once

#include <functional>
#include <string>

#include "download/package_verifier.h"

namespace Download {

struct VerdictTexts {
  const wchar_t* mismatch;  // e.g. "curl文件md5校验失败"
  const wchar_t* noDigest;  // e.g. "curl获取url-md5失败"
  bool mismatchMayRetry;    // the downloader has a one-time extra run for it
};

constexpr VerdictTexts kSingleStreamTexts{L"curl文件md5校验失败", L"curl获取url-md5失败", true};
constexpr VerdictTexts kMultiPartTexts{L"mtcurl文件md5校验失败", L"mtcurl获取url-md5失败", true};
constexpr VerdictTexts kWinHttpTexts{L"winhttp文件md5校验失败", L"winhttp获取url-md5失败", false};

constexpr wchar_t kFinalText[] = L"LibCurl";

// The final event for `verdict`; its notice (1006) is raised at once through
// `notice`. The caller deletes a package that is not accepted and raises the
// final event itself (0.0, kFinalText), after ending its run. `retryUsed` is
// the downloader's one-time allowance, set when 1005 is chosen.
struct VerdictOutcome {
  int finalCode;
  bool accepted;
};
VerdictOutcome MapVerdict(PackageVerdict verdict, const VerdictTexts& texts, bool& retryUsed,
                          const std::function<void(int code, const wchar_t* text)>& notice);

}  // namespace Download
