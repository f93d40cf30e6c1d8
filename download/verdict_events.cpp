#include "download/verdict_events.h"

#include "download/downloader.h"
#include "utils/log.h"

namespace Download {

VerdictOutcome MapVerdict(PackageVerdict verdict, const VerdictTexts& texts, bool& retryUsed,
                          const std::function<void(int code, const wchar_t* text)>& notice) {
  switch (verdict) {
    case PackageVerdict::kDigestMatches:
      return {DL_CODE_SUCCESS, true};
    case PackageVerdict::kNoDigestSigned:
      notice(DL_CODE_ERROR, texts.noDigest);
      return {DL_CODE_SUCCESS, true};
    case PackageVerdict::kNoDigestUnsigned:
      // Another run would fetch the same unverifiable bytes.
      notice(DL_CODE_ERROR, texts.noDigest);
      return {DL_CODE_FAIL, false};
    case PackageVerdict::kUnreadable:
      LOG_LINE(L"package unreadable for its digest\r\n");
      return {DL_CODE_FAIL, false};
    case PackageVerdict::kDigestMismatch:
    case PackageVerdict::kSignerRefused:
      notice(DL_CODE_ERROR, texts.mismatch);
      if (texts.mismatchMayRetry && !retryUsed) {
        retryUsed = true;
        return {DL_CODE_RETRY, false};
      }
      return {DL_CODE_FAIL, false};
  }
  return {DL_CODE_FAIL, false};
}

}  // namespace Download
