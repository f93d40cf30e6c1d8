// bench_signature <file> <pins> <runs>: the package check of a signed
// package whose URL names no digest, with signer pins, as a downloader makes
// it on the file it holds (WinVerifyTrust through the hold, the signer's key
// against the pins). Prints "<1 accepted | 0 refused> <seconds of the fastest
// run>".
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "download/package_file.h"
#include "download/package_verifier.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %ls <file> <pins> <runs>\n", argv[0]);
    return 2;
  }
  Download::PackageFile package;
  if (!package.Open(argv[1], Download::DigestKind::kNone, 1LL << 40)) {
    std::fprintf(stderr, "cannot open %ls: %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  const Download::SignerPins pins = Download::SignerPins::Parse(argv[2]);
  const int runs = std::max(1, static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  double best = 0;
  Download::PackageVerdict verdict = Download::PackageVerdict::kUnreadable;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start, end;
    ::QueryPerformanceCounter(&start);
    verdict = Download::VerifyPackage("http://127.0.0.1/software/606", package, pins);
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    if (i == 0 || seconds < best) best = seconds;
  }
  std::printf("%d %.3f\n", Download::IsAccepted(verdict) ? 1 : 0, best);
  return Download::IsAccepted(verdict) ? 0 : 1;
}
