// The checks an installation passes before the orchestrator is configured:
// neither the old version's uninstaller copy nor the product may be running
// (both allowed with InsNew, where the orchestrator waits for the product),
// the target folder must be a usable one (FolderProblem), must exist or be
// made, and its drive must have 1 GiB free. The probes are plain functions, so the checks run without a window
// and without real processes in tests. Any thread; the system probes log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What stops an installation; kNone lets it start.
enum class InstallBlock {
  kNone,
  kUninstallerRunning,  // "Lumadeck_un_asa.exe" runs
  kProductRunning,      // "Lumadeck.exe" runs
  kInvalidPath,         // no usable folder (FolderProblem), or it could not be made
  kLowSpace,            // under 1 GiB free on its drive
};

struct InstallProbes {
  // True when a process with this executable name runs.
  std::function<bool(const std::wstring& exeName)> isRunning;
  // Makes `path` with its parents; true when it exists afterwards.
  std::function<bool(const std::wstring& path)> makeFolder;
  // Bytes free for the caller on the drive of `path`; 0 when unknown.
  std::function<uint64_t(const std::wstring& path)> freeBytes;
  // Removes what makeFolder made, when a later check refuses the start; may
  // be empty.
  std::function<void()> removeMadeFolders;
};

// The folder an installation into `path` uses, as the file system names it:
// GetFullPathNameW's answer ("C:\a\\b\" and "C:\a\b." are "C:\a\b", "c:/a"
// is "c:\a"), without a separator at its end unless it is a root. Empty
// when it has none.
std::wstring InstallFolderPath(const std::wstring& path);

// Why `path` cannot be an install folder, in words for the log; null when it
// can. Refused: an empty or relative path ("Lumadeck\x", "C:x", "\x"), a
// device path ("\\?\", "//./"), and then, judged on InstallFolderPath: a
// drive or share root ("C:\", "C:\..", "C:\...", "\\server\share"), a folder
// name ending in a blank or a dot that the file system would read otherwise,
// and a folder longer than OwnFiles::MaxFolderLength of the install folder
// (install/own_files.h).
const wchar_t* FolderProblem(const std::wstring& path);

// The probes of the running system.
InstallProbes SystemInstallProbes();

// The first check that fails, in the order above; each refused folder is
// logged with its reason (one of FolderProblem's, "no such drive",
// "unwritable", "low space"). The folder is made as InstallFolderPath names
// it, and on kNone that name is put in `folder` (when given); a kLowSpace
// removes again what was made for it, a kNone leaves it.
InstallBlock CheckInstallStart(const std::wstring& path, bool insNew, const InstallProbes& probes,
                               std::wstring* folder = nullptr);

// The block in words, for the log.
const wchar_t* InstallBlockName(InstallBlock block);
