// HeldFolder: a folder held open by this process, and the files inside it
// opened through that handle, never through a path looked up again.
//
// Held: opened without delete sharing, so while the object lives nobody can
// rename, remove or replace the folder. Files are opened relative to the
// held handle (a path above it may be renamed: the handle still names the
// same folder), by a single name (no separator, no ".."), without following
// a reparse point at that name, and what was opened is checked: a regular
// file (no folder, no device, no reparse point), one link, and its final
// path the folder's final path and that name. A symbolic link is so refused
// whether the system shows it as a link or follows it quietly (Wine follows
// a Unix link and reports the target's path); a hard link by its link
// count. A refused file is closed untouched; an open that would create
// never creates through a link (a dangling link fails as an existing name).
//
// Failures leave GetLastError(): ERROR_FILE_NOT_FOUND (no such file),
// ERROR_ALREADY_EXISTS (kNew over an existing name), kNotWhatWasAsked (a
// reparse point, a folder, a device, a second link or another name), or
// what the system said. Any thread; one thread per object at a time.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "utils/file_system.h"
#include "utils/unique_handle.h"

namespace Utils {

// What a checked open refuses: the name leads to something else than a
// plain file (or folder) of that name.
constexpr DWORD kNotWhatWasAsked = ERROR_CANT_ACCESS_FILE;

enum class OpenMode {
  kNew,       // create; fails when the name exists in any form
  kExisting,  // open; fails when missing
  kAlways,    // open, or create when missing
};

// The result of a checked open: the handle (invalid on failure) and whether
// this call created the file.
struct OpenedFile {
  unique_hfile handle;
  bool created = false;
  explicit operator bool() const { return static_cast<bool>(handle); }
};

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&&) = default;
  HeldFolder& operator=(HeldFolder&&) = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Makes `name` inside `parent` and holds it from its creation (one call:
  // there is no instant in which it exists unheld). `sddl` is the security
  // it gets, null for what the parent passes on. False when the name exists
  // in any form (ERROR_ALREADY_EXISTS) or the system refused.
  bool Create(const HeldFolder& parent, const std::wstring& name, const wchar_t* sddl);
  // The same below a folder given by path (held for the call only).
  bool Create(const std::wstring& parent, const std::wstring& name, const wchar_t* sddl);
  // Holds the existing folder `name` inside `parent`; refuses a reparse
  // point or anything that is not a folder of that name (kNotWhatWasAsked).
  bool Open(const HeldFolder& parent, const std::wstring& name);
  // Holds the existing folder `path` as it resolves now (links on the way
  // to it are followed, a link at `path` itself is refused as above). The
  // root of a drive is accepted as it is.
  bool Open(const std::wstring& path);
  // Opens the folder `path` as it resolves now, links followed, sharing
  // everything: for looking inside it during one call, not for holding it.
  bool OpenToLookInside(const std::wstring& path);

  bool IsHeld() const { return static_cast<bool>(handle_); }
  HANDLE Handle() const { return handle_.get(); }
  // The path the folder was held by ("C:\a\b"), no trailing backslash.
  const std::wstring& Path() const { return path_; }

  // Opens `name` inside the folder as described above. `access` and
  // `share` as for CreateFileW; the handle can also read attributes.
  OpenedFile OpenFile(const std::wstring& name, DWORD access, DWORD share, OpenMode mode) const;
  // Deletes the file `name` by handle when it is a plain file and, when
  // `only` is given, that very file (volume and file id). True when it is
  // gone (also when it never was); false, file untouched, otherwise.
  bool DeleteFile(const std::wstring& name, const FileIdentity* only = nullptr) const;

  // The names of the files (not folders) directly inside, read through
  // the hold; empty when it cannot be listed.
  std::vector<std::wstring> FileNames() const;

  // Deletes the folder and ends the hold. The hold itself cannot delete
  // (see the .cpp): it ends, and the folder is deleted through a handle
  // that names the same folder (file id), never another one put at its
  // path. False when it is not empty (ERROR_DIR_NOT_EMPTY), was swapped
  // (kNotWhatWasAsked) or the system refused; the hold is then taken again
  // when the path still names the folder (else IsHeld() is false).
  bool Remove();
  // Ends the hold; the folder stays.
  void Release();

 private:
  bool Adopt(unique_hfile handle, const std::wstring& path);

  unique_hfile handle_;
  std::wstring path_;
};

// Marks an open file (or empty folder) for deletion; it goes when its last
// handle closes. The handle needs DELETE access. False with GetLastError().
bool DeleteByHandle(HANDLE file);

// Opens the file `path` as HeldFolder::OpenFile does, its folder held for
// the call (links on the way to that folder are followed as they resolve
// now; the name itself is checked).
OpenedFile OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, OpenMode mode);

// Deletes the file `path` by handle when it is a plain file (opened as
// OpenPlainFile does): a link, a folder or a device at that name stays, and
// so does what a link leads to. True when nothing of that name is left to
// delete (also when there never was); false, GetLastError() set, otherwise.
bool DeletePlainFile(const std::wstring& path);

}  // namespace Utils
