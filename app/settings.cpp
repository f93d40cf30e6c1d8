#include "app/settings.h"

#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "utils/file_system.h"
#include "utils/os_version.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

#ifndef LUMADECK_DOWNLOAD_HOST
#define LUMADECK_DOWNLOAD_HOST L"download.lumadeck.ai"
#endif
#ifndef LUMADECK_PACKAGE_SIGNERS
#define LUMADECK_PACKAGE_SIGNERS L""
#endif

namespace {

constexpr wchar_t kSection[] = L"Install";
constexpr wchar_t kRoutePlaceholder[] = L"${ROUTE}";
constexpr wchar_t kWorkFolderName[] = L"~PelkoTemp.92482B06FB471E17\\";
constexpr DWORD kValueChars = 260;  // a value keeps at most 259 characters
// Room for a few dozen pins: a list cut short would refuse every package.
constexpr DWORD kSignerChars = 4096;

std::wstring ReadProfileString(const wchar_t* key, const wchar_t* fallback,
                               const std::wstring& path, DWORD chars = kValueChars) {
  std::wstring buffer(chars, L'\0');
  const DWORD length =
      ::GetPrivateProfileStringW(kSection, key, fallback, &buffer[0], chars, path.c_str());
  buffer.resize(length < chars ? length : chars - 1);
  return buffer;
}

// Exact and case-sensitive: "True", "1" and an empty text all count as false.
bool IsTrueText(const std::wstring& text) { return text == L"true"; }

// Standard string-to-double: leading blanks skipped, longest prefix taken,
// 0.0 when there is no number.
double ToDouble(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }

// A share that is not a finite number (an exponent out of range) would spoil
// every percentage later; such a value leaves `fallback` in place.
double ToScale(const std::wstring& text, double fallback) {
  // wcstod sets errno only on a range error and never clears it, so a stale ERANGE would reject a
  // good number.
  errno = 0;
  const double scale = ToDouble(text);
  // Both tests are needed: "inf" and "nan" parse without ERANGE, and a value too small for a
  // double is finite but sets it. Text without any number passes as 0.0 and does not bring in the
  // fallback.
  return std::isfinite(scale) && errno != ERANGE ? scale : fallback;
}

// Takes the leading decimal digits, so "12abc" gives 12; text without a number gives 0, which for
// -language means index 0 and not the -1 of an unset option.
int ToInt(const std::wstring& text) {
  return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}


InstallerSettings& SettingsLoadedAtStart() {
  // Constructed on the first call, so the static initialiser below finds a complete record
  // whatever the order of initialisation across source files.
  static InstallerSettings settings;
  return settings;
}

// Fills the record during static initialisation, before wWinMain.
const bool g_settingsLoaded = (LoadSettings(), true);

}  // namespace

InstallerSettings& Settings() { return SettingsLoadedAtStart(); }

std::wstring BuiltInDownloadUrl() {
  return std::wstring(L"https://") + LUMADECK_DOWNLOAD_HOST + L"/software/606";
}

std::wstring BuiltInPackageSigners() { return LUMADECK_PACKAGE_SIGNERS; }

std::wstring RouteForVersionName(const std::wstring& versionName) {
  return versionName.find(L"XP") != std::wstring::npos ? L"download_silent_xp"
                                                      : L"download_silent";
}

std::wstring ResolveDownloadUrl(const std::wstring& url) {
  // Addresses without the placeholder return here, before the system version is queried.
  if (url.find(kRoutePlaceholder) == std::wstring::npos) return url;
  std::wstring system, version;
  Utils::GetOsVersionName(system, version);
  return Utils::ReplaceAll(url, kRoutePlaceholder, RouteForVersionName(version));
}

std::wstring GetInstallerDirectory() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A truncated path makes the call return the buffer size, 260; the cap at 259 keeps the
  // terminator out of the string.
  std::wstring directory(path, length < MAX_PATH ? length : MAX_PATH - 1);
  const size_t slash = directory.find_last_of(L"\\/");
  // The slash itself is cut off, so an executable in a drive's root gives "C:", and
  // GetSettingsFilePath supplies the backslash.
  return slash == std::wstring::npos ? std::wstring() : directory.substr(0, slash);
}

std::wstring GetSettingsFilePath() {
  return GetInstallerDirectory() + L"\\PelkoInstallerConfig.ini";
}

void LoadSettingsFrom(InstallerSettings& settings, const std::wstring& iniPath) {
  settings = InstallerSettings{};
  settings.DownloadUrl = ResolveDownloadUrl(BuiltInDownloadUrl());
  settings.PackageSigners = BuiltInPackageSigners();
  if (!Utils::FileExists(iniPath)) return;

  settings.DownloadUrl = ResolveDownloadUrl(
      ReadProfileString(L"DownloadUrl", BuiltInDownloadUrl().c_str(), iniPath));
  settings.DownloadType =
      static_cast<int>(::GetPrivateProfileIntW(kSection, L"DownloadType", 1, iniPath.c_str()));
  settings.IsCheckNet = IsTrueText(ReadProfileString(L"IsCheckNet", L"true", iniPath));
  settings.DownloadScale =
      ToScale(ReadProfileString(L"DownloadScale", L"0.7", iniPath), settings.DownloadScale);
  settings.InstCmd = ReadProfileString(L"InstCmd", L"", iniPath);
  if (settings.PackageSigners.empty()) {
    settings.PackageSigners = ReadProfileString(L"PackageSigners", L"", iniPath, kSignerChars);
  }
}

