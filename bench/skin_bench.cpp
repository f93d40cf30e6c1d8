// bench_skin [runs [name]]: opens the embedded skin (ZIPRES 147) with
// OpenFromMemory and copies every entry out through FindEntry and
// ExtractEntry, the best of `runs` (default 20); then opens it on demand and
// decodes through the entry `name` (the last one the first paint reads),
// the best of as many runs. Prints "<entries> <unpacked bytes> <best
// seconds> <best seconds through name> <entries through name>".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "app/res/resource.h"
#include "ui/skin_archive.h"

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceExW(module, L"ZIPRES", MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE),
                               MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  if (info == nullptr) return 1;
  const void* bytes = LockResource(LoadResource(module, info));
  const DWORD length = SizeofResource(module, info);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double best = 1e30;
  std::size_t entries = 0;
  std::uint64_t unpacked = 0;
  std::vector<unsigned char> buffer;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    SkinArchive* archive = OpenFromMemory(bytes, length);
    if (archive == nullptr) return 1;
    entries = archive->entries.size();
    unpacked = 0;
    for (const SkinEntry& entry : archive->entries) {
      std::uint32_t index = 0;
      std::uint64_t size = 0;
      if (FindEntry(archive, entry.name.c_str(), &index, &size) != kSkinOk) return 1;
      buffer.resize(static_cast<std::size_t>(size) + 1);
      if (ExtractEntry(archive, index, buffer.data()) != kSkinOk) return 1;
      unpacked += size;
    }
    CloseArchive(archive);
    QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    best = std::min(best, seconds);
  }
  const wchar_t* through = argc > 2 ? argv[2] : L"mainWnd.xml";
  double bestThrough = 1e30;
  std::size_t entriesThrough = 0;
  for (int i = 0; i < runs; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    SkinArchive* archive = OpenFromMemoryOnDemand(bytes, length);
    if (archive == nullptr) return 1;
    DecodeThrough(archive, through);
    entriesThrough = archive->entries.size();
    QueryPerformanceCounter(&end);
    CloseArchive(archive);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    bestThrough = std::min(bestThrough, seconds);
  }
  std::printf("%u %llu %.5f %.5f %u\n", static_cast<unsigned>(entries),
              static_cast<unsigned long long>(unpacked), best, bestThrough,
              static_cast<unsigned>(entriesThrough));
  return 0;
}
