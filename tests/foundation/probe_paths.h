// Where the foundation tests find the programs they run.
#pragma once

#include <string>

#include "tests/support/run_program.h"

namespace TestSupport {

// Build tree layout: <build>/tests/foundation/<probe>, <build>/tools/<tool>.
inline std::wstring BuildDirectory() {
  const std::wstring dir = ThisProgramDirectory();  // <build>/tests/foundation
  return dir.substr(0, dir.rfind(L'\\', dir.rfind(L'\\') - 1));
}
inline std::wstring FoundationProgram(const wchar_t* name) {
  return ThisProgramDirectory() + L"\\" + name;
}
inline std::wstring ToolProgram(const wchar_t* name) {
  return BuildDirectory() + L"\\tools\\" + name;
}

}  // namespace TestSupport
