// The C++ runtime's default terminate handler prints the escaping
// exception's demangled type to stderr, which a GUI program does not have;
// it brings in the whole demangler (about 46 KB of the installer). This
// definition takes its place at link time: it leaves one debugger record
// and aborts, as the runtime's own does after printing.
#include <windows.h>

#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  ::OutputDebugStringW(L"LumadeckInstaller: terminate called\n");
  std::abort();
}

}  // namespace __gnu_cxx
