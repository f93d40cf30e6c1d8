#include "install/product_ini_backup.h"

#include <windows.h>

#include "install/install_folders.h"
#include "utils/held_folder.h"
#include "utils/log.h"

namespace {

constexpr DWORD kLargest = 1024 * 1024;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool ReadSmallFile(HANDLE file, std::string& bytes) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart > kLargest) return false;
  bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  return bytes.empty() ||
         (::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) &&
          got == bytes.size());
}

}  // namespace

void ProductIniBackup::Save(const std::wstring& path) {
  state_ = State::kNone;
  path_ = path;
  bytes_.clear();
  if (path.empty()) return;
  const Utils::OpenedFile file =
      Utils::OpenPlainFile(path, GENERIC_READ, kShareAll, Utils::OpenMode::kExisting);
  if (file) {
    if (ReadSmallFile(file.handle.get(), bytes_)) state_ = State::kSaved;
  } else if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
    state_ = State::kAbsent;
  }
  if (state_ == State::kNone) LOG_LINE(L"%s cannot be kept as it is\r\n", path.c_str());
}

void ProductIniBackup::NoteWritten() {
  if (state_ != State::kAbsent) return;
  const Utils::OpenedFile file =
      Utils::OpenPlainFile(path_, FILE_READ_ATTRIBUTES, kShareAll, Utils::OpenMode::kExisting);
  if (file && Utils::IdentityOf(file.handle.get(), created_)) {
    state_ = State::kCreated;
    InstallFolders::NoteOwnFile(path_);
  }
}

void ProductIniBackup::Restore() {
  const State state = state_;
  state_ = State::kNone;
  if (state == State::kSaved) {
    const Utils::OpenedFile file =
        Utils::OpenPlainFile(path_, GENERIC_WRITE, 0, Utils::OpenMode::kExisting);
    DWORD written = 0;
    const bool ok = file && ::SetEndOfFile(file.handle.get()) &&
                    (bytes_.empty() ||
                     (::WriteFile(file.handle.get(), bytes_.data(),
                                  static_cast<DWORD>(bytes_.size()), &written, nullptr) &&
                      written == bytes_.size()));
    if (ok) {
      LOG_LINE(L"%s given back as it was\r\n", path_.c_str());
    } else {
      LOG_LINE(L"%s not given back, code=%lu\r\n", path_.c_str(), ::GetLastError());
    }
  } else if (state == State::kCreated) {
    const Utils::OpenedFile file =
        Utils::OpenPlainFile(path_, DELETE, kShareAll, Utils::OpenMode::kExisting);
    Utils::FileIdentity found;
    // Gone already when the folder it lay in was removed.
    if (file && Utils::IdentityOf(file.handle.get(), found) && found == created_) {
      Utils::DeleteByHandle(file.handle.get());
      LOG_LINE(L"%s written for nothing, deleted\r\n", path_.c_str());
    }
  }
}
