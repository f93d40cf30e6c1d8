// WorkingFolder: the one place where the installer writes, verifies and
// starts the package, and where every downloader keeps its part files.
//
// Only administrators can write it (Utils::MakePrivateFolder: owner
// Administrators, protected access list for SYSTEM and Administrators), so
// nothing on the path of what later runs elevated can be changed by a user,
// and it is held from the moment it is made or checked until Clear() or the
// destructor, so it cannot be renamed or replaced meanwhile. The install
// folder is no such place: a folder made at a drive's root lets every user
// modify it, and -dir may name a user's own folder.
//
// Its place is stable, "LumadeckInstaller" (OwnFiles::kWorkingFolder) in the
// program data folder (%ProgramData%), so that a run that died leaves its
// part files where the next run looks for them. It stays on the system
// volume whatever volume the install folder is on: the package runs where
// it was verified, so it never needs a copy there, and a folder at the root
// of another volume is a place other systems may see too (a disk moved
// between machines; under Wine, Z: is the host's root for every prefix, and
// runs of several prefixes met in one folder there).
// Something else found at that name is left alone and a fresh folder is
// made beside it (resuming then starts over). Used by one thread at a time.
#pragma once

#include <string>

#include "utils/held_folder.h"

class WorkingFolder {
 public:
  WorkingFolder() = default;
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { Clear(); }

  // Holds the working folder inside `parent` (WorkingFolderParent(), or a
  // test's folder), after clearing one held elsewhere. False (logged) when
  // none could be made.
  bool Prepare(const std::wstring& parent);
  // True when the folder held is the one made or found in `parent`.
  bool IsHeldIn(const std::wstring& parent) const;

  bool IsHeld() const { return folder_.IsHeld(); }
  const std::wstring& Path() const { return folder_.Path(); }
  // OwnFiles::PackagePathIn(Path()); empty when nothing is held.
  std::wstring PackagePath() const;
  const Utils::HeldFolder& Folder() const { return folder_; }

  // Deletes every file inside by handle, then the folder when that left it
  // empty; the hold ends either way. A file still in use (a package that
  // runs) stays for a later run.
  void Clear();

 private:
  Utils::HeldFolder folder_;
  std::wstring parent_;
};

// Where the working folder goes: the program data folder; empty when the
// system names none.
std::wstring WorkingFolderParent();
