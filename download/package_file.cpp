#include "download/package_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "utils/file_system.h"
#include "utils/held_folder.h"
#include "utils/log.h"

namespace Download {

namespace {

constexpr size_t kBlock = 1024 * 1024;

void (*g_handOverGap)(const std::wstring& path) = nullptr;

}  // namespace

void PackageFile::SetHandOverGapForTesting(void (*hook)(const std::wstring& path)) {
  g_handOverGap = hook;
}

Utils::unique_hfile PackageFile::HandOver() {
  Utils::unique_hfile none;
  if (!handle_ || !Flush()) {
    Close();
    ::SetLastError(ERROR_WRITE_FAULT);
    return none;
  }
  Utils::FileIdentity held;
  const bool known = Utils::IdentityOf(handle_.get(), held);
  const std::string digest = DigestText();
  const int64_t size = size_;
  Close();
  if (g_handOverGap != nullptr) g_handOverGap(path_);
  // Shared for reading only: the open fails while anybody else can write,
  // and from here on nobody can.
  Utils::unique_hfile reader = std::move(
      Utils::OpenPlainFile(path_, GENERIC_READ, FILE_SHARE_READ, Utils::OpenMode::kExisting).handle);
  if (!reader) {
    const DWORD error = ::GetLastError();
    LOG_LINE(L"package not held again:%lu\r\n", error);
    ::SetLastError(error);
    return none;
  }
  Utils::FileIdentity now;
  bool same = known && Utils::IdentityOf(reader.get(), now) && now == held;
  // Somebody may have written it in the instant it was not held: what is
  // held now must be what was written.
  if (same && seal_.IsKeyed()) {
    // The check reads at offsets of its own: the runner reads from the start.
    LARGE_INTEGER start = {};
    same = seal_.Size() == size && seal_.Matches(reader.get()) &&
           ::SetFilePointerEx(reader.get(), start, nullptr, FILE_BEGIN);
  } else if (same && !digest.empty()) {
    same = HoldsDigest(reader.get(), size, digest);
  }
  if (!same) {
    LOG_LINE(L"package changed while it was handed over\r\n");
    reader.reset();
    // Never run: not the verified bytes. Deleted only as a plain file: the
    // name may lead somewhere else by now.
    Utils::DeletePlainFile(path_);
    ::SetLastError(ERROR_FILE_INVALID);
    return none;
  }
  return reader;
}

bool PackageFile::HoldsDigest(HANDLE reader, int64_t size, const std::string& digest) const {
  LARGE_INTEGER length = {};
  bool same = ::GetFileSizeEx(reader, &length) && length.QuadPart == size;
  ContentDigest check(digest_.Kind());
  std::unique_ptr<char[]> data(new (std::nothrow) char[kBlock]);
  same = same && data != nullptr;
  for (int64_t left = size; same && left > 0;) {
    const DWORD want = static_cast<DWORD>(left < static_cast<int64_t>(kBlock) ? left : kBlock);
    DWORD got = 0;
    same = ::ReadFile(reader, data.get(), want, &got, nullptr) && got > 0;
    if (same) check.Update(data.get(), got);
    left -= got;
  }
  same = same && check.Text() == digest;
  LARGE_INTEGER start = {};
  return same && ::SetFilePointerEx(reader, start, nullptr, FILE_BEGIN);
}

bool PackageFile::Open(const std::wstring& path, DigestKind digest, int64_t keepUpTo) {
  Close();
  // Shared for reading only: nobody else writes, renames or deletes it
  // while it is held. Never through a link: what is emptied and written
  // must be a plain file of that very name.
  handle_ = std::move(Utils::OpenPlainFile(path, GENERIC_READ | GENERIC_WRITE | DELETE,
                                           FILE_SHARE_READ, Utils::OpenMode::kAlways)
                          .handle);
  if (!handle_) {
    LOG_LINE(L"%s not opened as a plain file:%lu\r\n", path.c_str(), ::GetLastError());
    return false;
  }
  path_ = path;
  LARGE_INTEGER size = {};
  // A device (a test's /dev/full) reports no size: it holds nothing.
  size_ = ::GetFileSizeEx(handle_.get(), &size) ? size.QuadPart : 0;
  digest_.Restart(digest);
  seal_.Restart();
  bool ok = true;
  if (size_ > keepUpTo) {
    if (size_ > 0) LOG_LINE(L"file of %I64d bytes emptied\r\n", size_);
    // Emptied, not read: it may be gigabytes of something else.
    LARGE_INTEGER start = {};
    ok = ::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(handle_.get());
    size_ = 0;
  }
  if (ok && size_ > 0) {
    // What an earlier attempt left is hashed once, through the hold.
    ok = ReadBlocks(
        [](void* self, const char* data, size_t length) {
          static_cast<PackageFile*>(self)->Took(data, length);
          return true;
        },
        this);
  }
  if (ok) ok = StartWriter();
  if (!ok) {
    const DWORD error = ::GetLastError();
    Close();
    ::SetLastError(error != 0 ? error : ERROR_READ_FAULT);
  }
  return ok;
}

bool PackageFile::StartWriter() {
  if (writer_.Start(handle_.get(), size_,
                    [this](const char* data, size_t length) { Took(data, length); })) {
    return true;
  }
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

void PackageFile::Took(const char* data, size_t length) {
  digest_.Update(data, length);
  seal_.Update(data, length);
}

size_t PackageFile::Append(const void* data, size_t length) {
  if (!writer_.IsStarted() && (!handle_ || !StartWriter())) {
    errno = ENOMEM;
    return 0;
  }
  const size_t taken = writer_.Append(data, length);
  size_ += static_cast<int64_t>(taken);
  return taken;
}

bool PackageFile::Flush() {
  // After EndWriting() what was taken is written already.
  if (!writer_.IsStarted()) {
    errno = EBADF;
    return IsOpen();
  }
  return writer_.Flush();
}

bool PackageFile::Truncate() {
  if (!Flush()) return false;
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(handle_.get())) {
    errno = EIO;
    return false;
  }
  writer_.MoveTo(0);
  size_ = 0;
  digest_.Restart();
  seal_.Restart();
  return true;
}

bool PackageFile::ReadBlocks(bool (*block)(void*, const char*, size_t), void* context) {
  if (!handle_) return false;
  if (writer_.IsStarted() && !Flush()) return false;
  std::unique_ptr<char[]> data(new (std::nothrow) char[kBlock]);
  if (!data) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN)) return false;
  // Only what the file held: a device would give bytes for ever.
  int64_t left = size_;
  while (left > 0) {
    const DWORD want = static_cast<DWORD>(left < static_cast<int64_t>(kBlock) ? left : kBlock);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), data.get(), want, &got, nullptr)) return false;
    if (got == 0) {
      ::SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    if (!block(context, data.get(), got)) return false;
    left -= got;
  }
  return true;
}

