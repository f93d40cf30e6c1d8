#include "ui/install_checks.h"

#include <windows.h>

#include <cstdlib>

#include "install/download_installer.h"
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

}  // namespace

InstallProbes SystemInstallProbes() {
  InstallProbes probes;
  probes.isRunning = [](const std::wstring& exeName) {
    return CDownloadInstaller::FindProcessId(exeName) != 0;
  };
  probes.makeFolder = [](const std::wstring& path) { return Utils::CreateDirectoryTree(path); };
  probes.freeBytes = FreeBytesOnDrive;
  return probes;
}

InstallBlock CheckInstallStart(const std::wstring& path, bool insNew,
                               const InstallProbes& probes) {
  if (!insNew && probes.isRunning(kUninstallerCopyName)) return InstallBlock::kUninstallerRunning;
  if (!insNew && probes.isRunning(kProductExeName)) return InstallBlock::kProductRunning;
  if (!probes.makeFolder(path)) return InstallBlock::kInvalidPath;
  if (probes.freeBytes(path) < kRequiredFreeBytes) return InstallBlock::kLowSpace;
  return InstallBlock::kNone;
}
