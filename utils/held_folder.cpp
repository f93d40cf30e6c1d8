#include "utils/held_folder.h"

#include <windows.h>
#include <winternl.h>
#include <sddl.h>

#include <utility>

namespace Utils {

namespace {

// ntstatus.h clashes with windows.h's own definitions; these are all we need.
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);   // OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);  // OBJECT_NAME_COLLISION
constexpr NTSTATUS kIsADirectory = static_cast<NTSTATUS>(0xC00000BA);   // FILE_IS_A_DIRECTORY
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);  // NOT_A_DIRECTORY

// Reading only: a hold that could write or delete would keep others from
// opening the folder unless they share that (listing it, for one). Names
// are made inside through the handle all the same.
constexpr DWORD kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Without delete sharing: the folder cannot be renamed or removed under us.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A folder looked through for one call only: it must not block anybody.
constexpr DWORD kPassAccess = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// One name inside a folder: no path, no stream, nothing that climbs.
bool IsSingleName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    if (IsSeparator(c) || c == L':' || c == 0) return false;
  }
  return true;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The path the system resolves the handle to, in its plain drive form.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, &path[0],
                                                     static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
      if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
      return path;
    }
    path.assign(length + 1, L'\0');
  }
  return std::wstring();
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder + name;
  return folder + L"\\" + name;
}

// The open object is what its folder and name say: a folder or a plain disk
// file as wanted, no reparse point, one link for a file, and the system
// resolves it to the folder's own final path and that name.
bool IsWhatWasAsked(HANDLE opened, HANDLE folder, const std::wstring& name, bool directory) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(opened, &info) || ::GetFileType(opened) != FILE_TYPE_DISK) {
    return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != directory) return false;
  if (!directory && info.nNumberOfLinks != 1) return false;
  const std::wstring base = FinalPathOf(folder);
  const std::wstring final = FinalPathOf(opened);
  return !base.empty() && !final.empty() && SameText(final, Join(base, name));
}

DWORD ErrorOf(NTSTATUS status) {
  if (status == kIsADirectory || status == kNotADirectory) return kNotWhatWasAsked;
  return ::RtlNtStatusToDosError(status);
}

// NtCreateFile relative to `root`, which is what ties the name to the held
// folder rather than to a path.
NTSTATUS OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security,
                      unique_hfile& out) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, security);
  IO_STATUS_BLOCK status = {};
  HANDLE handle = nullptr;
  const NTSTATUS result =
      ::NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status,
                     nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  out.reset(NT_SUCCESS(result) ? handle : INVALID_HANDLE_VALUE);
  return result;
}

// A checked open of `name` in `root`: fails (kNotWhatWasAsked) and closes
// what it opened when that is not what was asked.
NTSTATUS OpenChecked(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                     ULONG disposition, bool directory, PSECURITY_DESCRIPTOR security,
                     unique_hfile& out) {
  if (!IsSingleName(name)) {
    out.reset();
    return static_cast<NTSTATUS>(0xC0000033);  // OBJECT_NAME_INVALID
  }
  const ULONG options = directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
  const NTSTATUS status =
      OpenRelative(root, name, access, share, disposition, options, security, out);
  return status;
}

unique_hfile OpenByPath(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
  return unique_hfile(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

bool IsDriveRoot(const std::wstring& path) {
  return (path.size() == 2 || path.size() == 3) && path[1] == L':' &&
         (path.size() == 2 || IsSeparator(path[2]));
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && IsSeparator(path.back()) && !IsDriveRoot(path)) path.pop_back();
  return path;
}

}  // namespace

bool DeleteByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  ::SetLastError(0);
  if (::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                   sizeof(disposition))) {
    return true;
  }
  // Wine says nothing for a folder that is not empty.
  if (::GetLastError() == 0) ::SetLastError(ERROR_DIR_NOT_EMPTY);
  return false;
}

bool HeldFolder::Adopt(unique_hfile handle, const std::wstring& path) {
  handle_ = std::move(handle);
  path_ = path;
  return true;
}

