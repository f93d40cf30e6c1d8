// bench_winhttp_loop <url> <target>: the smallest WinHTTP download, the
// reference of the WinHTTP downloader's figure. One session, connection and
// request; each block QueryDataAvailable says is ready is read into one
// buffer and written to the file as it comes. Prints "<seconds>" from
// WinHttpOpen to the file's close (redirects are followed by WinHTTP).
#include <windows.h>
#include <winhttp.h>

#include <cstdio>

namespace {

constexpr DWORD kBuffer = 1024 * 1024;

// Each step runs only if the one before it succeeded, so every failure after the URL check falls
// through to the single cleanup at the end. A download that breaks off leaves what it wrote in the
// target.
bool Download(const wchar_t* url, const wchar_t* target) {
  wchar_t host[260] = {};
  wchar_t path[1300] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  // Given a buffer and its length, WinHttpCrackUrl copies the component into it; a host or path
  // that does not fit makes the call fail.
  parts.lpszHostName = host;
  parts.dwHostNameLength = 260;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 1300;
  if (!::WinHttpCrackUrl(url, 0, 0, &parts)) return false;
  HINTERNET session = ::WinHttpOpen(L"loop", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? ::WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
  HINTERNET request =
      connection ? ::WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                 : nullptr;
  bool ok = request != nullptr &&
            ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                 0, 0, 0) &&
            ::WinHttpReceiveResponse(request, nullptr);
  HANDLE file = ok ? ::CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                   : INVALID_HANDLE_VALUE;
  ok = ok && file != INVALID_HANDLE_VALUE;
  // Static because 1 MiB would fill the usual stack of the main thread.
  static char buffer[kBuffer];
  while (ok) {
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(request, &available)) ok = false;
    // Zero bytes after a successful query is the end of the body, the one way out of the loop that
    // leaves ok true.
    if (!ok || available == 0) break;
    DWORD got = 0;
    // With 3 MiB available this takes at most 1 MiB and leaves the rest to the next query. A read
    // of nothing after a positive count is a failure.
    ok = ::WinHttpReadData(request, buffer, available < kBuffer ? available : kBuffer, &got) &&
         got > 0;
    DWORD written = 0;
    ok = ok && ::WriteFile(file, buffer, got, &written, nullptr) && written == got;
  }
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  // Children are closed before their parents.
  if (request) ::WinHttpCloseHandle(request);
  if (connection) ::WinHttpCloseHandle(connection);
  if (session) ::WinHttpCloseHandle(session);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %ls <url> <target>\n", argv[0]);
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const bool ok = Download(argv[1], argv[2]);
  ::QueryPerformanceCounter(&end);
  // Printed after a failure too; the exit code tells the two apart.
  std::printf("%.3f\n", static_cast<double>(end.QuadPart - start.QuadPart) /
                            static_cast<double>(frequency.QuadPart));
  return ok ? 0 : 1;
}
