// The settings file and the command line. The input is the file's bytes, a
// NUL byte, then the command line in UTF-8 (all of it file when there is no
// NUL).
#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <cstdlib>

#include "app/settings.h"
#include "tests/fuzz/fuzz_options.h"
#include "tests/fuzz/fuzz_target.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

std::wstring g_folder;
unsigned g_counter = 0;

// Runs once before the first input; RunOne builds its file names from the folder set here.
void SetUp() {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  g_folder = std::wstring(temp) + L"lumadeck-fuzz-settings-" +
             std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(g_folder.c_str(), nullptr);
  // Removes the folder only when it is empty, which is why RunOne deletes each file as soon as it
  // is loaded.
  std::atexit([] { ::RemoveDirectoryW(g_folder.c_str()); });
}

// Applied after the file and again after the command line, as both work on the same record. The
// finite test refuses infinities as well as NaN.
void CheckRecord(const InstallerSettings& settings) {
  Fuzz::Check(std::isfinite(settings.DownloadScale), "DownloadScale is not a number");
  Fuzz::Check(settings.DownloadUrl.find(L"${ROUTE}") == std::wstring::npos,
              "a route placeholder is left in DownloadUrl");
}

void RunOne(const Fuzz::Input& input) {
  size_t split = 0;
  while (split < input.size() && input[split] != 0) ++split;
  // A fresh name each time: the platform caches profile files by name.
  const std::wstring ini = g_folder + L"\\" + std::to_wstring(g_counter++) + L".ini";
  Fuzz::Check(Fuzz::WriteFileBytes(ini, Fuzz::Input(input.begin(), input.begin() + split)),
              "cannot write the settings file");

  InstallerSettings settings;
  LoadSettingsFrom(settings, ini);
  ::DeleteFileW(ini.c_str());
  CheckRecord(settings);
  Fuzz::Check(settings.InstCmd.size() <= 259, "a file value exceeds 259 characters");
  Fuzz::Check(settings.LanguageIndex == -1 && !settings.InsNew && !settings.Silent &&
                  settings.InstallDir.empty() && settings.LogPath.empty() &&
                  settings.BadOption.empty(),
              "the file set a field only the command line sets");

  if (split >= input.size()) return;
  const std::string utf8(input.begin() + static_cast<std::ptrdiff_t>(split + 1), input.end());
  const std::wstring commandLine = Utils::Utf8ToWide(utf8);
  const ArgumentMap arguments = SplitArguments(commandLine);
  for (const auto& [key, unused] : arguments) {
    Fuzz::Check(key.empty() || key[0] != L'-' || key.find(L'=') == std::wstring::npos,
                "an option name holds '='");
  }
  ApplyCommandLine(settings, commandLine);
  CheckRecord(settings);
  // The unattended options: a bad one is always named, never acted on
  // silently, and a good one arrives unchanged.
  const auto given = [&](const wchar_t* option) { return arguments.count(option) != 0; };
  // Named either as the option it is or, in a silent run, as written.
  const auto written = [&](const std::wstring& text) {
    int count = 0;
    const Utils::unique_hlocal<LPWSTR> owned(::CommandLineToArgvW(commandLine.c_str(), &count));
    for (int i = 1; owned && i < count; ++i) {
      if (text == owned.get()[i]) return true;
    }
    return false;
  };
  Fuzz::Check(settings.BadOption.empty() || given(settings.BadOption.c_str()) ||
                  (settings.Silent && written(settings.BadOption)),
              "a bad option was named that was not given");
  Fuzz::Check(!settings.Silent || given(L"-silent"), "silent without -silent");
  for (const wchar_t* option : {L"-dir", L"-log"}) {
    if (!given(option)) continue;
    const std::wstring& value = arguments.at(option);
    const std::wstring& field = option[1] == L'd' ? settings.InstallDir : settings.LogPath;
    Fuzz::Check(field == value, "a -dir or -log value did not arrive unchanged");
    Fuzz::Check(!value.empty() || !settings.BadOption.empty(), "an empty -dir or -log was taken");
  }
  const auto instCmd = arguments.find(L"-instcmd");
  if (instCmd != arguments.end()) {
    Fuzz::Check(settings.InstCmd == instCmd->second, "-instcmd did not arrive unchanged");
  }
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"settings", 2000, 64 * 1024, SetUp, RunOne};
  return target;
}