bool HeldFolder::Create(const HeldFolder& parent, const std::wstring& name, const wchar_t* sddl) {
  Release();
  if (!parent.IsHeld()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl != nullptr && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                             sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  const unique_hlocal<void> descriptorOwner(descriptor);
  unique_hfile made;
  const NTSTATUS status = OpenChecked(parent.Handle(), name, kFolderAccess, kFolderShare,
                                      FILE_CREATE, true, descriptor, made);
  if (!NT_SUCCESS(status)) {
    ::SetLastError(ErrorOf(status));
    return false;
  }
  return Adopt(std::move(made), Join(parent.Path(), name));
}

bool HeldFolder::Create(const std::wstring& parent, const std::wstring& name, const wchar_t* sddl) {
  HeldFolder above;
  return above.OpenToLookInside(parent) && Create(above, name, sddl);
}

bool HeldFolder::OpenToLookInside(const std::wstring& path) {
  Release();
  const std::wstring clean = WithoutTrailingSeparators(path);
  handle_ = OpenByPath(clean, kPassAccess, kShareAll, 0);
  if (!handle_) return false;
  path_ = clean;
  return true;
}

bool HeldFolder::Open(const HeldFolder& parent, const std::wstring& name) {
  Release();
  if (!parent.IsHeld()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  unique_hfile opened;
  const NTSTATUS status = OpenChecked(parent.Handle(), name, kFolderAccess, kFolderShare,
                                      FILE_OPEN, true, nullptr, opened);
  if (!NT_SUCCESS(status)) {
    ::SetLastError(ErrorOf(status));
    return false;
  }
  if (!IsWhatWasAsked(opened.get(), parent.Handle(), name, true)) {
    ::SetLastError(kNotWhatWasAsked);
    return false;
  }
  return Adopt(std::move(opened), Join(parent.Path(), name));
}

bool HeldFolder::Open(const std::wstring& path) {
  Release();
  const std::wstring clean = WithoutTrailingSeparators(path);
  const size_t cut = clean.find_last_of(L"\\/");
  if (IsDriveRoot(clean) || cut == std::wstring::npos || cut + 1 == clean.size()) {
    unique_hfile root = OpenByPath(clean, kFolderAccess, kFolderShare, FILE_FLAG_OPEN_REPARSE_POINT);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!root) return false;
    if (!::GetFileInformationByHandle(root.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::SetLastError(kNotWhatWasAsked);
      return false;
    }
    return Adopt(std::move(root), clean);
  }
  std::wstring parentPath = clean.substr(0, cut);
  if (parentPath.size() == 2 && parentPath[1] == L':') parentPath += L'\\';
  HeldFolder above;
  return above.OpenToLookInside(parentPath) && Open(above, clean.substr(cut + 1));
}

OpenedFile HeldFolder::OpenFile(const std::wstring& name, DWORD access, DWORD share,
                                OpenMode mode) const {
  OpenedFile result;
  if (!IsHeld()) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return result;
  }
  NTSTATUS status = 0;
  if (mode != OpenMode::kNew) {
    status = OpenChecked(handle_.get(), name, access, share, FILE_OPEN, false, nullptr,
                         result.handle);
  }
  // Created only where nothing is, not even a dangling link: creating
  // through a link would make its target.
  if (mode == OpenMode::kNew || (mode == OpenMode::kAlways && status == kNameNotFound)) {
    status = OpenChecked(handle_.get(), name, access, share, FILE_CREATE, false, nullptr,
                         result.handle);
    if (mode == OpenMode::kAlways && status == kNameCollision) {
      status = static_cast<NTSTATUS>(0xC0000033);
      result.handle.reset();
      ::SetLastError(kNotWhatWasAsked);
      return result;
    }
    result.created = NT_SUCCESS(status);
  }
  if (!NT_SUCCESS(status)) {
    ::SetLastError(ErrorOf(status));
    return result;
  }
  if (!IsWhatWasAsked(result.handle.get(), handle_.get(), name, false)) {
    result.handle.reset();
    result.created = false;
    ::SetLastError(kNotWhatWasAsked);
  }
  return result;
}

bool HeldFolder::DeleteFile(const std::wstring& name, const FileIdentity* only) const {
  OpenedFile file = OpenFile(name, DELETE, kShareAll, OpenMode::kExisting);
  if (!file) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  FileIdentity found;
  if (only != nullptr && (!IdentityOf(file.handle.get(), found) || !(found == *only))) {
    ::SetLastError(kNotWhatWasAsked);
    return false;
  }
  return DeleteByHandle(file.handle.get());
}

std::vector<std::wstring> HeldFolder::FileNames() const {
  std::vector<std::wstring> names;
  if (!IsHeld()) return names;
  alignas(8) char buffer[16 * 1024];
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
       kind = FileIdBothDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(handle_.get(), kind, buffer, sizeof(buffer))) break;
    for (const char* at = buffer;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        names.emplace_back(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return names;
}

bool HeldFolder::Remove() {
  if (!IsHeld()) return true;
  FileIdentity held;
  if (!IdentityOf(handle_.get(), held)) return false;
  // The hold has no delete access and denies it to everybody, this process
  // included: it ends, and what the path names then must be the folder held.
  handle_.reset();
  unique_hfile doomed = OpenByPath(path_, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
  FileIdentity found;
  bool removed = false;
  DWORD error = ERROR_SUCCESS;
  if (!doomed) {
    error = ::GetLastError();
  } else if (!IdentityOf(doomed.get(), found) || !(found == held)) {
    error = kNotWhatWasAsked;
  } else if (DeleteByHandle(doomed.get())) {
    removed = true;
  } else {
    error = ::GetLastError();
  }
  if (removed) {
    path_.clear();
    return true;
  }
  // Held again when it is still the same folder.
  doomed.reset();
  unique_hfile again = OpenByPath(path_, kFolderAccess, kFolderShare, FILE_FLAG_OPEN_REPARSE_POINT);
  if (again && IdentityOf(again.get(), found) && found == held) {
    handle_ = std::move(again);
  } else {
    path_.clear();
  }
  ::SetLastError(error);
  return false;
}

void HeldFolder::Release() {
  handle_.reset();
  path_.clear();
}

OpenedFile OpenPlainFile(const std::wstring& path, DWORD access, DWORD share, OpenMode mode) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return OpenedFile();
  }
  std::wstring folderPath = path.substr(0, cut);
  if (folderPath.size() == 2 && folderPath[1] == L':') folderPath += L'\\';
  HeldFolder folder;
  if (!folder.OpenToLookInside(folderPath)) return OpenedFile();
  return folder.OpenFile(path.substr(cut + 1), access, share, mode);
}

bool DeletePlainFile(const std::wstring& path) {
  const OpenedFile file = OpenPlainFile(path, DELETE, kShareAll, OpenMode::kExisting);
  if (!file) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return DeleteByHandle(file.handle.get());
}

}  // namespace Utils
