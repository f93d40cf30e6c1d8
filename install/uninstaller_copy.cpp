#include "install/uninstaller_copy.h"

#include <windows.h>
#include <sddl.h>

#include "install/own_files.h"
#include "utils/log.h"
#include "utils/probes.h"

namespace {

bool CreateFreshFolder(const std::wstring& path) {
  // Without admin rights the folder gets the default security, inherited from its parent.
  if (!Utils::IsProcessInAdminGroup()) return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kUninstallerFolderSecurity, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return false;
  }
  // The conversion allocates the descriptor, which must stay alive until CreateDirectoryW has read
  // it.
  const Utils::unique_hlocal<void> owner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  return ::CreateDirectoryW(path.c_str(), &attributes) != 0;
}

}  // namespace

// Full control for SYSTEM and Administrators, reading and running for
// everybody else; nothing inherited from the user's own temporary folder.
const wchar_t kUninstallerFolderSecurity[] =
    L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GRGX;;;AU)";

CUninstallerCopy::~CUninstallerCopy() { Remove(); }

std::wstring CUninstallerCopy::Make(const std::wstring& source, const std::wstring& workFolder) {
  Remove();
  const DWORD attributes = ::GetFileAttributesW(workFolder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    LOG_LINE(L"work folder unusable: %s\r\n", workFolder.c_str());
    return std::wstring();
  }
  std::wstring base = workFolder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  const std::wstring folder = base + Utils::NewGuidText();
  if (folder.size() == base.size() || !CreateFreshFolder(folder)) {
    LOG_LINE(L"no folder of our own for the uninstaller, code=%lu\r\n", ::GetLastError());
    return std::wstring();
  }
  folder_ = folder;
  workFolder_ = base.substr(0, base.size() - 1);
  // Without sharing deletion nobody can rename or remove it under us.
  folderHold_.reset(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const std::wstring path = folder + L"\\" + OwnFiles::kUninstallerCopy;
  if (!folderHold_ || !::CopyFileW(source.c_str(), path.c_str(), TRUE)) {
    LOG_LINE(L"uninstaller not copied to %s, code=%lu\r\n", path.c_str(), ::GetLastError());
    Remove();
    return std::wstring();
  }
  path_ = path;
  // Shared for reading only: the child can start from it, nobody can change it.
  fileHold_.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!fileHold_) {
    LOG_LINE(L"uninstaller copy not held, code=%lu\r\n", ::GetLastError());
    Remove();
    return std::wstring();
  }
  return path_;
}

std::vector<Utils::unique_hfile> CUninstallerCopy::TakeHolds() {
  std::vector<Utils::unique_hfile> holds;
  holds.push_back(std::move(fileHold_));
  holds.push_back(std::move(folderHold_));
  return holds;
}

void CUninstallerCopy::Remove() {
  fileHold_.reset();
  folderHold_.reset();
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
  if (!folder_.empty()) ::RemoveDirectoryW(folder_.c_str());
  // The work folder goes too once nothing else lies in it (removing a
  // folder that is not empty fails); a link found there now is left alone.
  if (!workFolder_.empty()) {
    const DWORD attributes = ::GetFileAttributesW(workFolder_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      ::RemoveDirectoryW(workFolder_.c_str());
  }
  path_.clear();
  folder_.clear();
  workFolder_.clear();
}
