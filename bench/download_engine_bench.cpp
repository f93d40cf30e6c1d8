// bench_download_single / bench_download_mt / bench_download_winhttp <url>
// <target>: runs one CCurlDownloader, CMTCurlDownloader or WinHttpDownloader
// (chosen at build time) to its end and prints "<final code> <seconds from
// Start to the final event>". The time includes the probes, the merge of the
// parts and the package check, as a user waits for them.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "utils/unique_handle.h"
#if defined(LUMADECK_BENCH_MT)
#include "download/mt_curl_downloader.h"
using BenchDownloader = CMTCurlDownloader;
#elif defined(LUMADECK_BENCH_SINGLE)
#include "download/curl_downloader.h"
using BenchDownloader = CCurlDownloader;
#else
#include "download/winhttp_downloader.h"
using BenchDownloader = WinHttpDownloader;
#endif

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %ls <url> <target>\n", argv[0]);
    return 2;
  }
  Utils::unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> finalCode{0};
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  {
    BenchDownloader downloader(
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