void LoadSettings() { LoadSettingsFrom(Settings(), GetSettingsFilePath()); }

namespace {

// One element of the command line: an option as its folded name and the
// text after the first '=', anything else as a name with an empty value.
struct Element {
  std::wstring name;
  std::wstring value;
  std::wstring given;  // the element as it was written
};

constexpr const wchar_t* kKnownOptions[] = {
    L"-downloadurl", L"-downloadtype", L"-downloadscale", L"-ischecknet", L"-instcmd",
    L"-language",    L"-insnew",       L"-silent",        L"-dir",        L"-log"};

// Option names are plain ASCII: folding only A to Z keeps the comparison
// free of the locale's casing rules.
std::wstring FoldOptionName(std::wstring name) {
  for (wchar_t& c : name) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  if (!name.empty() && name[0] == L'/') name[0] = L'-';
  return name;
}

bool IsOptionElement(const std::wstring& element) {
  return !element.empty() && (element[0] == L'-' || element[0] == L'/');
}

// The elements in the order given, the program path first.
std::vector<Element> SplitElements(const std::wstring& commandLine) {
  std::vector<Element> elements;
  int count = 0;
  const Utils::unique_hlocal<LPWSTR> owned(::CommandLineToArgvW(commandLine.c_str(), &count));
  if (!owned) return elements;
  LPWSTR* texts = owned.get();
  for (int i = 0; i < count; ++i) {
    const std::wstring element = texts[i];
    if (!IsOptionElement(element)) {
      elements.push_back({element, std::wstring(), element});
      continue;
    }
    const size_t equals = element.find(L'=');
    if (equals == std::wstring::npos) {
      elements.push_back({FoldOptionName(element), std::wstring(), element});
    } else {
      elements.push_back(
          {FoldOptionName(element.substr(0, equals)), element.substr(equals + 1), element});
    }
  }
  return elements;
}

bool IsKnownOption(const std::wstring& name) {
  for (const wchar_t* known : kKnownOptions) {
    if (name == known) return true;
  }
  return false;
}

// The first element after the program path that is no option of ours, as
// given; empty when there is none. An empty element says nothing.
std::wstring FirstUnknownElement(const std::vector<Element>& elements) {
  for (size_t i = 1; i < elements.size(); ++i) {
    if (!elements[i].given.empty() && !IsKnownOption(elements[i].name)) return elements[i].given;
  }
  return std::wstring();
}

}  // namespace

ArgumentMap SplitArguments(const std::wstring& commandLine) {
  ArgumentMap arguments;
  for (const Element& element : SplitElements(commandLine)) {
    arguments.emplace(element.name, element.value);
  }
  return arguments;
}

void ApplyCommandLine(InstallerSettings& settings, const std::wstring& commandLine) {
  const std::vector<Element> elements = SplitElements(commandLine);
  ArgumentMap arguments;
  for (const Element& element : elements) arguments.emplace(element.name, element.value);
  const auto find = [&](const wchar_t* option) -> const std::wstring* {
    const auto it = arguments.find(option);
    return it == arguments.end() ? nullptr : &it->second;
  };
  if (const auto* value = find(L"-downloadurl")) settings.DownloadUrl = ResolveDownloadUrl(*value);
  if (const auto* value = find(L"-downloadtype")) settings.DownloadType = ToInt(*value);
  if (const auto* value = find(L"-downloadscale")) {
    settings.DownloadScale = ToScale(*value, settings.DownloadScale);
  }
  if (const auto* value = find(L"-ischecknet")) settings.IsCheckNet = IsTrueText(*value);
  if (const auto* value = find(L"-instcmd")) settings.InstCmd = *value;
  if (const auto* value = find(L"-language")) settings.LanguageIndex = ToInt(*value);
  if (const auto* value = find(L"-insnew")) settings.InsNew = IsTrueText(*value);

  // A deployment script's typo must not turn into a different installation:
  // these options refuse what they cannot use.
  const auto refuse = [&](const std::wstring& option) {
    if (settings.BadOption.empty()) settings.BadOption = option;
  };
  if (const auto* value = find(L"-silent")) {
    if (value->empty() || IsTrueText(*value)) {
      settings.Silent = true;
    } else {
      refuse(L"-silent");
    }
  }
  if (const auto* value = find(L"-dir")) {
    if (value->empty()) refuse(L"-dir");
    settings.InstallDir = *value;
  }
  if (const auto* value = find(L"-log")) {
    if (value->empty()) refuse(L"-log");
    settings.LogPath = *value;
  }
  // Nobody watches a silent run: what it cannot read it must not skip. A
  // window run shows the user what it does instead.
  if (settings.Silent) {
    const std::wstring unknown = FirstUnknownElement(elements);
    if (!unknown.empty()) refuse(unknown);
  }
}

void ParseCommandLine() { ApplyCommandLine(Settings(), ::GetCommandLineW()); }

std::wstring GetWorkFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  const std::wstring folder = std::wstring(temp, length) + kWorkFolderName;
  if (folder.size() >= MAX_PATH) return std::wstring();
  if (Utils::PathExists(folder)) return folder;
  // Creates only the last level, so the temporary folder itself must already exist.
  return ::CreateDirectoryW(folder.c_str(), nullptr) ? folder : std::wstring();
}
