#include "utils/probes.h"

#include <lm.h>
#include <netlistmgr.h>
#include <objbase.h>
#include <psapi.h>
#include <wtsapi32.h>

#include <cwchar>

#include "utils/log.h"
#include "utils/system_library.h"
#include "utils/unique_handle.h"

namespace Utils {

namespace {

// {DCB00C01-570F-4A9B-8D69-199FDBA5723B}, {DCB00000-570F-4A9B-8D69-199FDBA5723B}
constexpr CLSID kNetworkListManagerClass = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
constexpr IID kNetworkListManagerInterface = {
    0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

// netapi32 and wtsapi32 are not loaded from the system directory by
// default, so they are taken from there explicitly.
template <typename F>
F SystemFunction(const wchar_t* dll, const char* name) {
  const HMODULE module = ::GetModuleHandleW(dll);
  if (module != nullptr) return ModuleFunction<F>(module, name);
  // Loaded once for the process and kept: the probes may run many times.
  unique_hmodule loaded = LoadSystemLibrary(dll);
  if (!loaded) return nullptr;
  const F function = ModuleFunction<F>(loaded.get(), name);
  loaded.release();
  return function;
}

}  // namespace

// ole32 is taken at run time too, so that the utility library adds no
// import to every program that links it.
using CreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
using FreeUnusedFn = void(WINAPI*)();
using CreateGuidFn = HRESULT(WINAPI*)(GUID*);

uint32_t CheckNetwork() {
  const auto createInstance = SystemFunction<CreateInstanceFn>(L"ole32.dll", "CoCreateInstance");
  const auto freeUnused = SystemFunction<FreeUnusedFn>(L"ole32.dll", "CoFreeUnusedLibraries");
  if (createInstance == nullptr || freeUnused == nullptr) return 0;
  unique_com<INetworkListManager> manager;
  if (FAILED(createInstance(kNetworkListManagerClass, nullptr, CLSCTX_ALL,
                                kNetworkListManagerInterface,
                                reinterpret_cast<void**>(&manager))) ||
      !manager) {
    return 0;
  }
  NLM_CONNECTIVITY flags = NLM_CONNECTIVITY_DISCONNECTED;
  // Set again because a failed call need not leave the variable alone. An unread state thus counts
  // as no connectivity and gives verdict 1.
  if (FAILED(manager.get()->GetConnectivity(&flags))) flags = NLM_CONNECTIVITY_DISCONNECTED;
  uint32_t verdict = 0;
  if (flags == 0) {
    LOG_LINE(L"GetConnectivity %d", static_cast<int>(flags));
    verdict = 1;
  } else {
    VARIANT_BOOL connected = VARIANT_FALSE;
    // A failed query counts as no Internet, so it ends in verdict 2.
    if (FAILED(manager.get()->IsConnectedToInternet(&connected))) connected = VARIANT_FALSE;
    if (connected == VARIANT_FALSE) {
      LOG_LINE(L"get_IsConnectedToInternet:%d", 0);
      verdict = 2;
    }
  }
  // Released before the unused COM servers are unloaded.
  manager.reset();
  freeUnused();
  // Verdict 2 with flags 0x0010 gives 131072 + 16 = 0x20010.
  return verdict * 65536u + (static_cast<uint32_t>(flags) & 0xFFFFu);
}

bool HardDiskManager::CheckFreeSpace(const std::wstring& directory) {
  // The answer goes into locals first, so a failed call cannot disturb the members.
  ULARGE_INTEGER available{}, total{}, totalFree{};
  if (!::GetDiskFreeSpaceExW(directory.c_str(), &available, &total, &totalFree)) {
    LOG_LINE(L"HardDiskManager::CheckFreeSpace FAIL code=%ld\r\n",
             static_cast<long>(::GetLastError()));
    return false;
  }
  freeBytesAvailable = available.QuadPart;
  totalBytes = total.QuadPart;
  totalFreeBytes = totalFree.QuadPart;
  return true;
}

bool IsProcessInAdminGroup() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // The 2 says how many sub-authorities are used: the built-in domain and its Administrators
  // group. The zeros after them only fill the parameter list.
  if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  // A null token means the caller's own. Only an enabled group counts, so an administrator running
  // with a filtered UAC token gets false.
  const bool asked = ::CheckTokenMembership(nullptr, administrators, &member) != FALSE;
  ::FreeSid(administrators);
  return asked && member != FALSE;
}

bool IsUserAccountAdmin(const std::wstring& name) {
  using GetInfo = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
  using FreeBuffer = NET_API_STATUS(WINAPI*)(LPVOID);
  if (name.empty()) return false;
  const auto getInfo = SystemFunction<GetInfo>(L"netapi32.dll", "NetUserGetInfo");
  const auto freeBuffer = SystemFunction<FreeBuffer>(L"netapi32.dll", "NetApiBufferFree");
  if (getInfo == nullptr || freeBuffer == nullptr) return false;
  LPBYTE buffer = nullptr;
  // The null server name means this computer, and level 1 decides that the buffer holds a
  // USER_INFO_1.
  if (getInfo(nullptr, name.c_str(), 1, &buffer) != NERR_Success || buffer == nullptr) {
    return false;
  }
  const bool admin = reinterpret_cast<USER_INFO_1*>(buffer)->usri1_priv == USER_PRIV_ADMIN;
  freeBuffer(buffer);
  return admin;
}

bool GetConsoleSessionUserName(std::wstring& name) {
  using Query = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
  using FreeMemory = void(WINAPI*)(PVOID);
  const auto query = SystemFunction<Query>(L"wtsapi32.dll", "WTSQuerySessionInformationW");
  const auto freeMemory = SystemFunction<FreeMemory>(L"wtsapi32.dll", "WTSFreeMemory");
  if (query == nullptr || freeMemory == nullptr) return false;
  const DWORD session = ::WTSGetActiveConsoleSessionId();
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!query(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &buffer, &bytes) ||
      buffer == nullptr) {
    return false;
  }
  // Copied before the system's buffer is freed, and reached only on success, which keeps `name`
  // unchanged on failure.
  name = buffer;
  freeMemory(buffer);
  return true;
}

