// The art for a screen at 150 %: the 2x images decoded and averaged down to
// 1.5 times their layout size (what the toolkit does), against images drawn
// at 1.5x and decoded at their own size. Prints the best of N rounds of each
// in milliseconds and their ratio. Arguments: the folder holding res/ of the
// 2x images, the folder holding res/ of the 1.5x ones, the rounds.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "duilib/ui_dpi.h"
#include "duilib/ui_image_decode.h"
#include "utils/unique_handle.h"

namespace {

std::vector<unsigned char> ReadAll(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  bytes.resize(::GetFileSize(file.get(), nullptr));
  DWORD read = 0;
  if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    bytes.clear();
  return bytes;
}

void List(const std::wstring& folder, const std::wstring& suffix, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW found;
  Utils::unique_hfind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      List(folder + L"\\" + name, suffix, out);
    } else if (name.size() > suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      out.push_back(folder + L"\\" + name);
    }
  } while (::FindNextFileW(find.get(), &found));
}

double Now() {
  LARGE_INTEGER count, frequency;
  ::QueryPerformanceCounter(&count);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) * 1000.0 / frequency.QuadPart;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: bench_scaled_art <2x folder> <1.5x folder> [rounds]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 20;
  std::vector<std::wstring> doubled, oneAndHalf;
  List(std::wstring(argv[1]) + L"\\res", L"@2x.png", doubled);
  List(std::wstring(argv[2]) + L"\\res", L"@1.5x.png", oneAndHalf);
  std::vector<std::vector<unsigned char>> big, mid;
  for (const auto& path : doubled) {
    // The 1.5x drawing exists for every 2x one but the consent hint.
    if (path.find(L"tipLbl") != std::wstring::npos) continue;
    big.push_back(ReadAll(path));
  }
  for (const auto& path : oneAndHalf) mid.push_back(ReadAll(path));
  double bestBig = 1e9, bestMid = 1e9;
  size_t pixels = 0;
  for (int round = 0; round < rounds; ++round) {
    double start = Now();
    pixels = 0;
    for (const auto& bytes : big) {
      auto image = DuiLib::DecodePng(bytes.data(), bytes.size(), false, 0, {0, 0});
      if (!image) return 1;
      const int w = ::MulDiv(image->nX, 144, 192);
      const int h = ::MulDiv(image->nY, 144, 192);
      image = DuiLib::ResampleImage(std::move(image), w, h);
      pixels += static_cast<size_t>(w) * h;
    }
    bestBig = std::min(bestBig, Now() - start);
    start = Now();
    for (const auto& bytes : mid) {
      if (!DuiLib::DecodePng(bytes.data(), bytes.size(), false, 0, {0, 0})) return 1;
    }
    bestMid = std::min(bestMid, Now() - start);
  }
  std::printf("%zu %zu %.3f %.3f %zu\n", big.size(), mid.size(), bestBig, bestMid, pixels);
  return 0;
}
