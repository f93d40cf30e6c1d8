#include "tests/download/trusted_root.h"

#include "tests/download/test_files.h"

namespace TestSupport {

TrustedRoot::TrustedRoot(const std::wstring& derPath) {
  const std::string der = ReadAll(derPath);
  if (der.empty()) return;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates\\Root", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(),
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  store_ = ::CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key_.get());
  if (store_ == nullptr) return;
  ::CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING,
                                     reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added_);
}

TrustedRoot::~TrustedRoot() {
  // CertDeleteCertificateFromStore releases the context it is given.
  if (added_ != nullptr) ::CertDeleteCertificateFromStore(added_);
  if (store_ != nullptr) ::CertCloseStore(store_, 0);
}

}  // namespace TestSupport
