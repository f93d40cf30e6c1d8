#include "utils/file_system.h"

#include <windows.h>

#include "utils/unique_handle.h"

namespace Utils {

bool FileExists(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::wstring& path) {
  return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IdentityOf(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  identity.volumeSerial = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return true;
}

// A folder gives false: CreateFileW opens one only with FILE_FLAG_BACKUP_SEMANTICS, which is not
// passed here.
bool PathNamesFile(const std::wstring& path, HANDLE held) {
  // Attributes only: this open takes no share access, so the holder's
  // share mode does not refuse it.
  const unique_hfile named(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FileIdentity a, b;
  // Both reads must succeed before the comparison, since two identities left at their zero
  // defaults would compare equal.
  return named && IdentityOf(named.get(), a) && IdentityOf(held, b) && a == b;
}

std::wstring FullPathName(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  return full;
}

}  // namespace Utils
