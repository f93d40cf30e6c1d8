/*
 * Judges a finished package by comparing digests or, when the URL names none, by asking
 * WinVerifyTrust about its signature. Both VerifyPackage overloads only gather inputs, and
 * DecidePackage alone turns them into a verdict. The signature check is handed over as a callable,
 * so its work is done only if that branch is reached.
 */
#include "download/package_verifier.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include "download/md5.h"
#include "utils/log.h"
#include "utils/system_library.h"

namespace Download {

namespace {
constexpr size_t kDigestLength = 32;
}  // namespace

bool HasValidAuthenticodeSignature(const std::wstring& path, HANDLE handle) {
  // wintrust.dll is not a known DLL: never take it from the package's or
  // the installer's folder.
  static const Utils::unique_hmodule wintrust = Utils::LoadSystemLibrary(L"wintrust.dll");
  // The static is set once per process, so a failed load is remembered and every later call
  // returns false too.
  if (!wintrust) {
    LOG_LINE(L"wintrust.dll unavailable:%lu\r\n", ::GetLastError());
    return false;
  }
  using WinVerifyTrustFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);
  const auto verify = reinterpret_cast<WinVerifyTrustFn>(
      reinterpret_cast<void*>(::GetProcAddress(wintrust.get(), "WinVerifyTrust")));
  if (verify == nullptr) return false;

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  file.hFile = handle;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves state attached to `data`, which this second call with the same
  // structure releases. `status` keeps the first call's answer, so the result of closing cannot
  // replace it.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  LOG_LINE(L"WinVerifyTrust:0x%08lx\r\n", static_cast<unsigned long>(status));
  return status == ERROR_SUCCESS;
}

PackageVerdict DecidePackage(const std::string& effectiveUrl, const std::string& contentDigest,
                             const std::function<bool()>& validlySigned) {
  const std::string expected = GetUrlMd5(effectiveUrl);
  // Length is the whole test: an expected text of 31 characters counts as no digest and leads to
  // the signature.
  if (expected.size() != kDigestLength) {
    return validlySigned() ? PackageVerdict::kNoDigestSigned : PackageVerdict::kNoDigestUnsigned;
  }
  // Tested before the comparison, so that an empty digest is told apart from differing bytes.
  if (contentDigest.size() != kDigestLength) return PackageVerdict::kUnreadable;
  return contentDigest == expected ? PackageVerdict::kDigestMatches
                                   : PackageVerdict::kDigestMismatch;
}

PackageVerdict VerifyPackage(const std::string& effectiveUrl, const PackageFile& package) {
  // Without an open file the verdict is kUnreadable if the URL names a digest and
  // kNoDigestUnsigned if not; both are rejected.
  if (!package.IsOpen()) return DecidePackage(effectiveUrl, "", [] { return false; });
  return DecidePackage(effectiveUrl, package.DigestText(), [&package] {
    return HasValidAuthenticodeSignature(package.Path(), package.Handle());
  });
}

PackageVerdict VerifyPackage(const std::string& effectiveUrl, const std::wstring& packagePath) {
  const std::string expected = GetUrlMd5(effectiveUrl);
  // The file is read only when there is a digest to compare.
  const std::string actual = expected.size() == kDigestLength ? GetFileMd5(packagePath) : "";
  return DecidePackage(effectiveUrl, actual,
                       [&packagePath] { return HasValidAuthenticodeSignature(packagePath); });
}

}  // namespace Download
