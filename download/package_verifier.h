// The one rule that decides whether a finished package may be installed.
//
// The installer runs the package it downloaded, elevated. A package is
// accepted only when
//   - its effective URL names a digest (second-to-last path segment of
//     exactly 32 characters) and the file's MD5 text equals it exactly, or
//   - its URL names no such digest and the file carries an Authenticode
//     signature that WinVerifyTrust accepts (wintrust.dll is loaded from the
//     system directory only).
// A file that cannot be read is never accepted. All downloaders call this
// after the transfer, on their own thread, with the file they still hold:
// its digest was kept while it was written (download/package_file.h), so the
// package is not read again, except by WinVerifyTrust when there is no
// digest to compare.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "download/package_file.h"

namespace Download {

enum class PackageVerdict {
  kDigestMatches,      // accept
  kDigestMismatch,     // reject: the bytes are not the package the URL names
  kUnreadable,         // reject: the file could not be read for its digest
  kNoDigestSigned,     // accept: no digest in the URL, valid signature
  kNoDigestUnsigned,   // reject: no digest in the URL and no valid signature
};

inline bool IsAccepted(PackageVerdict verdict) {
  return verdict == PackageVerdict::kDigestMatches ||
         verdict == PackageVerdict::kNoDigestSigned;
}

// The rule. `effectiveUrl` is the post-redirect URL of the transfer
// (narrow, as libcurl reports it); `contentDigest` the MD5 text of the
// file's contents ("" when they could not be read); `validlySigned` is asked
// only when the URL names no digest.
PackageVerdict DecidePackage(const std::string& effectiveUrl, const std::string& contentDigest,
                             const std::function<bool()>& validlySigned);

// A finished package held open since its first byte: its kept digest, and
// its signature read through the hold.
PackageVerdict VerifyPackage(const std::string& effectiveUrl, const PackageFile& package);
// A package by its path, read once for the digest.
PackageVerdict VerifyPackage(const std::string& effectiveUrl, const std::wstring& packagePath);

// True when WinVerifyTrust accepts the file's embedded Authenticode
// signature (no user interface, no revocation fetch). False when unsigned,
// invalid, or wintrust.dll is unavailable. With `file` (open for reading)
// WinVerifyTrust reads through it instead of opening `path`.
bool HasValidAuthenticodeSignature(const std::wstring& path, HANDLE file = nullptr);

}  // namespace Download
