#include "utils/system_library.h"

#include <string>

namespace Utils {

unique_hmodule LoadSystemLibrary(const wchar_t* name) {
  unique_hmodule module(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // Older systems reject the flag: load by full path instead.
  wchar_t directory[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return unique_hmodule();
  const std::wstring path = std::wstring(directory, length) + L"\\" + name;
  return unique_hmodule(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

bool RestrictDllSearchToSystem32() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  const auto setDirectories =
      ModuleFunction<SetDefaultDllDirectoriesFn>(kernel32, "SetDefaultDllDirectories");
  return setDirectories != nullptr && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

}  // namespace Utils

// Binds one function of a lazily imported system DLL (see
// cmake/make-lazy-imports.py). The module stays loaded for the life of the
// process, as a static import would.
extern "C" FARPROC __cdecl lumadeck_lazy_resolve(const char* dll, const char* name) {
  wchar_t wideDll[MAX_PATH] = {};
  if (::MultiByteToWideChar(CP_ACP, 0, dll, -1, wideDll, MAX_PATH) == 0) return nullptr;
  Utils::unique_hmodule module = Utils::LoadSystemLibrary(wideDll);
  if (!module) return nullptr;
  const FARPROC function = ::GetProcAddress(module.get(), name);
  if (function != nullptr) module.release();
  return function;
}