std::wstring NewGuidText() {
  const auto createGuid = SystemFunction<CreateGuidFn>(L"ole32.dll", "CoCreateGuid");
  GUID guid{};
  if (createGuid == nullptr || FAILED(createGuid(&guid))) return std::wstring();
  // The run time's own formatter: 32 digits always fit, the last NUL stays.
  wchar_t text[40] = {};
  // 8 + 4 + 4 + 8 * 2 digits make 32, without braces or dashes. The third group alone uses %04x: a
  // Data3 of 0x4ABC prints as 4abc, while the same value in Data2 would print as 4ABC.
  _snwprintf(text, 39, L"%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {

bool EnsureDirectory(const std::wstring& path, std::vector<std::wstring>* made) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (::CreateDirectoryW(path.c_str(), nullptr)) {
    if (made != nullptr) {
      std::wstring folder = path;
      while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
      }
      made->push_back(folder);
    }
    return true;
  }
  return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

int CreateDirectoryTree(const std::wstring& path) { return CreateDirectoryTree(path, nullptr); }

int CreateDirectoryTree(const std::wstring& path, std::vector<std::wstring>* made) {
  if (path.empty() || path.size() > MAX_PATH) return 0;
  for (size_t slash = path.find_first_of(L"\\/"); slash != std::wstring::npos;
       slash = path.find_first_of(L"\\/", slash + 1)) {
    if (!EnsureDirectory(path.substr(0, slash + 1), made)) return 0;
  }
  if (path.back() != L'\\' && path.back() != L'/' && !EnsureDirectory(path, made)) return 0;
  return 1;
}

void StartStopwatch(Stopwatch& watch) {
  watch.startTick = ::GetTickCount();
  watch.started = true;
}

float ElapsedSecondsAt(const Stopwatch& watch, DWORD nowTick) {
  if (!watch.started) return 0.0f;
  // A start of 0xFFFFFFF0 and a reading of 0x10 give 0x20, so 32 ms or 0.032 seconds. The counter
  // wraps after about 49.7 days; longer spans lose whole wraps.
  const DWORD elapsed = nowTick - watch.startTick;  // unsigned: wraps once
  return static_cast<float>(elapsed) / 1000.0f;
}

float ElapsedSeconds(const Stopwatch& watch) { return ElapsedSecondsAt(watch, ::GetTickCount()); }

unsigned PeakWorkingSetKiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  // The system reads the structure's size from this field, so it is set before the call.
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return static_cast<unsigned>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace Utils
