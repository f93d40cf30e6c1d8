#include "install/working_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "install/own_files.h"
#include "utils/log.h"
#include "utils/private_folder.h"
#include "utils/unique_handle.h"

namespace {

std::wstring ProgramDataFolder() {
  wchar_t* path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
    return std::wstring();
  }
  const Utils::unique_cotaskmem<wchar_t> owner(path);
  return path;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring WorkingFolderParent() { return ProgramDataFolder(); }

bool WorkingFolder::IsHeldIn(const std::wstring& parent) const {
  return folder_.IsHeld() && SameText(parent, parent_);
}

bool WorkingFolder::Prepare(const std::wstring& place) {
  if (IsHeldIn(place)) return true;
  Clear();
  if (place.empty()) {
    LOG_LINE(L"no place for the working folder\r\n");
    return false;
  }
  switch (Utils::MakePrivateFolder(place, OwnFiles::kWorkingFolder, folder_)) {
    case Utils::PrivateFolderOutcome::kMade:
      LOG_LINE(L"working folder made: %s\r\n", folder_.Path().c_str());
      break;
    case Utils::PrivateFolderOutcome::kReused:
      LOG_LINE(L"working folder reused: %s\r\n", folder_.Path().c_str());
      break;
    case Utils::PrivateFolderOutcome::kMadeBeside:
      LOG_LINE(L"what lies at %s\\%s is not ours and stays; working folder made: %s\r\n",
               place.c_str(), OwnFiles::kWorkingFolder, folder_.Path().c_str());
      break;
    case Utils::PrivateFolderOutcome::kFailed:
    default:
      LOG_LINE(L"no working folder in %s, code=%lu\r\n", place.c_str(), ::GetLastError());
      return false;
  }
  parent_ = place;
  return true;
}

std::wstring WorkingFolder::PackagePath() const {
  if (!folder_.IsHeld()) return std::wstring();
  return OwnFiles::PackagePathIn(folder_.Path());
}

void WorkingFolder::Clear() {
  if (!folder_.IsHeld()) return;
  // Everything inside is this installer's: nobody else can write here.
  for (const std::wstring& name : folder_.FileNames()) {
    if (!folder_.DeleteFile(name)) {
      LOG_LINE(L"%s stays in the working folder, code=%lu\r\n", name.c_str(), ::GetLastError());
    }
  }
  const std::wstring path = folder_.Path();
  if (!folder_.Remove()) {
    LOG_LINE(L"working folder %s stays, code=%lu\r\n", path.c_str(), ::GetLastError());
  }
  folder_.Release();
  parent_.clear();
}
