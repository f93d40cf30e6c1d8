// Test helper: runs the download endpoint as a child process on loopback,
// serving a temporary package folder, and reads its request record back.
// The endpoint stops when this object closes its standard input, and in any
// case by its own time limit.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/unix_link.h"
#include "utils/unique_handle.h"

namespace TestSupport {

struct EndpointRequest {
  std::string method;
  std::string target;
  std::string range;           // "-" when none
  std::string acceptEncoding;  // "-" when none
};

struct EndpointBody {
  std::string target;
  long long offset = 0;
  long long sent = 0;
};

// Makes `link` a Unix symbolic link to `target` (a Unix path, such as
// /dev/full for a disk that is always full); false when that failed.
bool MakeUnixSymlink(const std::string& target, const std::wstring& link);

// Deterministic, not compressible by accident, different per seed.
std::string PackageBytes(size_t length, unsigned seed = 1);

enum class TlsCertificate {
  kSelfSigned,  // trusted by nobody
  kCaSigned,    // signed by a CA made for the run (CaCertificatePath)
};

class EndpointServer {
 public:
  EndpointServer() = default;
  ~EndpointServer();
  EndpointServer(const EndpointServer&) = delete;
  EndpointServer& operator=(const EndpointServer&) = delete;

  // Writes a package into the served folder (before Start).
  void AddPackage(const std::wstring& name, const std::string& bytes);
  // Starts the endpoint with extra command-line options; false if it did not
  // report its port within 30 s.
  bool Start(const std::wstring& options = L"");

  // Start with TLS in front (endpoint/tls_front.py run by the system's
  // python3), with a certificate for "localhost" made now. The front ends
  // with this object's folder, within a second.
  bool StartTls(TlsCertificate certificate, const std::wstring& options = L"");

  int port() const { return port_; }
  // https://localhost:<front>/software/606, after StartTls.
  std::wstring TlsSoftwareUrl() const;
  // The run's CA in DER form, after StartTls with kCaSigned.
  std::wstring CaCertificatePath() const;
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::wstring SoftwareUrl(const std::wstring& route = L"") const;
  const std::wstring& folder() const { return folder_.path(); }

  // True when the endpoint process ended within `ms`.
  bool WaitForExit(DWORD ms) const;

  std::vector<EndpointRequest> Requests() const;
  std::vector<EndpointBody> Bodies() const;

 private:
  std::vector<std::string> RecordLines() const;

  TempDirectory folder_;
  TempDirectory work_;
  Utils::unique_handle process_;
  Utils::unique_handle stdinWrite_;
  int port_ = 0;
  int tlsPort_ = 0;
};

}  // namespace TestSupport
