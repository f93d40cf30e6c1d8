// bench_download_single <url> <target>: runs one CCurlDownloader to its end
// and prints "<final code> <seconds from Start to the final event>". The
// time includes the probes and the digest check, as a user waits for them.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "download/curl_downloader.h"
#include "utils/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_download_single <url> <target>\n");
    return 2;
  }
  Utils::unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> finalCode{0};
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  {
    CCurlDownloader downloader(
        [&](int code, double, const wchar_t*) {
          if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL || code == DL_CODE_RETRY) {
            ::QueryPerformanceCounter(&end);
            finalCode = code;
            ::SetEvent(done.get());
          }
        },
        argv[1], argv[2]);
    ::QueryPerformanceCounter(&start);
    downloader.Start();
    if (::WaitForSingleObject(done.get(), 600000) != WAIT_OBJECT_0) return 1;
  }
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("%d %.3f\n", finalCode.load(), seconds);
  return finalCode == DL_CODE_SUCCESS ? 0 : 1;
}
