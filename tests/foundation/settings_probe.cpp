// Prints the settings record as the real start-up fills it (static
// initialiser with the settings file beside this program, then the command
// line), one "Field=value" line each, for the settings tests.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "app/settings.h"
#include "utils/os_version.h"
#include "utils/text.h"

int wmain() {
  ParseCommandLine();
  const InstallerSettings& s = Settings();
  std::wstring text = L"DownloadUrl=" + s.DownloadUrl + L"\nDownloadType=" +
                      std::to_wstring(s.DownloadType) + L"\nIsCheckNet=" +
                      (s.IsCheckNet ? L"true" : L"false") + L"\nDownloadScale=" +
                      std::to_wstring(s.DownloadScale) + L"\nInstCmd=" + s.InstCmd +
                      L"\nLanguageIndex=" + std::to_wstring(s.LanguageIndex) + L"\nInsNew=" +
                      (s.InsNew ? L"true" : L"false") + L"\n";
  std::wstring system, version;
  Utils::GetOsVersionName(system, version);
  text += L"OsVersion=" + system + L" " + version + L"\n";
  const std::string utf8 = Utils::ToNarrow(text, CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" stays "\n"
  fwrite(utf8.data(), 1, utf8.size(), stdout);
  return 0;
}
