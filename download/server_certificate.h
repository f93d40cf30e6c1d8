// The server's certificate of a libcurl TLS connection, checked with the
// platform's chain policy (CertGetCertificateChain and
// CertVerifyCertificateChainPolicy with CERT_CHAIN_POLICY_SSL, as WinHTTP
// checks it), so that it holds where Schannel leaves the check to its
// caller, as under Wine.
#pragma once

#include <curl/curl.h>

#include <string>

namespace Download {

// Checks the certificate of `curl`'s current connection for `hostName`.
// Call it before any request is sent (CURLOPT_PREREQFUNCTION): true only
// when the chain ends in a trusted root without any error and the name
// matches. False also when the TLS context cannot be read.
bool ServerCertificateTrusted(CURL* curl, const std::string& hostName);

}  // namespace Download
