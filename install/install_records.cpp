#include "install/install_records.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <clocale>
#include <cwchar>
#include <vector>

#include "install/own_files.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/probes.h"
#include "utils/unique_handle.h"

namespace {

std::wstring ReadEnvironment(const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return buffer;
}

std::wstring SpecialFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return std::wstring();
  }
  return buffer;
}

}  // namespace

std::wstring CombinePath(const std::wstring& base, const std::wstring& name) {
  wchar_t buffer[MAX_PATH] = {};
  if (::PathCombineW(buffer, base.c_str(), name.c_str()) == nullptr) return std::wstring();
  return buffer;
}

// "D:\Tools\" and "D:\Tools" are one directory; the platform's relative
// path would tell them apart ("D:\" stays as it is).
static std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool IsSameDirectory(const std::wstring& from, const std::wstring& to) {
  wchar_t relative[MAX_PATH] = {};
  const std::wstring a = WithoutTrailingSlashes(from);
  const std::wstring b = WithoutTrailingSlashes(to);
  if (a.empty() || b.empty()) return false;
  if (!::PathRelativePathToW(relative, a.c_str(), FILE_ATTRIBUTE_DIRECTORY, b.c_str(),
                             FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  return std::wstring(relative) == L".";
}

bool CInstallRecords::ReadRegistryValue(const wchar_t* name, std::wstring& value) const {
  Utils::unique_hkey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, productKey_.c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD bytes = 0;
  if (::RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return false;
  }
  // Room for the stored bytes plus a terminator, whatever the stored type.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 2, L'\0');
  DWORD size = bytes;
  if (::RegQueryValueExW(key.get(), name, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  value = buffer.data();
  return true;
}

bool CInstallRecords::WriteRegistryValue(const wchar_t* name, const std::wstring& value) const {
  Utils::unique_hkey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, productKey_.c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    LOG_LINE(L"cannot create the product key\r\n");
    return false;
  }
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(key.get(), name, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

void CInstallRecords::ReadInstallRecord() {
  existingInstallDir.clear();
  existingUninstaller.clear();
  ReadRegistryValue(L"InstallPath", existingInstallDir);
  ReadRegistryValue(L"UnInstallEp", existingUninstaller);
  if (existingUninstaller.empty() && !existingInstallDir.empty()) {
    existingUninstaller = existingInstallDir + L"\\" + OwnFiles::kProductUninstaller;
  }
  LOG_LINE(L"InstallPath=%s UnInstallEp=%s\r\n", existingInstallDir.c_str(),
           existingUninstaller.c_str());
}

void CInstallRecords::LearnAdministratorFacts() {
  std::wstring consoleUser;
  Utils::GetConsoleSessionUserName(consoleUser);
  consoleUserIsAdmin = Utils::IsUserAccountAdmin(consoleUser);
  processIsAdmin = Utils::IsProcessInAdminGroup();
}

std::wstring CInstallRecords::GetDefaultInstallDir() const {
  if (!existingInstallDir.empty() && Utils::FileExists(existingUninstaller)) return existingInstallDir;

  const std::wstring appData = ReadEnvironment(L"APPDATA");
  if (consoleUserIsAdmin && processIsAdmin && !appData.empty()) {
    const std::wstring pelko = CombinePath(appData, OwnFiles::kPublisherFolder);
    const std::wstring dir = pelko.empty() ? pelko : CombinePath(pelko, OwnFiles::kProductFolder);
    if (!dir.empty()) return dir;
    LOG_LINE(L"APPDATA too long for the default folder: %s\r\n", appData.c_str());
  }
  std::wstring base = SpecialFolder(CSIDL_PROGRAM_FILESX86);
  if (base.empty()) base = SpecialFolder(CSIDL_PROGRAM_FILES);
  // Empty when there is no such folder: the folder check refuses it then,
  // where "Lumadeck" alone would be relative to whatever is current.
  return base.empty() ? base : CombinePath(base, OwnFiles::kProductFolder);
}

std::wstring CInstallRecords::GetCustomInstallDir(const std::wstring& typed) const {
  const std::wstring defaultDir = GetDefaultInstallDir();
  return IsSameDirectory(defaultDir, typed) ? defaultDir : typed;
}

bool CInstallRecords::KeepsOldVersion(const std::wstring& path) const {
  if (!IsSameDirectory(existingInstallDir, path)) return false;
  wchar_t value[20] = {};
  const std::wstring setIni = CombinePath(path, OwnFiles::kProductIni);
  if (setIni.empty()) return false;
  ::GetPrivateProfileStringW(L"Uninstall", L"IsOverride", L"true", value, 20, setIni.c_str());
  return std::wcscmp(value, L"false") == 0;
}

void CInstallRecords::WriteInstallRecord() {
  WriteRegistryValue(L"InstallPath", installDir);
  if (uninstallerPath.empty()) uninstallerPath = installDir + L"\\" + OwnFiles::kProductUninstaller;
  if (Utils::FileExists(uninstallerPath)) WriteRegistryValue(L"UnInstallEp", uninstallerPath);
}

std::wstring CInstallRecords::GetProductDataDir() {
  std::wstring base = ReadEnvironment(L"APPDATA");
  if (base.empty()) base = SpecialFolder(CSIDL_COMMON_DOCUMENTS);
  if (base.empty()) return base;
  const std::wstring data = CombinePath(base, OwnFiles::kPublisherDataFolder);
  return data.empty() ? data : CombinePath(data, OwnFiles::kProductFolder);
}

std::wstring CInstallRecords::AnalyticsFilePath() {
  const std::wstring dir = GetProductDataDir();
  return dir.empty() ? dir : CombinePath(dir, OwnFiles::kAnalyticsFile);
}

void CInstallRecords::WriteProductIni() {
  wchar_t modulePath[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
  const std::wstring installerName = ::PathFindFileNameW(modulePath);
  // Empty when it does not fit: the private-profile calls would take a bare
  // name to mean a file in the Windows folder.
  const std::wstring setIni = CombinePath(installDir, OwnFiles::kProductIni);
  if (installDir.empty() || setIni.empty()) {
    LOG_LINE(L"no set.ini for %s\r\n", installDir.c_str());
    return;
  }

  std::setlocale(LC_ALL, "en_GB.UTF-8");
  ::WritePrivateProfileStringW(L"Install", L"APPStore", installerName.c_str(), setIni.c_str());
  ::WritePrivateProfileStringW(L"Install", L"AppName", L"Lumadeck", setIni.c_str());
  ::WritePrivateProfileStringW(L"Install", L"DeviceID", Utils::NewGuidText().c_str(),
                               setIni.c_str());

  const std::wstring analytics = AnalyticsFilePath();
  if (analytics.empty() || !Utils::CreateDirectoryTree(GetProductDataDir())) {
    LOG_LINE(L"no product data folder: analytics time stamp skipped\r\n");
    return;
  }
  ::WritePrivateProfileStringW(L"Install", L"PKSensorsAnalyticsIni", analytics.c_str(),
                               setIni.c_str());
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  wchar_t stamp[64] = {};
  _snwprintf(stamp, 63, L"%d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  ::WritePrivateProfileStringW(L"Init", L"UpdateTime", stamp, analytics.c_str());
}
