// CUninstallerCopy: the old version's uninstaller copied where no other
// process of the user can swap it, plant files beside it or redirect it.
//
// Make() creates a new folder with an unpredictable name inside the work
// folder (creation must succeed: a folder that already exists is never
// used), restricted to Administrators and SYSTEM when this process is an
// administrator, copies the uninstaller into it as OwnFiles::kUninstallerCopy and
// holds folder and copy open so that neither can be written, renamed or
// deleted as long as the handles of TakeHolds() are open. A work folder that is a reparse point (a
// junction) is refused. The destructor removes copy and folder, and the work
// folder when that leaves it empty. Used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "utils/unique_handle.h"

// The security the folder gets when this process is an administrator, in
// the system's descriptor language (SDDL).
extern const wchar_t kUninstallerFolderSecurity[];

class CUninstallerCopy {
 public:
  CUninstallerCopy() = default;
  CUninstallerCopy(const CUninstallerCopy&) = delete;
  CUninstallerCopy& operator=(const CUninstallerCopy&) = delete;
  ~CUninstallerCopy();  // Remove()

  // The path of the copy, or empty (logged) when any step failed; the
  // steps done are undone then. `workFolder` may end with a backslash.
  std::wstring Make(const std::wstring& source, const std::wstring& workFolder);
  // The handles that hold folder and copy; whoever runs the copy closes
  // them once it has started.
  std::vector<Utils::unique_hfile> TakeHolds();
  // Deletes the copy and the folder, then the work folder if it is empty;
  // harmless when there is nothing, and a copy still in use stays.
  void Remove();

  const std::wstring& Folder() const { return folder_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring workFolder_;  // without the trailing backslash
  std::wstring folder_;
  std::wstring path_;
  Utils::unique_hfile folderHold_;
  Utils::unique_hfile fileHold_;
};
