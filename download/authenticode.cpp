/*
 * Asks WinVerifyTrust about a file's embedded signature and, if it is accepted, reads the signer's
 * name and key digest out of that same verification. CheckAuthenticode drives it: it takes the
 * entry points from LoadWintrust, verifies, lets ReadSigner copy what it needs from the provider
 * state, then closes that state. The order matters, because the certificate is reached through
 * pointers into the state. Reading the signer there, and not by parsing the file again, ties the
 * key to the signature that was checked.
 */
#include "download/authenticode.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "utils/log.h"
#include "utils/system_library.h"

namespace Download {

namespace {

using WinVerifyTrustFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);
using ProvDataFromStateDataFn = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
using ProvSignerFromChainFn = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL,
                                                             DWORD);

// A pointer stays null when the DLL did not load. CheckAuthenticode needs `verify`; the other two
// serve only ReadSigner, so a signature can be valid while its signer's key stays unknown.
struct Wintrust {
  WinVerifyTrustFn verify = nullptr;
  ProvDataFromStateDataFn providerData = nullptr;
  ProvSignerFromChainFn signer = nullptr;
};

// Both statics are set once, on the first call, and a failed load is remembered as well. The
// module handle is static too, so the DLL stays loaded for as long as the function pointers may be
// used.
const Wintrust& LoadWintrust() {
  // wintrust.dll is not a known DLL: never take it from the package's or
  // the installer's folder.
  static const Utils::unique_hmodule module = Utils::LoadSystemLibrary(L"wintrust.dll");
  static const Wintrust functions = [] {
    Wintrust loaded;
    if (!module) {
      LOG_LINE(L"wintrust.dll unavailable:%lu\r\n", ::GetLastError());
      return loaded;
    }
    const HMODULE dll = module.get();
    loaded.verify = Utils::ModuleFunction<WinVerifyTrustFn>(dll, "WinVerifyTrust");
    loaded.providerData =
        Utils::ModuleFunction<ProvDataFromStateDataFn>(dll, "WTHelperProvDataFromStateData");
    loaded.signer =
        Utils::ModuleFunction<ProvSignerFromChainFn>(dll, "WTHelperGetProvSignerFromChain");
    return loaded;
  }();
  return functions;
}

// SHA-256 of the certificate's SubjectPublicKeyInfo, as DER.
bool KeyDigestOf(const CERT_CONTEXT& certificate, KeyDigest& key) {
  BYTE* encoded = nullptr;
  DWORD encodedSize = 0;
  // The digest covers the algorithm identifier and the key bits but no other certificate field, so
  // a renewed certificate with the same key gives the same digest. The flag makes the call
  // allocate `encoded`, which LocalFree must release whether or not the hashing succeeds.
  if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                             &certificate.pCertInfo->SubjectPublicKeyInfo,
                             CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &encodedSize)) {
    return false;
  }
  // Goes in as the buffer's capacity and comes back as the digest's length; a digest that does not
  // fill the key exactly counts as a failure.
  DWORD size = static_cast<DWORD>(key.size());
  const bool hashed = ::CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, encoded,
                                              encodedSize, key.data(), &size) &&
                      size == key.size();
  ::LocalFree(encoded);
  return hashed;
}

// Longer names are cut to 255 characters plus the terminator.
std::wstring SubjectOf(const CERT_CONTEXT& certificate) {
  wchar_t name[256] = {};
  ::CertGetNameStringW(&certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
  return name;
}

// The primary signer's own certificate, from a verification's state.
void ReadSigner(const Wintrust& wintrust, HANDLE state, AuthenticodeSigner& result) {
  if (wintrust.providerData == nullptr || wintrust.signer == nullptr) return;
  CRYPT_PROVIDER_DATA* data = wintrust.providerData(state);
  CRYPT_PROVIDER_SGNR* signer = data != nullptr ? wintrust.signer(data, 0, FALSE, 0) : nullptr;
  // Element 0 of the chain is the signer's own certificate; the issuers follow it.
  if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
      signer->pasCertChain[0].pCert == nullptr) {
    return;
  }
  const CERT_CONTEXT& certificate = *signer->pasCertChain[0].pCert;
  result.name = SubjectOf(certificate);
  result.keyKnown = KeyDigestOf(certificate, result.key);
}

}  // namespace

AuthenticodeSigner CheckAuthenticode(const std::wstring& path, HANDLE handle) {
  AuthenticodeSigner result;
  const Wintrust& wintrust = LoadWintrust();
  if (wintrust.verify == nullptr) return result;

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = path.c_str();
  file.hFile = handle;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  // With the cache-only flag below, this keeps the check from going to the network.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  // Leaves the provider state open in hWVTStateData for ReadSigner; the second call below must
  // close it.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no interactive user.
  const LONG status = wintrust.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  result.valid = status == ERROR_SUCCESS;
  // The signer of the signature just verified, read before its state goes.
  if (result.valid) ReadSigner(wintrust, data.hWVTStateData, result);
  // Done after a refused signature too, since the verify call may have allocated state in either
  // case.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  wintrust.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  LOG_LINE(L"WinVerifyTrust:0x%08lx\r\n", static_cast<unsigned long>(status));
  return result;
}

}  // namespace Download
