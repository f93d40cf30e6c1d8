#include "endpoint/endpoint_server.h"

// httplib before windows.h: it brings winsock2 in the order it needs.
#include <httplib.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "download/content_digest.h"
#include "endpoint/gzip_stored.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace Endpoint {

namespace {

// The Retry-After header's value: seconds, or the HTTP date that far ahead.
std::string RetryAfterValue(const Options& options) {
  if (!options.retryAfterAsDate) return std::to_string(options.retryAfter);
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart += static_cast<ULONGLONG>(options.retryAfter) * 10000000ULL;
  FILETIME then = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME t = {};
  ::FileTimeToSystemTime(&then, &t);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof(text), "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[t.wDayOfWeek],
                t.wDay, kMonths[t.wMonth - 1], t.wYear, t.wHour, t.wMinute, t.wSecond);
  return text;
}

// Large reads and sends: a loopback client must measure the installer, not
// the server. A rate-limited body goes out in small chunks so that its pace
// stays even.
constexpr size_t kChunk = 4 * 1024 * 1024;
constexpr size_t kPacedChunk = 64 * 1024;
// Larger files are served plain even with gzip on, because packing holds the whole input and the
// whole output in memory at once.
constexpr long long kMaxGzipInput = 512LL * 1024 * 1024;

struct Package {
  std::string name;     // UTF-8 file name
  std::wstring path;
  long long size = 0;
  std::string digest;   // real MD5 (or SHA-256 with --sha256)
  std::string advertised;  // digest used in URLs
  std::once_flag gzipOnce;
  std::string gzipBody;  // filled on first use
  // The whole file mapped once, read-only, for every body that serves it;
  // empty when it could not be mapped (bodies then read the file).
  std::once_flag mapOnce;
  Utils::unique_mapped_view view;

