// The installer's entry: everything else lives in the subsystem libraries.
#include <windows.h>

#include "app/settings.h"
#include "utils/system_library.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Utils::RestrictDllSearchToSystem32();
  ParseCommandLine();
  return 0;
}
