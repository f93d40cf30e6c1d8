// Test helper: a plain HTTP proxy on loopback that hands every request to
// one upstream server (the endpoint) whatever host it names.
//
// A request in absolute form ("GET http://host:port/path HTTP/1.1") is sent
// upstream in origin form ("GET /path HTTP/1.1") with "Connection: close",
// and the answer is relayed back until the upstream closes. The proxy
// records the request lines it received. A plain request for "/proxy.pac"
// is answered with the configuration script set by SetScript, so the proxy
// can stand for an automatic proxy configuration too. It stops when
// destroyed and in any case after its time limit; every wait inside it is
// bounded.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

class LoopbackProxy {
 public:
  explicit LoopbackProxy(int upstreamPort, int timeLimitSeconds = 120);
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // 0 when the proxy could not listen.
  int port() const { return port_; }
  std::vector<std::string> RequestLines();
  void SetScript(const std::string& script);
  std::string ScriptUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }

 private:
  void Accept();
  void Relay(SOCKET client);

  int upstreamPort_;
  DWORD deadline_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::vector<std::string> lines_;
  std::string script_;
};

// A port on loopback that nothing listens on (bound, then closed again).
int UnusedLoopbackPort();

}  // namespace TestSupport
