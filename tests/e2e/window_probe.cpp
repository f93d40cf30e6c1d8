// window_probe <class> <seconds>: waits up to <seconds> for a visible
// top-level window of <class>, then asks it every 50 ms whether it still
// handles messages (WM_NULL, answered within 2 s) until it goes away.
// Prints "probes N unanswered M slowest-ms S", then one line for each probe
// not answered ("unanswered at T s", T counted from when the window came),
// and exits 0 when every probe was answered, 1 when one was not, 2 when the
// window never came.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr UINT kAnswerWithinMs = 2000;
constexpr DWORD kEveryMs = 50;

HWND FindVisible(const wchar_t* className) {
  HWND window = ::FindWindowW(className, nullptr);
  return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: window_probe <class> <seconds>\n");
    return 2;
  }
  const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000;
  HWND window = nullptr;
  while ((window = FindVisible(argv[1])) == nullptr) {
    if (static_cast<LONG>(::GetTickCount() - deadline) >= 0) return 2;
    ::Sleep(kEveryMs);
  }
  const DWORD found = ::GetTickCount();
  unsigned probes = 0, unanswered = 0;
  DWORD slowest = 0;
  std::vector<DWORD> missed;
  while (::IsWindow(window)) {
    const DWORD start = ::GetTickCount();
    DWORD_PTR answer = 0;
    const bool answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL,
                                                kAnswerWithinMs, &answer) != 0;
    const DWORD took = ::GetTickCount() - start;
    if (!::IsWindow(window)) break;  // gone while asked: not a hang
    ++probes;
    if (!answered) {
      ++unanswered;
      missed.push_back(start - found);
    }
    if (took > slowest) slowest = took;
    ::Sleep(kEveryMs);
  }
  std::printf("probes %u unanswered %u slowest-ms %lu\n", probes, unanswered, slowest);
  for (DWORD at : missed) std::printf("unanswered at %.1f s\n", at / 1000.0);
  return unanswered == 0 ? 0 : 1;
}
