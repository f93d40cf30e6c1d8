#include "download/server_certificate.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include "utils/log.h"
#include "utils/system_library.h"
#include "utils/text.h"

namespace Download {

namespace {

using QueryContextAttributesFn = SECURITY_STATUS(SEC_ENTRY*)(PCtxtHandle, unsigned long, void*);

QueryContextAttributesFn QueryAttributes() {
  // secur32 is not a known DLL: only the system directory's copy.
  static const Utils::unique_hmodule secur32 = Utils::LoadSystemLibrary(L"secur32.dll");
  if (!secur32) return nullptr;
  return Utils::ModuleFunction<QueryContextAttributesFn>(secur32.get(),
                                                         "QueryContextAttributesW");
}

// Frees the context on every return path; the query hands out a reference that its caller must
// release.
struct CertificateOwner {
  PCCERT_CONTEXT certificate = nullptr;
  ~CertificateOwner() {
    if (certificate != nullptr) ::CertFreeCertificateContext(certificate);
  }
};

struct ChainOwner {
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ~ChainOwner() {
    if (chain != nullptr) ::CertFreeCertificateChain(chain);
  }
};

}  // namespace

bool ServerCertificateTrusted(CURL* curl, const std::string& hostName) {
  curl_tlssessioninfo* session = nullptr;
  // `internals` is a Schannel context handle only with that backend, so this test must precede the
  // cast below.
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr) {
    LOG_LINE(L"no TLS context to check\r\n");
    return false;
  }
  const QueryContextAttributesFn query = QueryAttributes();
  CertificateOwner server;
  if (query == nullptr ||
      query(static_cast<PCtxtHandle>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
            &server.certificate) != SEC_E_OK ||
      server.certificate == nullptr) {
    LOG_LINE(L"server certificate unavailable\r\n");
    return false;
  }

  // The certificate's own store holds the intermediates the server sent.
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  ChainOwner chain;
  // Flags of 0 request no revocation check. Since any chain error refuses the server below, adding
  // one would also refuse it when its revocation status cannot be fetched.
  if (!::CertGetCertificateChain(nullptr, server.certificate, nullptr,
                                 server.certificate->hCertStore, &para, 0, nullptr,
                                 &chain.chain)) {
    LOG_LINE(L"CertGetCertificateChain failed:%lu\r\n", ::GetLastError());
    return false;
  }
  std::wstring name = Utils::ToWide(hostName, CP_UTF8);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The policy takes a non-const pointer, and `name` must live until the policy call has returned.
  ssl.pwszServerName = &name[0];
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof(status);
  // The return value tells only whether the policy could be evaluated; its finding is in
  // `status.dwError`.
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.chain, &policy,
                                          &status)) {
    LOG_LINE(L"CertVerifyCertificateChainPolicy failed:%lu\r\n", ::GetLastError());
    return false;
  }
  // Wine's SSL policy passes a chain whose issuer was never found; the
  // chain's own status does not.
  const DWORD chainErrors = chain.chain->TrustStatus.dwErrorStatus;
  if (status.dwError != 0 || chainErrors != CERT_TRUST_NO_ERROR) {
    LOG_LINE(L"server certificate refused:0x%08lx chain:0x%08lx\r\n",
             static_cast<unsigned long>(status.dwError), static_cast<unsigned long>(chainErrors));
    return false;
  }
  return true;
}

}  // namespace Download
