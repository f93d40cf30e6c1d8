// bench_flash_crowd <url> <folder> <count> <today|new>: starts <count>
// single-stream downloaders (the default DownloadType) at once, each into a
// file of its own in <folder>, waits for every one's final event (at most
// 180 s) and prints "<successes> <seconds from the start to the last
// success>". "today" replays the waits the tree had before jitter: a fixed
// 500 ms before every retry, whatever the server asked; "new" leaves the
// policy as it is (download/retry_policy.h).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/retry_policy.h"
#include "utils/unique_handle.h"

namespace {

void FixedPause(DWORD) { ::Sleep(500); }

uint64_t NowMs() { return ::GetTickCount64(); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %ls <url> <folder> <count> <today|new>\n", argv[0]);
    return 2;
  }
  const std::wstring url = argv[1];
  const std::wstring folder = argv[2];
  const int count = _wtoi(argv[3]);
  if (std::wcscmp(argv[4], L"today") == 0) Download::RetryPolicy::SetSleepForTesting(&FixedPause);

  Utils::unique_handle allDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> finals{0};
  std::atomic<int> successes{0};
  std::atomic<uint64_t> lastSuccess{0};
  const uint64_t start = NowMs();
  {
    std::vector<std::unique_ptr<CCurlDownloader>> crowd;
    for (int i = 0; i < count; ++i) {
      crowd.push_back(std::make_unique<CCurlDownloader>(
          [&](int code, double, const wchar_t*) {
            if (code != DL_CODE_SUCCESS && code != DL_CODE_FAIL && code != DL_CODE_RETRY) return;
            if (code == DL_CODE_SUCCESS) {
              ++successes;
              lastSuccess = NowMs() - start;
            }
            if (++finals == count) ::SetEvent(allDone.get());
          },
          url, folder + L"\\crowd" + std::to_wstring(i) + L".exe"));
    }
    for (auto& downloader : crowd) downloader->Start();
    ::WaitForSingleObject(allDone.get(), 180000);
  }
  std::printf("%d %.2f\n", successes.load(), static_cast<double>(lastSuccess.load()) / 1000.0);
  return 0;
}
