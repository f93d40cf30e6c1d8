/*
 * Forwards HTTP requests with one accepting thread and one relay thread per client. A relay reads
 * a single request head, then either serves the stored script or rewrites the head, sends it
 * upstream and copies the answer back. Accepting and receiving wait in 100 ms polls, so the
 * threads notice the stop flag or the deadline soon. One mutex guards the script, the recorded
 * lines and the relay list. The destructor ends the acceptor before it collects the relays,
 * because only the acceptor adds to that list.
 */
#include "tests/download/loopback_proxy.h"

#include <ws2tcpip.h>

namespace TestSupport {

namespace {

// Checked before each read, so a head can pass it by up to one buffer. A head with no end by then
// gets no answer, and the connection is closed.
constexpr size_t kMaxHead = 16 * 1024;

struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() { ::WSACleanup(); }
};

// The first call starts Winsock, later calls reuse it, and the cleanup runs at program exit. Every
// entry point that makes the first socket calls this beforehand.
WinsockUser& Winsock() {
  static WinsockUser user;
  return user;
}

// Address and port go in network byte order. Port 0 lets bind pick a free one.
sockaddr_in Loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

// Waits up to `ms` for `s` to become readable.
bool Readable(SOCKET s, int ms) {
  // A closed peer counts as readable too, and recv then returns 0. Timeout and error both give
  // false. 1500 ms would become 1 s and 500000 microseconds.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait = {ms / 1000, (ms % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &wait) == 1;
}

// send may take only part of the data, so the loop goes on from where it stopped.
bool SendAll(SOCKET s, const char* data, size_t size) {
  while (size > 0) {
    const int sent = ::send(s, data, static_cast<int>(size), 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// "GET http://host:port/path HTTP/1.1" -> "GET /path HTTP/1.1"; every other
// header kept except Connection and Proxy-Connection, and "Connection:
// close" added so one connection carries one exchange.
std::string OriginForm(const std::string& head) {
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    at = end + 2;
    if (line.empty()) break;
    if (first) {
      first = false;
      const size_t scheme = line.find("http://");
      if (scheme != std::string::npos) {
        const size_t path = line.find('/', scheme + 7);
        line = line.substr(0, scheme) + (path == std::string::npos ? "/" : line.substr(path));
      }
    } else {
      // Header names ignore case, so they are compared in lower case. The unsigned char cast keeps
      // tolower defined for bytes above 127.
      const std::string lower = [&] {
        std::string l = line.substr(0, line.find(':'));
        for (char& c : l) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
        return l;
      }();
      if (lower == "connection" || lower == "proxy-connection") continue;
    }
    out += line + "\r\n";
  }
  return out + "Connection: close\r\n\r\n";
}

}  // namespace

// Binds to port 0 and asks which port was given; the result is 0 if the bind fails.
int UnusedLoopbackPort() {
  Winsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    int length = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ::closesocket(s);
  return port;
}

LoopbackProxy::LoopbackProxy(int upstreamPort, int timeLimitSeconds)
    : upstreamPort_(upstreamPort),
      deadline_(::GetTickCount() + static_cast<DWORD>(timeLimitSeconds) * 1000) {
  Winsock();
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  // On failure port_ stays 0 and no thread starts, which is why the destructor tests joinable().
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 16) != 0) {
    return;
  }
  int length = sizeof(address);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

LoopbackProxy::~LoopbackProxy() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  ::closesocket(listener_);
  // The list is moved out under the lock and joined outside it: a relay may still need the mutex,
  // and joining while holding it would deadlock.
  std::vector<std::thread> relays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    relays.swap(relays_);
  }
  for (auto& relay : relays) relay.join();
}

std::vector<std::string> LoopbackProxy::RequestLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void LoopbackProxy::SetScript(const std::string& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = script;
}

void LoopbackProxy::Accept() {
  // The signed difference stays right when the 32-bit tick count wraps: deadline 0x100 and now
  // 0xFFFFFF00 give 0x200, so 512 ms are left.
  while (!stop_ && static_cast<LONG>(deadline_ - ::GetTickCount()) > 0) {
    if (!Readable(listener_, 100)) continue;
    const SOCKET client = ::accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

void LoopbackProxy::Relay(SOCKET client) {
  auto alive = [this] { return !stop_ && static_cast<LONG>(deadline_ - ::GetTickCount()) > 0; };
  std::string head;
  char buffer[64 * 1024];
  while (alive() && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    if (!Readable(client, 100)) continue;
    const int got = ::recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  const size_t end = head.find("\r\n\r\n");
  std::string script;
  // The 15 characters include the space after the path, so "/proxy.pac2" does not match. These
  // requests are not recorded.
  if (end != std::string::npos && head.compare(0, 15, "GET /proxy.pac ") == 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      script = script_;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                               "Content-Length: " + std::to_string(script.size()) +
                               "\r\nConnection: close\r\n\r\n" + script;
    SendAll(client, answer.data(), answer.size());
  } else if (end != std::string::npos) {
    {
      // Recorded before connecting, so a request shows up even when the upstream refuses it.
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(head.substr(0, head.find("\r\n")));
    }
    const SOCKET upstream = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(upstreamPort_);
    // end + 2 keeps the last header's line break and drops the blank line, which OriginForm writes
    // anew.
    const std::string request = OriginForm(head.substr(0, end + 2));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        SendAll(upstream, request.data(), request.size())) {
      while (alive()) {
        if (!Readable(upstream, 100)) continue;
        const int got = ::recv(upstream, buffer, sizeof(buffer), 0);
        if (got <= 0 || !SendAll(client, buffer, static_cast<size_t>(got))) break;
      }
    }
    ::closesocket(upstream);
  }
  ::shutdown(client, SD_BOTH);
  ::closesocket(client);
}

}  // namespace TestSupport
