// The names of everything the installer writes, and of the product's files
// it looks for, with the room they take in their folders. Whoever makes,
// finds or deletes one of them takes its name from here.
//
// Two kinds are named where they are made and listed here with the rest:
// the part files, which every downloader names after the package it is
// given ("<package>.<digest><kind>", download/part_files.h), and the run's
// log, which is opened before anything of the installation exists
// (app/run_log.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace OwnFiles {

// In the program data folder: the working folder (install/working_folder.h),
// "<name>.<32 hex digits>" when something else holds its name.
inline constexpr wchar_t kWorkingFolder[] = L"LumadeckInstaller";
// In the working folder: the package, downloaded, verified and run there,
// with its part files beside it.
inline constexpr wchar_t kPackage[] = L"__Package_Lumadeck.exe";
// The old version's uninstaller, copied into a folder "<32 hex digits>" of
// the working folder and run from there; also its process name.
inline constexpr wchar_t kUninstallerCopy[] = L"Lumadeck_un_asa.exe";
// In the install folder: the product's settings, which the installer writes
// too.
inline constexpr wchar_t kProductIni[] = L"set.ini";
// The product's own, which the package puts in the install folder: its
// program (its process name too), and its uninstaller when the installation
// record names none.
inline constexpr wchar_t kProductExe[] = L"Lumadeck.exe";
inline constexpr wchar_t kProductUninstaller[] = L"uninst.ep";
// The folders made for the product, named after it: the default install
// folder ("<program files>\Lumadeck", "%APPDATA%\pelko\Lumadeck"), the one a
// picked folder gets, and the product data folder
// ("%APPDATA%\PelkoData\Lumadeck"), which holds the analytics file.
inline constexpr wchar_t kProductFolder[] = L"Lumadeck";
inline constexpr wchar_t kPublisherFolder[] = L"pelko";
inline constexpr wchar_t kPublisherDataFolder[] = L"PelkoData";
inline constexpr wchar_t kAnalyticsFile[] = L"PKSensorsAnalytics.ini";

// "<folder>\__Package_Lumadeck.exe", joined as text.
std::wstring PackagePathIn(const std::wstring& folder);

// The folders these names land in.
enum class Place {
  kProgramData,    // the working folder and the log folder, with all inside
  kWorkingFolder,  // the package, its part files, the uninstaller copy
  kInstallFolder,  // set.ini and the product's names above
  kTempFolder,     // the log of a run that can have no log folder
};

// Every name that can land in `place`, each at its longest (a SHA-256
// digest, a folder made beside a stranger's), as the path below that folder
// with its leading backslash: "\set.ini", "\<32 hex>\Lumadeck_un_asa.exe".
std::vector<std::wstring> NamesIn(Place place);
// The longest of them.
size_t LongestNameIn(Place place);
// The longest folder for `place` that leaves room for each of them in a
// path of 259 characters (MAX_PATH less its NUL).
size_t MaxFolderLength(Place place);

}  // namespace OwnFiles
