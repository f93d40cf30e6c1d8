// Loading system DLLs without DLL planting.
#pragma once

#include <windows.h>

#include "utils/unique_handle.h"

namespace Utils {

// Loads `name` (a bare file name such as L"winhttp.dll") from the system
// directory only, never from the installer's folder or the current one.
// Null on failure, with GetLastError set.
unique_hmodule LoadSystemLibrary(const wchar_t* name);

// The function `name` of a loaded module as the pointer type `Fn`; null
// when the module or the function is missing.
template <typename Fn>
Fn ModuleFunction(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// ModuleFunction into `into`, for filling a table of functions in one
// expression; false when the function is missing.
template <typename Fn>
bool FindModuleFunction(HMODULE module, const char* name, Fn& into) {
  into = ModuleFunction<Fn>(module, name);
  return into != nullptr;
}

// Limits the search of later (delay-)loaded DLLs to the system directory.
// Called first thing by every program's entry. False on systems without
// SetDefaultDllDirectories (Windows 7 without KB2533623).
bool RestrictDllSearchToSystem32();

}  // namespace Utils

// Called by the lazy import thunks of cmake/make-lazy-imports.py on the first
// call of a function: loads `dll` from System32 and returns the function, or
// null (GetLastError set).
extern "C" FARPROC __cdecl lumadeck_lazy_resolve(const char* dll, const char* name);
