#include "install/install_folders.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "utils/file_system.h"
#include "utils/held_folder.h"
#include "utils/log.h"
#include "utils/mutex.h"

namespace InstallFolders {

namespace {

struct MadeFolder {
  Utils::HeldFolder folder;
  // Files this process wrote there: name and identity.
  std::vector<std::pair<std::wstring, Utils::FileIdentity>> ownFiles;
};

Utils::Mutex foldersMutex;
std::vector<std::unique_ptr<MadeFolder>>& Folders() {
  static std::vector<std::unique_ptr<MadeFolder>> folders;
  return folders;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// True when `folder` is `dir` or a folder above it.
bool IsOnTheWayTo(const std::wstring& folder, std::wstring dir) {
  while (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
  if (dir.size() < folder.size()) return false;
  if (!SameText(folder, dir.substr(0, folder.size()))) return false;
  return dir.size() == folder.size() || IsSeparator(dir[folder.size()]);
}

// "C:\" of "C:\a\b", "\\server\share\" of a share path; empty otherwise.
size_t RootLength(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) return 3;
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t at = path.find_first_of(L"\\/", 2);
    if (at != std::wstring::npos) at = path.find_first_of(L"\\/", at + 1);
    return at == std::wstring::npos ? 0 : at + 1;
  }
  return 0;
}

// Under the lock. Keeps what could not be removed, still held.
void RemoveLocked(std::vector<std::unique_ptr<MadeFolder>>& folders) {
  std::vector<std::unique_ptr<MadeFolder>> kept;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    MadeFolder& made = **it;
    const std::wstring path = made.folder.Path();
    for (const auto& file : made.ownFiles) {
      if (!made.folder.DeleteFile(file.first, &file.second)) {
        LOG_LINE(L"%s in %s is not the file written here: left alone, code=%lu\r\n",
                 file.first.c_str(), path.c_str(), ::GetLastError());
      }
    }
    made.ownFiles.clear();
    if (made.folder.Remove()) {
      LOG_LINE(L"removed the unused folder %s\r\n", path.c_str());
    } else {
      LOG_LINE(L"folder %s stays, code=%lu\r\n", path.c_str(), ::GetLastError());
      if (made.folder.IsHeld()) kept.insert(kept.begin(), std::move(*it));
    }
  }
  folders = std::move(kept);
}

}  // namespace

bool Make(const std::wstring& path) {
  std::wstring clean = path;
  while (clean.size() > 3 && IsSeparator(clean.back())) clean.pop_back();
  const size_t rootLength = RootLength(clean);
  if (rootLength == 0) return false;
  // Walked by handles from the root: each folder made is made inside the
  // one held before it, and held from its creation.
  Utils::HeldFolder passed;
  if (!passed.OpenToLookInside(clean.substr(0, rootLength))) return false;
  const Utils::HeldFolder* parent = &passed;
  std::vector<std::unique_ptr<MadeFolder>> made;
  bool ok = true;
  for (size_t begin = rootLength; ok && begin < clean.size();) {
    size_t end = clean.find_first_of(L"\\/", begin);
    if (end == std::wstring::npos) end = clean.size();
    const std::wstring name = clean.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty()) continue;
    auto fresh = std::make_unique<MadeFolder>();
    if (fresh->folder.Create(*parent, name, nullptr)) {
      made.push_back(std::move(fresh));
      parent = &made.back()->folder;
      continue;
    }
    // There already: the user's own folder, taken as it resolves.
    Utils::HeldFolder existing;
    const std::wstring& above = parent->Path();
    ok = ::GetLastError() == ERROR_ALREADY_EXISTS &&
         existing.OpenToLookInside(IsSeparator(above.back()) ? above + name : above + L"\\" + name);
    if (ok && !made.empty()) {
      LOG_LINE(L"%s appeared inside a folder made here\r\n", name.c_str());
    }
    passed = std::move(existing);
    parent = &passed;
  }
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  for (auto& folder : made) {
    LOG_LINE(L"made the folder %s\r\n", folder->folder.Path().c_str());
    Folders().push_back(std::move(folder));
  }
  return ok;
}

void NoteOwnFile(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return;
  const std::wstring folder = path.substr(0, cut);
  const std::wstring name = path.substr(cut + 1);
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  for (auto& made : Folders()) {
    if (!SameText(made->folder.Path(), folder)) continue;
    const Utils::OpenedFile file =
        made->folder.OpenFile(name, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              Utils::OpenMode::kExisting);
    Utils::FileIdentity identity;
    if (file && Utils::IdentityOf(file.handle.get(), identity)) {
      made->ownFiles.emplace_back(name, identity);
    }
    return;
  }
}

void RemoveUnused() {
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  RemoveLocked(Folders());
}

void Keep(const std::wstring& installDir) {
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  auto& folders = Folders();
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [&](const std::unique_ptr<MadeFolder>& f) {
                                 return IsOnTheWayTo(f->folder.Path(), installDir);
                               }),
                folders.end());
  RemoveLocked(folders);
}

std::vector<std::wstring> Remembered() {
  std::lock_guard<Utils::Mutex> lock(foldersMutex);
  std::vector<std::wstring> paths;
  for (const auto& made : Folders()) paths.push_back(made->folder.Path());
  return paths;
}

}  // namespace InstallFolders
