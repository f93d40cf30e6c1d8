// The one rule that decides whether a finished package may be installed.
//
// The installer runs the package it downloaded, elevated. A package is
// accepted only when
//   - its effective URL names a digest (second-to-last path segment of
//     exactly 32 characters for MD5, 64 for SHA-256; download/content_digest.h)
//     and the file's digest text of that kind equals it exactly, or
//   - its URL names no such digest and the file carries an Authenticode
//     signature that WinVerifyTrust accepts (download/authenticode.h);
// and, when signer pins are required (download/signer_pins.h), its valid
// signature's signer holds a pinned key as well, whether or not the URL
// names a digest: the URL comes from the same server as the bytes.
// A file that cannot be read is never accepted. All downloaders call this
// after the transfer, on their own thread, with the file they still hold:
// its digest was kept while it was written (download/package_file.h), so the
// package is not read again, except by WinVerifyTrust when there is no
// digest to compare or a signer is pinned.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "download/authenticode.h"
#include "download/content_digest.h"
#include "download/package_file.h"
#include "download/signer_pins.h"

namespace Download {

enum class PackageVerdict {
  kDigestMatches,      // accept
  kDigestMismatch,     // reject: the bytes are not the package the URL names
  kUnreadable,         // reject: the file could not be read for its digest
  kNoDigestSigned,     // accept: no digest in the URL, valid signature
  kNoDigestUnsigned,   // reject: no digest in the URL and no valid signature
  kSignerRefused,      // reject: pins required, and no valid signature by a pinned key
};

inline bool IsAccepted(PackageVerdict verdict) {
  return verdict == PackageVerdict::kDigestMatches ||
         verdict == PackageVerdict::kNoDigestSigned;
}

// The rule. `effectiveUrl` is the post-redirect URL of the transfer
// (narrow, as libcurl reports it); `contentDigest` gives the digest text of
// the file's contents of the kind asked ("" when they could not be read),
// asked only when the URL names a digest; `signature` is asked only when the
// URL names no digest or `pins` are required, and after a digest that
// matches. A refused signer is logged with the pins expected.
PackageVerdict DecidePackage(const std::string& effectiveUrl,
                             const std::function<std::string(DigestKind)>& contentDigest,
                             const std::function<AuthenticodeSigner()>& signature,
                             const SignerPins& pins = {});

// A finished package held open since its first byte: its kept digest (one
// of another kind than the URL's counts as unreadable), and its signature
// read through the hold.
PackageVerdict VerifyPackage(const std::string& effectiveUrl, const PackageFile& package,
                             const SignerPins& pins = {});
// A package by its path, read once for the digest.
PackageVerdict VerifyPackage(const std::string& effectiveUrl, const std::wstring& packagePath,
                             const SignerPins& pins = {});

}  // namespace Download