bool PackageFile::RenameTo(const std::wstring& path) {
  if (!handle_) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (writer_.IsStarted() && !Flush()) {
    ::SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  // By the handle: the file moves while held, so no other process can put
  // another file in its place between the move and the verdict.
  const size_t nameBytes = (path.size() + 1) * sizeof(wchar_t);
  std::vector<char> storage(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, path.c_str(), nameBytes);
  if (!::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info,
                                    static_cast<DWORD>(storage.size()))) {
    return false;
  }
  path_ = path;
  return true;
}

std::string PackageFile::DigestText() const {
  if (!handle_ || (writer_.IsStarted() && !writer_.Flush())) return std::string();
  return digest_.Text();
}

void PackageFile::Close() {
  // The owner has flushed and checked what it needs; here what is taken
  // only goes to the file before the hold ends.
  writer_.Stop();
  handle_.reset();
}

void PackageFile::Delete() {
  // By handle: the name may lead somewhere else by now. A file closed
  // already is opened again as Open() does, never through a link.
  Utils::unique_hfile closed;
  if (!handle_ && !path_.empty()) {
    closed = std::move(Utils::OpenPlainFile(path_, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                FILE_SHARE_DELETE,
                                            Utils::OpenMode::kExisting)
                           .handle);
    if (!closed && ::GetLastError() == ERROR_FILE_NOT_FOUND) return;
  }
  const HANDLE file = handle_ ? handle_.get() : closed.get();
  if (file == nullptr || file == INVALID_HANDLE_VALUE || !Utils::DeleteByHandle(file)) {
    if (!path_.empty()) LOG_LINE(L"delete %s failed:%lu\r\n", path_.c_str(), ::GetLastError());
  }
  Close();
}

}  // namespace Download
