/*
 * Adds one DER certificate to a registry-backed root store on construction and deletes it again on
 * destruction, opening and closing the store afresh each time. The constructor's copy of the bytes
 * is kept because the destructor finds the entry by them. ok_ links the two: it is set only when
 * this object added the entry.
 */
#include "tests/download/trusted_root.h"

#include <windows.h>
#include <wincrypt.h>

#include <functional>

#include "tests/download/test_files.h"
#include "utils/unique_handle.h"

namespace TestSupport {

namespace {

// Runs `use` on the registry store of the LocalMachine Root certificates;
// closing the store writes its changes.
bool WithRootStore(const std::function<bool(HCERTSTORE)>& use) {
  Utils::unique_hkey key;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates\\Root", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key.get());
  if (store == nullptr) return false;
  const bool done = use(store);
  ::CertCloseStore(store, 0);
  return done;
}

}  // namespace

TrustedRoot::TrustedRoot(const std::wstring& derPath) : der_(ReadAll(derPath)) {
  // An unreadable file also gives an empty string here, so ok_ stays false and the registry is not
  // touched.
  if (der_.empty()) return;
  ok_ = WithRootStore([this](HCERTSTORE store) {
    // CERT_STORE_ADD_NEW fails if the certificate is already there; ok_ then stays false, and the
    // destructor leaves that earlier entry in place.
    return ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                              reinterpret_cast<const BYTE*>(der_.data()),
                                              static_cast<DWORD>(der_.size()),
                                              CERT_STORE_ADD_NEW, nullptr) != FALSE;
  });
}

TrustedRoot::~TrustedRoot() {
  if (!ok_) return;
  WithRootStore([this](HCERTSTORE store) {
    PCCERT_CONTEXT mine = ::CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der_.data()),
        static_cast<DWORD>(der_.size()));
    if (mine == nullptr) return false;
    PCCERT_CONTEXT found =
        ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
    ::CertFreeCertificateContext(mine);
    // CertDeleteCertificateFromStore releases the context it is given.
    return found != nullptr && ::CertDeleteCertificateFromStore(found) != FALSE;
  });
}

}  // namespace TestSupport