  // Concurrent first callers wait for a single mapping attempt. A failed attempt is not repeated,
  // so later calls return null as well.
  const char* Mapped() {
    std::call_once(mapOnce, [this] {
      const Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
      // An empty file cannot be mapped; its view stays null and its bodies use the file instead.
      if (!file || size <= 0) return;
      const Utils::unique_handle mapping(
          ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
      // The view keeps the mapping alive by itself, so both handles may close when the lambda
      // returns.
      if (mapping) view.reset(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    });
    return static_cast<const char*>(view.get());
  }
};

class Record {
 public:
  explicit Record(const std::wstring& path) {
    // Append mode keeps the lines of earlier runs. With an empty path or a failed open file_ stays
    // null and Line does nothing.
    if (!path.empty()) file_ = _wfopen(path.c_str(), L"ab");
  }
  ~Record() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Line(const std::string& text) {
    if (file_ == nullptr) return;
    // Requests and ending bodies log from several threads; the lock keeps a line and its line feed
    // together.
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

// Keeps the number of columns in a REQ line fixed when a header is absent.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// One response body; logs what it wrote when the response is done with it.
struct Body {
  // Must be set right after construction: the destructor writes through it without a check.
  Record* record = nullptr;
  std::string target;
  long long offset = 0;  // first byte of the resource in this body
  // Counts what the sink accepted, and so also gives the position of the next chunk within the
  // body.
  long long sent = 0;
  FILE* file = nullptr;
  long long filePosition = 0;  // where the next read from `file` starts
  const std::string* memory = nullptr;  // gzip body instead of the file
  const char* mapped = nullptr;         // the file's mapped view instead
  long long mappedSize = 0;
  std::vector<char> buffer;
  // Runs when the last shared copy goes, normally when httplib drops the provider. HEAD and 416
  // answers drop it on leaving Serve, so they log a SENT line with 0 bytes.
  ~Body() {
    if (file != nullptr) std::fclose(file);
    record->Line("SENT\t" + target + "\t" + std::to_string(offset) + "\t" + std::to_string(sent));
  }
  // Up to `count` bytes at `at`: where they lie in memory, or read into
  // `buffer`. Null at the end or on a failed read.
  const char* Data(long long at, size_t count, size_t& got) {
    got = 0;
    if (memory != nullptr || mapped != nullptr) {
      const char* base = memory != nullptr ? memory->data() : mapped;
      const long long total = memory != nullptr ? static_cast<long long>(memory->size()) : mappedSize;
      if (at >= total) return nullptr;
      // With 100 bytes in total, `at` 90 and `count` 64, got becomes 10.
      got = static_cast<size_t>(std::min<long long>(static_cast<long long>(count), total - at));
      return base + at;
    }
    // The buffer only grows, so later chunks of the same body reuse it.
    if (buffer.size() < count) buffer.resize(count);
    got = Read(at, buffer.data(), count);
    return got > 0 ? buffer.data() : nullptr;
  }
  size_t Read(long long at, char* into, size_t count) {
    // The body is read in order: a seek only where the reads jump.
    if (at != filePosition) {
      if (_fseeki64(file, at, SEEK_SET) != 0) return 0;
      filePosition = at;
    }
    const size_t got = std::fread(into, 1, count, file);
    // Moves by what was really read, so a short read does not upset the next comparison.
    filePosition += static_cast<long long>(got);
    return got;
  }
};

// "bytes=a-b", "bytes=a-", "bytes=-n" against `size`. 0: no usable single
// range (serve everything), 1: range in first/last, -1: unsatisfiable.
int ParseRange(const std::string& header, long long size, long long& first, long long& last) {
  const std::string prefix = "bytes=";
  // An absent header arrives as an empty string and also leaves here.
  if (header.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string spec = header.substr(prefix.size());
  // A list of ranges gets the whole body instead of a multipart answer.
  if (spec.find(',') != std::string::npos) return 0;
  const size_t dash = spec.find('-');
  if (dash == std::string::npos) return 0;
  const std::string a = spec.substr(0, dash);
  const std::string b = spec.substr(dash + 1);
  auto number = [](const std::string& s, long long& v) {
    // Only digits pass, so signs and spaces are refused. Eighteen digits always fit a long long,
    // so stoll cannot throw.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoll(s);
    return true;
  };
  long long x = 0;
  long long y = 0;
  // The suffix form: bytes=-500 against 2000 gives 1500-1999, and against 300 the start is held at
  // 0, giving 0-299.
  if (a.empty()) {
    if (!number(b, y) || y == 0) return -1;
    first = std::max(0LL, size - y);
    last = size - 1;
    return size == 0 ? -1 : 1;
  }
  if (!number(a, x)) return 0;
  if (b.empty()) {
    y = size - 1;
  } else if (!number(b, y) || y < x) {
    // An end before the start makes the header unusable, not unsatisfiable, so the whole body is
    // served.
    return 0;
  }
  // bytes=2000- against 2000 bytes starts just past the last one and ends here.
  if (x >= size) return -1;
  first = x;
  // An end past the resource is cut back: bytes=1500-9999 against 2000 gives 1500-1999.
  last = std::min(y, size - 1);
  return 1;
}

class Server {
 public:
  explicit Server(const Options& options) : options_(options), record_(options.recordPath) {}

  bool Load(std::string& error) {
    WIN32_FIND_DATAW found;
    const std::wstring pattern = options_.root + L"\\*";
    const Utils::unique_hfind search(::FindFirstFileW(pattern.c_str(), &found));
    if (!search) {
      error = "cannot list the package folder";
      return false;
    }
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      auto package = std::make_unique<Package>();
      package->name = Utils::ToNarrow(found.cFileName, CP_UTF8);
      package->path = options_.root + L"\\" + found.cFileName;
      package->size = (static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      package->digest = Download::GetFileDigest(
          package->path, options_.sha256 ? Download::DigestKind::kSha256 : Download::DigestKind::kMd5);
      package->advertised = package->digest;
      if (options_.wrongDigest && !package->advertised.empty()) {
        // Same shape, different value: flip the first digit.
        package->advertised[0] = package->advertised[0] == '0' ? '1' : '0';
      }
      packages_.push_back(std::move(package));
    } while (::FindNextFileW(search.get(), &found));
    std::sort(packages_.begin(), packages_.end(),
              [](const auto& l, const auto& r) { return l->name < r->name; });
    return true;
  }

  int Run() {
    // A send buffer that holds a whole chunk: under Wine a send that the
    // socket cannot take at once goes the slow way through the server.
    server_.set_socket_options([](socket_t sock) {
      // A handler set here replaces httplib's default one, so the defaults have to be applied by
      // hand.
      httplib::default_socket_options(sock);
      int size = static_cast<int>(4 * kChunk);
      ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof(size));
    });
    // The accept loop waits this long per round: its polls go through
    // Wine's server, which the sending threads need too.
    server_.set_idle_interval(1, 0);
    // Runs before the routes are matched, so a request that ends in 404 is recorded too.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      record_.Line("REQ\t" + req.method + "\t" + req.target + "\t" +
                   OrDash(req.get_header_value("Range")) + "\t" +
                   OrDash(req.get_header_value("Accept-Encoding")));
      if (options_.neverAnswer) {
        // The connection stays open and silent until the server stops.
        while (!stopping_) ::Sleep(50);
        // Tells httplib that the request is dealt with, so no route runs for it.
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Group 1 is the optional route prefix and group 2 the id: /a/b/software/x gives x.
    server_.Get(R"((/.*)?/software/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) { Redirect(req, res); });
    // httplib hands HEAD requests to Get handlers as well, which is why Serve looks at the method
    // itself.
    server_.Get(R"(/files/([^/]+)/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });

    // With port 0 the system picks one and the call returns it; either way a failed bind ends up
    // as a value below 1.
    const int port = options_.port == 0 ? server_.bind_to_any_port(options_.bind)
                                        : (server_.bind_to_port(options_.bind, options_.port)
                                               ? options_.port
                                               : -1);
    if (port <= 0) {
      std::fprintf(stderr, "ERROR cannot bind %s:%d\n", options_.bind.c_str(), options_.port);
      return 1;
    }
    std::printf("PORT %d\n", port);
    for (const auto& p : packages_) {
      std::printf("FILE /files/%s/%s %lld\n", p->advertised.c_str(), p->name.c_str(), p->size);
    }
    // Standard output is buffered when it is a pipe; without the flush a parent process would wait
    // for the PORT line.
    std::fflush(stdout);

    // Has to start before listen_after_bind, which blocks until the server is stopped. The time
    // limit counts from here, so hashing in Load is not part of it.
    std::thread watchdog([this] { Watch(); });
    watchdog.detach();
    if (options_.watchStdin) {
      std::thread stdinWatch([this] {
        char buffer[256];
        DWORD got = 0;
        const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        // The bytes themselves are ignored; the loop ends when the other end closes and the read
        // fails or returns nothing.
        while (::ReadFile(in, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        }
        Stop();
      });
      stdinWatch.detach();
    }
    server_.listen_after_bind();
    return 0;
  }

 private:
  // The flag changes under the mutex that Watch waits with, so the wake-up cannot slip between its
  // check and its wait. Handlers poll the flag without the lock, hence the atomic.
  void Stop() {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopping_ = true;
    stopCondition_.notify_all();
  }

  // Ends the process by the time limit whatever the connections do: a
  // stalled body or a client that stopped reading cannot keep it alive.
  void Watch() {
    {
      std::unique_lock<std::mutex> lock(stopMutex_);
      stopCondition_.wait_for(lock, std::chrono::seconds(options_.timeLimitSeconds),
                              [this] { return stopping_.load(); });
      // After a timeout nobody has set the flag yet; silent and stalled handlers need it to leave
      // their sleep loops.
      stopping_ = true;
    }
    // Makes listen_after_bind stop accepting. Handlers poll the flag every 50 ms, so the pause
    // that follows leaves them time to end their bodies.
    server_.stop();
    ::Sleep(2000);
    std::fflush(stdout);
    ::ExitProcess(0);
  }

  // Compares exactly, including case. The pointer stays owned by packages_.
  Package* Find(const std::string& name) {
    for (auto& p : packages_) {
      if (p->name == name) return p.get();
    }
    return nullptr;
  }

  void Redirect(const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[2];
    Package* package = nullptr;
    // An id without a mapping gets the first package, but a mapped id whose file is not in the
    // folder gets 404.
    const auto mapped = options_.software.find(id);
    if (mapped != options_.software.end()) {
      package = Find(mapped->second);
    } else if (!packages_.empty()) {
      package = packages_.front().get();
    }
    if (package == nullptr) {
      res.status = 404;
      return;
    }
    if (options_.redirectLoop) {
      res.set_redirect(req.target, 302);
      return;
    }
    const std::string path = "/files/" + package->advertised + "/" + package->name;
    const std::string host = req.get_header_value("Host");
    if (!options_.redirectTo.empty()) {
      res.set_redirect(options_.redirectTo + path, 302);
    } else {
      // Without a Host header only the path is sent, and the client resolves it against the
      // address it already used.
      res.set_redirect(host.empty() ? path : options_.scheme + "://" + host + path, 302);
    }
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    // The body is cut to the range here; httplib must not cut it again.
    const_cast<httplib::Request&>(req).ranges.clear();
    const bool head = req.method == "HEAD";
    if (head && options_.refuseHead) {
      res.status = 405;
      return;
    }
    if (options_.status != 0 &&
        (options_.statusCount < 0 || statusServed_.fetch_add(1) < options_.statusCount)) {
      res.status = options_.status;
      if (options_.retryAfter >= 0) res.set_header("Retry-After", RetryAfterValue(options_));
      res.set_content("status fault\n", "text/plain");
      return;
    }
    Package* package = Find(req.matches[2]);
    if (package == nullptr || package->advertised != std::string(req.matches[1])) {
      res.status = 404;
      return;
    }

    auto body = std::make_shared<Body>();
    body->record = &record_;
    body->target = req.target;
    long long size = package->size;
    if (!head && options_.gzip &&
        req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos &&
        package->size <= kMaxGzipInput) {
      std::call_once(package->gzipOnce, [package] {
        std::string bytes;
        FILE* in = _wfopen(package->path.c_str(), L"rb");
        if (in == nullptr) return;
        bytes.resize(static_cast<size_t>(package->size));
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), in));
        std::fclose(in);
        package->gzipBody = GzipStored(bytes);
      });
      body->memory = &package->gzipBody;
      size = static_cast<long long>(package->gzipBody.size());
      res.set_header("Content-Encoding", "gzip");
    } else if (!head) {
      body->mapped = package->Mapped();
      body->mappedSize = package->size;
      if (body->mapped == nullptr) body->file = _wfopen(package->path.c_str(), L"rb");
      if (body->mapped == nullptr && body->file == nullptr) {
        res.status = 500;
        return;
      }
      // Reads of a whole chunk go straight into the body's buffer.
      if (body->file != nullptr) std::setvbuf(body->file, nullptr, _IONBF, 0);
    }

    long long first = 0;
    long long last = size - 1;
    int range = ParseRange(req.get_header_value("Range"), size, first, last);
    if (options_.ignoreRange) {
      range = 0;
      first = 0;
      last = size - 1;
    }
    if (range < 0) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    res.set_header("Accept-Ranges", "bytes");
    res.status = range > 0 ? 206 : 200;
    if (range > 0 && options_.wrongContentRange) {
      // The same length from another place: the start, or the end for a
      // range that begins at 0.
      const long long count = last - first + 1;
      first = first == 0 ? size - count : 0;
      last = first + count - 1;
    }
    if (range > 0) {
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                          std::to_string(last) + "/" + std::to_string(size));
    }
    body->offset = first;
    const long long length = last - first + 1;
    // What the headers claim; the body itself is `length` bytes.
    const long long claimed =
        std::max(0LL, length + options_.lengthOver - options_.lengthUnder);
    if (head) {
      // HEAD: httplib writes the headers of the provider but not its body.
      if (options_.headLength >= 0) {
        res.set_content_provider(static_cast<size_t>(options_.headLength),
                                 "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
      } else if (options_.noLength) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t, httplib::DataSink&) { return false; });
      } else {
        res.set_content_provider(static_cast<size_t>(claimed), "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
      }
      return;
    }

    const bool drop = options_.dropAfter >= 0 && length > options_.dropAfter &&
                      (options_.dropAlways || !droppedOnce_.exchange(true));
    auto write = [this, body, first, length, drop](httplib::DataSink& sink) {
      if (body->sent >= length) return false;
      if (drop && body->sent >= options_.dropAfter) return false;
      if (options_.stallAfter >= 0 && body->sent >= options_.stallAfter) {
        while (!stopping_) ::Sleep(50);
        return false;
      }
      const size_t chunk = options_.rate > 0 ? kPacedChunk : kChunk;
      long long want = std::min<long long>(static_cast<long long>(chunk), length - body->sent);
      if (drop) want = std::min(want, options_.dropAfter - body->sent);
      if (options_.stallAfter >= 0) want = std::min(want, options_.stallAfter - body->sent);
      size_t got = 0;
      const char* buffer = body->Data(first + body->sent, static_cast<size_t>(want), got);
      if (buffer == nullptr) return false;
      if (options_.rate > 0) ::Sleep(static_cast<DWORD>(got * 1000 / options_.rate));
      if (!sink.write(buffer, got)) return false;
      body->sent += static_cast<long long>(got);
      return true;
    };
    if (options_.noLength) {
      res.set_chunked_content_provider(
          "application/octet-stream", [body, length, write](size_t, httplib::DataSink& sink) {
            if (body->sent >= length) {
              sink.done();
              return true;
            }
            return write(sink);
          });
    } else {
      const bool longer = claimed < length;
      res.set_content_provider(static_cast<size_t>(claimed), "application/octet-stream",
                               [write, body, length, longer](size_t, size_t,
                                                             httplib::DataSink& sink) {
                                 // httplib stops at the claimed length: a longer
                                 // body goes out whole in this one call.
                                 if (!longer) return write(sink);
                                 while (body->sent < length) {
                                   if (!write(sink)) return false;
                                 }
                                 return true;
                               });
    }
  }

  // Only a reference: the caller's Options must outlive the server.
  const Options& options_;
  // Declared before server_ and so destroyed after it; bodies hold a plain pointer to this.
  Record record_;
  httplib::Server server_;
  // Not resized after Load, so handlers may keep plain Package pointers.
  std::vector<std::unique_ptr<Package>> packages_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> droppedOnce_{false};
  std::atomic<int> statusServed_{0};
  std::mutex stopMutex_;
  std::condition_variable stopCondition_;
};

// The whole text must be a decimal number of at least 0: "12x" stops at the x and fails, and "-1"
// is refused. Null stands for an option at the end of the line.
bool ToNumber(const wchar_t* text, long long& value) {
  if (text == nullptr || *text == L'\0') return false;
  wchar_t* end = nullptr;
  value = std::wcstoll(text, &end, 10);
  return *end == L'\0' && value >= 0;
}

}  // namespace

bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error) {
  for (int i = 0; i < argc; ++i) {
    const std::wstring name = argv[i];
    const wchar_t* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long number = 0;
    auto needNumber = [&](long long& into) {
      if (!ToNumber(value, number)) {
        error = "option " + Utils::ToNarrow(name, CP_UTF8) + " needs a number";
        return false;
      }
      into = number;
      ++i;
      return true;
    };
    auto needText = [&](std::wstring& into) {
      if (value == nullptr) {
        error = "option " + Utils::ToNarrow(name, CP_UTF8) + " needs a value";
        return false;
      }
      into = value;
      ++i;
      return true;
    };
    long long n = 0;
    std::wstring text;
    if (name == L"--root") {
      if (!needText(options.root)) return false;
    } else if (name == L"--bind") {
      if (!needText(text)) return false;
      options.bind = Utils::ToNarrow(text, CP_UTF8);
    } else if (name == L"--port") {
      if (!needNumber(n) || n > 65535) return false;
      options.port = static_cast<int>(n);
    } else if (name == L"--time-limit") {
      if (!needNumber(n) || n == 0 || n > 86400) return false;
      options.timeLimitSeconds = static_cast<int>(n);
    } else if (name == L"--record") {
      if (!needText(options.recordPath)) return false;
    } else if (name == L"--watch-stdin") {
      options.watchStdin = true;
    } else if (name == L"--software") {
      if (!needText(text)) return false;
      const size_t eq = text.find(L'=');
      if (eq == std::wstring::npos) {
        error = "--software needs ID=FILE";
        return false;
      }
      options.software[Utils::ToNarrow(text.substr(0, eq), CP_UTF8)] =
          Utils::ToNarrow(text.substr(eq + 1), CP_UTF8);
    } else if (name == L"--drop-after") {
      if (!needNumber(options.dropAfter)) return false;
    } else if (name == L"--drop-always") {
      options.dropAlways = true;
    } else if (name == L"--stall-after") {
      if (!needNumber(options.stallAfter)) return false;
    } else if (name == L"--rate") {
      if (!needNumber(options.rate)) return false;
    } else if (name == L"--no-length") {
      options.noLength = true;
    } else if (name == L"--status") {
      if (!needNumber(n) || n < 100 || n > 999) return false;
      options.status = static_cast<int>(n);
    } else if (name == L"--status-count") {
      if (!needNumber(n)) return false;
      options.statusCount = static_cast<int>(n);
    } else if (name == L"--sha256") {
      options.sha256 = true;
    } else if (name == L"--retry-after") {
      if (!needNumber(options.retryAfter)) return false;
    } else if (name == L"--retry-after-date") {
      if (!needNumber(options.retryAfter)) return false;
      options.retryAfterAsDate = true;
    } else if (name == L"--wrong-digest") {
      options.wrongDigest = true;
    } else if (name == L"--gzip") {
      options.gzip = true;
    } else if (name == L"--refuse-head") {
      options.refuseHead = true;
    } else if (name == L"--ignore-range") {
      options.ignoreRange = true;
    } else if (name == L"--wrong-content-range") {
      options.wrongContentRange = true;
    } else if (name == L"--length-over") {
      if (!needNumber(options.lengthOver)) return false;
    } else if (name == L"--length-under") {
      if (!needNumber(options.lengthUnder)) return false;
    } else if (name == L"--head-length") {
      if (!needNumber(options.headLength)) return false;
    } else if (name == L"--redirect-loop") {
      options.redirectLoop = true;
    } else if (name == L"--redirect-to") {
      if (!needText(text)) return false;
      options.redirectTo = Utils::ToNarrow(text, CP_UTF8);
    } else if (name == L"--scheme") {
      if (!needText(text)) return false;
      options.scheme = Utils::ToNarrow(text, CP_UTF8);
    } else if (name == L"--never-answer") {
      options.neverAnswer = true;
    } else {
      error = "unknown option " + Utils::ToNarrow(name, CP_UTF8);
      return false;
    }
  }
  if (options.root.empty()) {
    error = "--root is required";
    return false;
  }
  return true;
}

// Returns 1 when listing or binding fails. After a good start Watch may end the process first, so
// code after this call may not run.
int RunServer(const Options& options) {
  Server server(options);
  std::string error;
  if (!server.Load(error)) {
    std::fprintf(stderr, "ERROR %s\n", error.c_str());
    return 1;
  }
  return server.Run();
}

}  // namespace Endpoint
