// Downloads a package in a process of its own, for the tests that end a
// download's process from outside:
//   download_probe [single|multi|winhttp] URL TARGET
//     exit code 0 after 1003, 1 after 1004 or 1005, 2 on wrong use, 3 after
//     120 s; the single-stream downloader when no kind is named
#include <windows.h>

#include <memory>
#include <string>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include "utils/unique_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::wstring kind = argc == 4 ? argv[1] : L"single";
  const wchar_t* url = argv[argc - 2];
  const wchar_t* target = argv[argc - 1];
  const Utils::unique_handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  LONG outcome = 3;
  const DownloadCallback callback = [&](int code, double, const wchar_t*) {
    if (code != DL_CODE_SUCCESS && code != DL_CODE_FAIL && code != DL_CODE_RETRY) return;
    ::InterlockedExchange(&outcome, code == DL_CODE_SUCCESS ? 0 : 1);
    ::SetEvent(done.get());
  };
  std::unique_ptr<CDownloader> downloader;
  if (kind == L"single") {
    downloader = std::make_unique<CCurlDownloader>(callback, url, target);
  } else if (kind == L"multi") {
    downloader = std::make_unique<CMTCurlDownloader>(callback, url, target);
  } else if (kind == L"winhttp") {
    downloader = std::make_unique<WinHttpDownloader>(callback, url, target);
  } else {
    return 2;
  }
  downloader->Start();
  ::WaitForSingleObject(done.get(), 120000);
  downloader.reset();
  return static_cast<int>(outcome);
}
