// Questions about the file system the installer asks in several places.
// Safe on any thread; nothing throws.
#pragma once

#include <windows.h>

#include <string>

namespace Utils {

// The identity of an open file: its volume's serial number and its file id.
// Two handles with equal identities are the same file, whatever its names.
struct FileIdentity {
  DWORD volumeSerial = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity& other) const {
    return volumeSerial == other.volumeSerial && indexHigh == other.indexHigh &&
           indexLow == other.indexLow;
  }
};
// False (GetLastError set) when the system cannot tell.
bool IdentityOf(HANDLE file, FileIdentity& identity);
// True when `path` names the file `held` has open (both identities read).
bool PathNamesFile(const std::wstring& path, HANDLE held);

// True when `path` names an existing file; false for a folder, a missing
// path, an empty one or one that cannot be read.
bool FileExists(const std::wstring& path);
// True when `path` names an existing file or folder.
bool PathExists(const std::wstring& path);

// `path` as the system resolves it (GetFullPathNameW): absolute, "." and
// ".." applied, separators made single backslashes, a trailing blank or dot
// of the last name dropped. Empty when the system has no answer.
std::wstring FullPathName(const std::wstring& path);

}  // namespace Utils
