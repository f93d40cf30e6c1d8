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
// after the transfer, on their own thread; it reads the file once for the
// digest, or hands it to WinVerifyTrust.
#pragma once

#include <string>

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

// `effectiveUrl` is the post-redirect URL of the transfer (narrow, as
// libcurl reports it); `packagePath` the finished file.
PackageVerdict VerifyPackage(const std::string& effectiveUrl, const std::wstring& packagePath);

// True when WinVerifyTrust accepts the file's embedded Authenticode
// signature (no user interface, no revocation fetch). False when unsigned,
// invalid, or wintrust.dll is unavailable.
bool HasValidAuthenticodeSignature(const std::wstring& path);

}  // namespace Download
