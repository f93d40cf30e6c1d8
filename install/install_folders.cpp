/*
 * Keeps one process-wide list of the folders made for installation attempts, in creation order and
 * behind one mutex. Make appends to it; RemoveUnused and Keep both clean up through RemoveLocked,
 * which shrinks the list to the folders that could not be removed. Keep first drops the
 * installation's own folder and its parents, so the cleanup cannot reach them.
 */
#include "install/install_folders.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "install/download_installer.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/probes.h"

namespace InstallFolders {

namespace {

Utils::Mutex foldersMutex;
// Returned by reference, so a caller must hold foldersMutex for as long as it uses the list.
std::vector<std::wstring>& Folders() {
  static std::vector<std::wstring> folders;
  return folders;
}

// What the installer itself writes into an install folder.
std::vector<std::wstring> OwnFiles(const std::wstring& folder) {
  const std::wstring package = CDownloadInstaller::PackagePathFor(folder);
  return {folder + L"\\set.ini", package, package + L".part", package + L"_0", package + L"_1"};
}

// True when `folder` is `dir` or a folder above it.
bool IsOnTheWayTo(const std::wstring& folder, std::wstring dir) {
  while (dir.size() > 1 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  // With `folder` "C:\Apps", `dir` "C:\Apps\Foo" passes because the character after the shared
  // seven is a separator, while "C:\AppsOld" shares the prefix but fails on the "O".
  if (dir.size() < folder.size()) return false;
  if (::CompareStringOrdinal(folder.c_str(), static_cast<int>(folder.size()), dir.c_str(),
                             static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return dir.size() == folder.size() || dir[folder.size()] == L'\\' || dir[folder.size()] == L'/';
}

// Under the lock. Keeps what could not be removed.
void RemoveLocked(std::vector<std::wstring>& folders) {
  std::vector<std::wstring> kept;
  // Parents stand before their children in the list, so walking backwards empties a parent before
  // its own turn comes.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    for (const std::wstring& file : OwnFiles(*it)) ::DeleteFileW(file.c_str());
    if (::RemoveDirectoryW(it->c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
        ::GetLastError() == ERROR_PATH_NOT_FOUND) {
      LOG_LINE(L"removed the unused folder %s\r\n", it->c_str());
    } else {
      LOG_LINE(L"folder %s stays, code=%lu\r\n", it->c_str(), ::GetLastError());
      // Inserting at the front undoes the backward walk and keeps creation order for the next
      // call.
      kept.insert(kept.begin(), *it);
    }
  }
  folders = std::move(kept);
}

}  // namespace

bool Make(const std::wstring& path) {
  std::vector<std::wstring> made;
  const bool ok = Utils::CreateDirectoryTree(path, &made) != 0;
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  // Recorded even when `ok` is false, so a partly made path can still be cleaned up.
  for (const std::wstring& folder : made) {
    LOG_LINE(L"made the folder %s\r\n", folder.c_str());
    Folders().push_back(folder);
  }
  return ok;
}

void RemoveUnused() {
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  RemoveLocked(Folders());
}

void Keep(const std::wstring& installDir) {
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  std::vector<std::wstring>& folders = Folders();
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [&](const std::wstring& f) { return IsOnTheWayTo(f, installDir); }),
                folders.end());
  RemoveLocked(folders);
}

std::vector<std::wstring> Remembered() {
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  return Folders();
}

}  // namespace InstallFolders
