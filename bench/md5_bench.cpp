// bench_md5 <file> [runs]: prints "<digest> <best seconds> <MB/s>" for
// GetFileMd5 over the file, the best of `runs` (default 3).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "download/md5.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_md5 <file> [runs]\n");
    return 2;
  }
  // _wtoi gives 0 for text that is not a number; raising it to 1 makes sure the file is hashed at
  // least once.
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) return 1;
  // The high half counts units of 2^32 bytes, so files of 4 GB and more keep their true size.
  const double bytes = static_cast<double>(data.nFileSizeHigh) * 4294967296.0 + data.nFileSizeLow;
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  double best = 1e30;
  std::string digest;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start, end;
    ::QueryPerformanceCounter(&start);
    digest = GetFileMd5(std::wstring(argv[1]));
    ::QueryPerformanceCounter(&end);
    const double seconds =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (seconds < best) best = seconds;
  }
  // An empty digest is treated as failure, so no speed is printed for it.
  if (digest.empty()) return 1;
  // 200,000,000 bytes in 0.5 s print as 400.0.
  std::printf("%s %.4f %.1f\n", digest.c_str(), best, bytes / best / 1e6);
  return 0;
}
