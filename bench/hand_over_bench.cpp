// bench_hand_over <package> <work folder> [runs]: writes the package through
// a PackageFile (MD5 kept, as a digest URL asks), then times the hand-over
// to a read-only hold, which checks the bytes again through the chunk seal,
// against the check it replaces (the package read once more and hashed with
// MD5) and against reading the package alone. Prints
// "<hand-over s> <MD5 re-read s> <read alone s>", the best of `runs`.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "download/content_digest.h"
#include "download/package_file.h"
#include "utils/unique_handle.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

constexpr size_t kPiece = 512 * 1024;

// Seconds of the hand-over of `from` written to `to`; negative on failure.
double WriteThrough(const std::wstring& from, const std::wstring& to) {
  const Utils::unique_file in(_wfopen(from.c_str(), L"rb"));
  std::unique_ptr<char[]> piece(new char[kPiece]);
  Download::PackageFile file;
  if (!in || !file.Open(to, Download::DigestKind::kMd5, 0)) return -1;
  size_t got = 0;
  while ((got = std::fread(piece.get(), 1, kPiece, in.get())) > 0) {
    if (file.Append(piece.get(), got) != got) return -1;
  }
  if (!file.Flush()) return -1;
  const double start = Now();
  Utils::unique_hfile held = file.HandOver();
  const double seconds = Now() - start;
  return held ? seconds : -1;
}

// Reads the whole file, hashing it when asked; seconds.
double ReadAll(const std::wstring& path, bool hash) {
  const Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  std::unique_ptr<char[]> block(new char[1024 * 1024]);
  Download::ContentDigest digest(hash ? Download::DigestKind::kMd5 : Download::DigestKind::kNone);
  const double start = Now();
  DWORD got = 0;
  while (::ReadFile(file.get(), block.get(), 1024 * 1024, &got, nullptr) && got > 0) {
    digest.Update(block.get(), got);
  }
  if (hash) digest.Text();
  return Now() - start;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_hand_over <package> <work folder> [runs]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;
  const std::wstring target = std::wstring(argv[2]) + L"\\handed.bin";
  double handOver = 1e30, reread = 1e30, read = 1e30;
  for (int i = 0; i < runs; ++i) {
    ::DeleteFileW(target.c_str());
    const double seconds = WriteThrough(argv[1], target);
    if (seconds < 0) {
      std::fprintf(stderr, "bench_hand_over: the hand-over failed\n");
      return 1;
    }
    handOver = std::min(handOver, seconds);
    // The file is in the page cache, as it was for the hand-over.
    reread = std::min(reread, ReadAll(target, true));
    read = std::min(read, ReadAll(target, false));
  }
  ::DeleteFileW(target.c_str());
  std::printf("%.4f %.4f %.4f\n", handOver, reread, read);
  return 0;
}
