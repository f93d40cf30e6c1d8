// Downloads a package with the single-stream downloader, for the tests that
// end a download's process from outside:
//   download_probe URL TARGET    exit code 0 after 1003, 1 after 1004 or
//                                1005, 2 on wrong use, 3 after 120 s
#include <windows.h>

#include "download/curl_downloader.h"
#include "utils/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const Utils::unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  LONG outcome = 3;
  {
    CCurlDownloader downloader(
        [&](int code, double, const wchar_t*) {
          if (code != DL_CODE_SUCCESS && code != DL_CODE_FAIL && code != DL_CODE_RETRY) return;
          ::InterlockedExchange(&outcome, code == DL_CODE_SUCCESS ? 0 : 1);
          ::SetEvent(done.get());
        },
        argv[1], argv[2]);
    downloader.Start();
    ::WaitForSingleObject(done.get(), 120000);
  }
  return static_cast<int>(outcome);
}
