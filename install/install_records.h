// Where the product goes and the records that let the product, a later
// installer and the product's uninstaller find an installation again:
// the per-user registry key, the product's "set.ini" and the analytics time
// stamp. The main window holds one CInstallRecords and calls it on the window
// thread only.
#pragma once

#include <string>

class CInstallRecords {
 public:
  // HKEY_CURRENT_USER\<this key>.
  static constexpr const wchar_t* kProductKey = L"Software\\PelkoSoft\\Lumadeck";
  // Fills existingInstallDir and existingUninstaller from the registry; with
  // no recorded uninstaller, <dir>\uninst.ep.
  void ReadInstallRecord();
  // Sets the two administrator facts from the system's probes.
  void LearnAdministratorFacts();
  // The recorded directory when its uninstaller file exists, else
  // %APPDATA%\pelko\Lumadeck for an administrator who is the console user
  // (by the facts learned; when that fits in 260 characters), else
  // <program files (x86)>\Lumadeck; empty when there is no program files
  // folder.
  std::wstring GetDefaultInstallDir() const;
  // `typed` (the directory field) unless it names the default directory,
  // which then comes back in the default's own spelling.
  std::wstring GetCustomInstallDir(const std::wstring& typed) const;
  // True when `path` is the recorded directory and its set.ini says
  // [Uninstall] IsOverride=false: the old version is installed over, not
  // removed first.
  bool KeepsOldVersion(const std::wstring& path) const;
  // InstallPath = installDir; UnInstallEp = uninstallerPath (default
  // <installDir>\uninst.ep) only when that file exists.
  void WriteInstallRecord();
  // APPStore, AppName, a new DeviceID and the analytics file path into
  // <installDir>\set.ini, and a fresh UpdateTime into the analytics file.
  // Writes nothing when <installDir>\set.ini does not fit in 260 characters.
  void WriteProductIni();

  // %APPDATA%\PelkoData\Lumadeck (all users' documents folder without
  // APPDATA); empty when there is none or it would not fit in 260
  // characters, and so is the analytics file's path then.
  static std::wstring GetProductDataDir();
  static std::wstring AnalyticsFilePath();

  // The product key; false when the key or the value is missing.
  bool ReadRegistryValue(const wchar_t* name, std::wstring& value) const;
  bool WriteRegistryValue(const wchar_t* name, const std::wstring& value) const;

  // Another key under HKEY_CURRENT_USER, so that tests leave the real
  // record alone.
  void SetProductKeyForTesting(std::wstring key) { productKey_ = std::move(key); }
  const std::wstring& ProductKey() const { return productKey_; }

  std::wstring existingInstallDir;
  std::wstring existingUninstaller;
  bool consoleUserIsAdmin = false;
  bool processIsAdmin = false;
  std::wstring installDir;
  std::wstring uninstallerPath;

 private:
  std::wstring productKey_ = kProductKey;
};

// True when the platform's relative path from `from` to `to` (both taken as
// directories) is exactly ".".
bool IsSameDirectory(const std::wstring& from, const std::wstring& to);
// The platform's path composition (PathCombine): one backslash between the
// parts; empty when the result would not fit in 260 characters.
std::wstring CombinePath(const std::wstring& base, const std::wstring& name);
