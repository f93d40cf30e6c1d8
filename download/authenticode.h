// The embedded Authenticode signature of a file and who made it.
//
// WinVerifyTrust decides whether the signature is valid (no user interface,
// no revocation fetch; wintrust.dll from the system directory only). Within
// the same verification its primary signer's certificate gives the signer's
// name and the SHA-256 of its SubjectPublicKeyInfo, the key a pin names
// (download/signer_pins.h). Under Wine the check covers the signature over
// the file but not the trust of the signer's root, so a self-signed signer
// passes: only the key tells whose signature it is.
#pragma once

#include <windows.h>

#include <string>

#include "download/signer_pins.h"

namespace Download {

struct AuthenticodeSigner {
  bool valid = false;     // WinVerifyTrust accepted the embedded signature
  bool keyKnown = false;  // `key` was read from the signer's certificate
  KeyDigest key{};
  std::wstring name;      // the certificate's subject, for the log
};

// With `file` (open for reading) WinVerifyTrust reads through it instead of
// opening `path`. Not valid when unsigned, invalid, or wintrust.dll is
// unavailable.
AuthenticodeSigner CheckAuthenticode(const std::wstring& path, HANDLE file = nullptr);

// True when WinVerifyTrust accepts the file's embedded signature.
inline bool HasValidAuthenticodeSignature(const std::wstring& path, HANDLE file = nullptr) {
  return CheckAuthenticode(path, file).valid;
}

}  // namespace Download
