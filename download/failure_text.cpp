#include "download/failure_text.h"

#include <winsock2.h>
#include <winhttp.h>

#include <curl/curl.h>

#include "download/download_codes.h"
#include "download/downloader.h"
#include "utils/text.h"

namespace Download {

namespace {

std::wstring Curl(const wchar_t* what, int result) {
  return std::wstring(what) + L" (curl " + std::to_wstring(result) + L": " +
         Utils::ToWide(curl_easy_strerror(static_cast<CURLcode>(result)), CP_ACP) + L")";
}

std::wstring WinHttp(const wchar_t* what, DWORD error) {
  return std::wstring(what) + L" (WinHTTP " + std::to_wstring(error) + L")";
}

// Our own results, which libcurl has no text for.
const wchar_t* OwnResultText(int result) {
  switch (result) {
    case kBodyTooLong: return L"answer refused: more body than the size announced";
    case kProxyRefused: return L"proxy refused the request (407)";
    case kDiskFull: return L"disk full";
    case kRenameFailed: return L"disk: the package could not be moved to its target";
    case kPartFileFailed: return L"disk: the part file could not be opened";
    case kNoHandle: return L"no libcurl handle";
    case kSizeRefused: return L"answer refused: size unknown or below the minimum";
    case kTooLarge: return L"answer refused: over the 2 GiB packages are kept under";
    default: return nullptr;
  }
}

}  // namespace

const wchar_t* DownloaderName(int downloadType) {
  switch (downloadType) {
    case kDownloadTypeWinHttp: return kWinHttpName;
    case kDownloadTypeMultiPart: return kMultiPartName;
    default: return kSingleStreamName;
  }
}

std::wstring CurlFailureText(int result, long httpStatus) {
  // A status says more than the code it caused (22, or a probe's 0).
  if (httpStatus >= 400 && result != kProxyRefused) {
    return L"HTTP status " + std::to_wstring(httpStatus);
  }
  if (result == CURLE_OK) return L"";
  if (const wchar_t* own = OwnResultText(result)) return own;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Curl(L"resolve failed", result);
    case CURLE_COULDNT_CONNECT:
      return Curl(L"connect failed", result);
    case CURLE_OPERATION_TIMEDOUT:
      return Curl(L"time-out", result);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return Curl(L"TLS failed", result);
    case CURLE_WRITE_ERROR:
      return Curl(L"disk: write failed", result);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return Curl(L"dropped", result);
    case CURLE_RANGE_ERROR:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP_RETURNED_ERROR:
      return Curl(L"answer refused", result);
    case CURLE_ABORTED_BY_CALLBACK:
      return Curl(L"stopped", result);
    default:
      return Curl(L"failed", result);
  }
}

std::wstring WinHttpFailureText(DWORD error, DWORD httpStatus) {
  if (httpStatus != 0 && httpStatus != HTTP_STATUS_OK) {
    return L"HTTP status " + std::to_wstring(httpStatus);
  }
  switch (error) {
    case ERROR_SUCCESS:
      return L"";
    // Wine's WinHTTP passes some socket errors on as they are.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAHOST_NOT_FOUND:
      return WinHttp(L"resolve failed", error);
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
      return WinHttp(L"connect failed", error);
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      return WinHttp(L"time-out", error);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return WinHttp(L"TLS failed", error);
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return WinHttp(L"dropped", error);
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_REDIRECT_FAILED:
    case ERROR_INVALID_DATA:
      return WinHttp(L"answer refused", error);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return L"disk full (" + std::to_wstring(error) + L")";
    case ERROR_WRITE_FAULT:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_PATH_NOT_FOUND:
      return L"disk: the file could not be written (" + std::to_wstring(error) + L")";
    case ERROR_OPERATION_ABORTED:
      return WinHttp(L"stopped", error);
    default:
      return WinHttp(L"failed", error);
  }
}

std::wstring VerdictText(PackageVerdict verdict) {
  switch (verdict) {
    case PackageVerdict::kDigestMatches:
    case PackageVerdict::kNoDigestSigned:
      return L"";
    case PackageVerdict::kDigestMismatch:
      return L"digest mismatch: the bytes are not the package the URL names";
    case PackageVerdict::kUnreadable:
      return L"disk: the package could not be read for its digest";
    case PackageVerdict::kNoDigestUnsigned:
      return L"no digest in the URL and no valid signature";
    case PackageVerdict::kSignerRefused:
      return L"signer refused: not signed by a pinned key";
  }
  return L"package refused";
}

std::wstring RunEndText(const wchar_t* downloader, int finalCode, const std::wstring& why) {
  std::wstring text = downloader;
  switch (finalCode) {
    case DL_CODE_SUCCESS: return text + L" done";
    case DL_CODE_RETRY: text += L" asks for one more run"; break;
    default: text += L" failed"; break;
  }
  return why.empty() ? text : text + L": " + why;
}

}  // namespace Download
