#include "install/install_checks.h"

#include <windows.h>

#include <cstdlib>

#include "install/download_installer.h"
#include "install/install_folders.h"
#include "install/own_files.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/probes.h"

namespace {

constexpr uint64_t kRequiredFreeBytes = 1073741824ull;

uint64_t FreeBytesOnDrive(const std::wstring& path) {
  wchar_t drive[_MAX_DRIVE] = {};
  _wsplitpath_s(path.c_str(), drive, _MAX_DRIVE, nullptr, 0, nullptr, 0, nullptr, 0);
  Utils::HardDiskManager disk;
  const uint64_t bytes = disk.CheckFreeSpace(drive) ? disk.freeBytesAvailable : 0;
  LOG_LINE(L"free space on %s: %I64u bytes\r\n", drive, disk.freeBytesAvailable);
  return bytes;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The length of the root of an absolute path ("C:\" 3, "\\server\share\"
// up to its last separator), or 0 when the path is not absolute.
size_t AbsoluteRootLength(const std::wstring& path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    return 3;
  }
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
    const size_t server = path.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos || server + 1 >= path.size()) return 0;
    const size_t share = path.find_first_of(L"\\/", server + 1);
    if (share == server + 1) return 0;
    return share == std::wstring::npos ? path.size() : share + 1;
  }
  return 0;
}

// True when the folders below the root, with "." and ".." applied, name at
// least one folder.
bool NamesAFolderBelowTheRoot(const std::wstring& path, size_t rootLength) {
  int depth = 0;
  size_t begin = rootLength;
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring part = path.substr(begin, end - begin);
    if (part == L"..") {
      if (depth > 0) --depth;
    } else if (!part.empty() && part != L".") {
      ++depth;
    }
    begin = end + 1;
  }
  return depth > 0;
}

bool IsDevicePath(const std::wstring& path) {
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || IsSeparator(path[3]));
}

// True when a folder name of `path` ends in a blank or a dot ("..", "a ",
// "b."): the file system reads such a name otherwise than it is written.
bool HasNameEndingInBlankOrDot(const std::wstring& path, size_t rootLength) {
  for (size_t i = rootLength; i < path.size(); ++i) {
    const bool lastOfName = i + 1 == path.size() || IsSeparator(path[i + 1]);
    if (lastOfName && (path[i] == L' ' || path[i] == L'.')) return true;
  }
  return false;
}

// Why a folder that passed FolderProblem could not be made.
const wchar_t* WhyNotMade(const std::wstring& folder) {
  if (folder.size() >= 2 && IsDriveLetter(folder[0]) && folder[1] == L':') {
    const wchar_t root[] = {folder[0], L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return L"no such drive";
  }
  return L"unwritable";
}

void LogRefusal(const wchar_t* reason, const std::wstring& path) {
  LOG_LINE(L"folder refused (%s): %s\r\n", reason, path.c_str());
}

}  // namespace

std::wstring InstallFolderPath(const std::wstring& path) {
  std::wstring full = Utils::FullPathName(path);
  const size_t root = AbsoluteRootLength(full);
  while (full.size() > root && root > 0 && IsSeparator(full.back())) full.pop_back();
  return full;
}

const wchar_t* FolderProblem(const std::wstring& path) {
  if (path.empty()) return L"empty";
  if (IsDevicePath(path)) return L"device path";
  if (AbsoluteRootLength(path) == 0) return L"relative";
  // What is checked is what the file system will use: "C:\..." is "C:\".
  const std::wstring folder = InstallFolderPath(path);
  const size_t root = AbsoluteRootLength(folder);
  if (root == 0 || IsDevicePath(folder)) return L"not a folder name";
  // An uninstaller later set loose on a drive root is how disks get emptied.
  if (!NamesAFolderBelowTheRoot(folder, root)) return L"drive root";
  if (HasNameEndingInBlankOrDot(folder, root)) return L"a name ends in a blank or a dot";
  // Beyond this a name that lands in the folder passes 260 characters, and
  // a composed "set.ini" would come back empty and land in the Windows folder.
  if (folder.size() > OwnFiles::MaxFolderLength(OwnFiles::Place::kInstallFolder)) return L"too long";
  return nullptr;
}

InstallProbes SystemInstallProbes() {
  InstallProbes probes;
  probes.isRunning = [](const std::wstring& exeName) {
    return CDownloadInstaller::FindProcessId(exeName) != 0;
  };
  probes.makeFolder = InstallFolders::Make;
  probes.removeMadeFolders = InstallFolders::RemoveUnused;
  probes.freeBytes = FreeBytesOnDrive;
  return probes;
}

InstallBlock CheckInstallStart(const std::wstring& path, bool insNew, const InstallProbes& probes,
                               std::wstring* folder) {
  if (!insNew && probes.isRunning(OwnFiles::kUninstallerCopy)) return InstallBlock::kUninstallerRunning;
  if (!insNew && probes.isRunning(OwnFiles::kProductExe)) return InstallBlock::kProductRunning;
  if (const wchar_t* problem = FolderProblem(path)) {
    LogRefusal(problem, path);
    return InstallBlock::kInvalidPath;
  }
  const std::wstring full = InstallFolderPath(path);
  if (!probes.makeFolder(full)) {
    LogRefusal(WhyNotMade(full), full);
    return InstallBlock::kInvalidPath;
  }
  const uint64_t freeBytes = probes.freeBytes(full);
  if (freeBytes < kRequiredFreeBytes) {
    LOG_LINE(L"folder refused (low space: %I64u bytes free, %I64u needed): %s\r\n", freeBytes,
             kRequiredFreeBytes, full.c_str());
    if (probes.removeMadeFolders) probes.removeMadeFolders();
    return InstallBlock::kLowSpace;
  }
  if (folder != nullptr) *folder = full;
  return InstallBlock::kNone;
}

const wchar_t* InstallBlockName(InstallBlock block) {
  switch (block) {
    case InstallBlock::kNone:
      return L"none";
    case InstallBlock::kUninstallerRunning:
      return L"the old version's uninstaller runs";
    case InstallBlock::kProductRunning:
      return L"the product runs";
    case InstallBlock::kInvalidPath:
      return L"the folder cannot be used";
    case InstallBlock::kLowSpace:
      return L"low space";
  }
  return L"unknown";
}
