#include "ui/install_checks.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "install/download_installer.h"
#include "install/install_folders.h"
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

}  // namespace

size_t LongestInstallerName() {
  return CDownloadInstaller::PackagePathFor(L"").size() + std::wcslen(L".part");
}

size_t MaxInstallFolderLength() { return MAX_PATH - 1 - LongestInstallerName(); }

const wchar_t* FolderProblem(const std::wstring& path) {
  if (path.empty()) return L"empty";
  if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) {
    return L"device path";
  }
  const size_t root = AbsoluteRootLength(path);
  if (root == 0) return L"relative";
  // An uninstaller later set loose on a drive root is how disks get emptied.
  if (!NamesAFolderBelowTheRoot(path, root)) return L"drive root";
  // Beyond this the package path passes 260 characters, and a composed
  // "set.ini" comes back empty and lands in the Windows folder.
  if (path.size() > MaxInstallFolderLength()) return L"too long";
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

InstallBlock CheckInstallStart(const std::wstring& path, bool insNew,
                               const InstallProbes& probes) {
  if (!insNew && probes.isRunning(kUninstallerCopyName)) return InstallBlock::kUninstallerRunning;
  if (!insNew && probes.isRunning(kProductExeName)) return InstallBlock::kProductRunning;
  if (const wchar_t* problem = FolderProblem(path)) {
    LOG_LINE(L"folder refused (%s): %s\r\n", problem, path.c_str());
    return InstallBlock::kInvalidPath;
  }
  if (!probes.makeFolder(path)) return InstallBlock::kInvalidPath;
  if (probes.freeBytes(path) < kRequiredFreeBytes) {
    if (probes.removeMadeFolders) probes.removeMadeFolders();
    return InstallBlock::kLowSpace;
  }
  return InstallBlock::kNone;
}
