#include "utils/os_version.h"

#include <windows.h>

#include "utils/system_library.h"
#include "utils/text.h"

namespace Utils {

std::wstring OsVersionNameFor(unsigned major, unsigned minor, unsigned build,
                              bool serverR2) {
  if (major <= 4) return L"XP-";
  if (major == 5) {
    if (minor == 0) return L"2K";
    if (minor == 1) return L"XP";
    if (minor == 2) return serverR2 ? L"Server 2003 R2" : L"Server 2003";
    return L"XP+";
  }
  if (major == 6) {
    static const wchar_t* const kNames[] = {L"Vista", L"7", L"8", L"8.1"};
    // The test on `minor` also keeps the index inside the four names.
    return minor < 4 ? kNames[minor] : L"8.1+";
  }
  if (major == 10) return minor == 0 ? L"10" : L"10+";
  return DecimalText(major) + L"." + DecimalText(minor) + L"." + DecimalText(build);
}

void GetOsVersionName(std::wstring& system, std::wstring& version) {
  system = L"Windows";
  version.clear();
  // Loaded and released on every call: nothing is cached.
  const unique_hmodule ntdll = LoadSystemLibrary(L"ntdll.dll");
  if (!ntdll) {
    version = L"XP-";
    return;
  }
  using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  const auto getNumbers =
      ModuleFunction<RtlGetNtVersionNumbersFn>(ntdll.get(), "RtlGetNtVersionNumbers");
  DWORD major = 0, minor = 0, build = 0;
  if (getNumbers != nullptr) getNumbers(&major, &minor, &build);
  version = OsVersionNameFor(major, minor, build & 0xFFFF,
                             ::GetSystemMetrics(SM_SERVERR2) != 0);
}

}  // namespace Utils
