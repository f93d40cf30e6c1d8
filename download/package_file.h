// PackageFile: a file a package (or a part of one) is written into, held
// open from the first byte to the verdict, with the digest of its contents
// (download/content_digest.h) kept beside it, so the verdict needs no second
// pass over the package.
//
// Held: opened with read, write and delete access and shared for reading
// only, so while it is open no other process (or other handle of this one)
// can write, truncate, rename or delete it. The installer runs the package
// elevated, and the package may lie in a folder other users can write to:
// what was hashed is what is on disk only as long as nobody else can write.
//
// Digest: when opened, what the file already holds is read and hashed once;
// every byte appended through Append() is hashed as it goes; Truncate()
// starts the digest again. A file opened with DigestKind::kNone keeps none.
// After a failed write the digest may no longer match the file: the owner
// closes it, and a later Open() reads it afresh.
//
// Writes are handed to a writer thread (download/block_writer.h), which
// also feeds the digest with exactly what the file took; Flush() waits for
// it and checks it. RenameTo() moves the held file, still held. Close()
// (also the destructor) ends the hold. HandOver() turns the hold into a
// read-only one for whoever runs the package. One thread uses an object at
// a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "download/block_writer.h"
#include "download/chunk_seal.h"
#include "download/content_digest.h"
#include "utils/mutex.h"
#include "utils/unique_handle.h"

namespace Download {

class PackageFile {
 public:
  PackageFile() = default;
  ~PackageFile() { Close(); }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Opens `path`, creating it when missing. What it holds is kept (and
  // hashed, unless `digest` is kNone) when it is at most `keepUpTo` bytes, else
  // the file is emptied: more than that is not what the caller writes. False
  // when it cannot be opened (another handle that writes it counts), held,
  // emptied or read; GetLastError() then tells why.
  bool Open(const std::wstring& path, DigestKind digest, int64_t keepUpTo);
  bool IsOpen() const { return static_cast<bool>(handle_); }
  const std::wstring& Path() const { return path_; }

  // Bytes the file holds, including what the writer has not written yet.
  int64_t Size() const { return size_; }
  // Appends through the writer, which hashes what the file took; the count
  // taken (short once a write failed, errno then set).
  size_t Append(const void* data, size_t length);
  // Waits until everything taken is written; false (errno set) when a write
  // failed now or earlier.
  bool Flush();
  // Empties the file and starts the digest again; false (errno set) when it
  // could not.
  bool Truncate();
  // Calls `block` with the file's contents from its start, in blocks of up
  // to 1 MiB; false when a read failed or `block` returned false.
  template <typename Block>
  bool ReadAll(Block&& block);
  // Moves the held file to `path`, replacing a file there; false with
  // GetLastError() set. The file stays held under its new name.
  bool RenameTo(const std::wstring& path);

  // The digest text of the contents so far (it waits for the writer); ""
  // without a digest or after a failed write.
  std::string DigestText() const;
  DigestKind Kind() const { return digest_.Kind(); }
  // The handle, for a reader that must go through the hold (WinVerifyTrust).
  HANDLE Handle() const { return handle_.get(); }

  // Ends the write hold and returns the file held for reading, shared for
  // reading only, so it still cannot be written, renamed or deleted: what
  // the package runner needs (a writer's handle would keep the system from
  // starting it). A handle cannot drop its write access and two holds that
  // deny each other cannot overlap, so for an instant nothing holds the
  // file: the new hold must name the same file (volume serial and file id)
  // and hold exactly the bytes written: the chunk seal kept while writing
  // shows it at memory speed (download/chunk_seal.h); only where the system
  // gave no key for the seal is the digest read once more through the new
  // hold. Null, with GetLastError() set, when the file could not be held
  // again (ERROR_SHARING_VIOLATION: another writer got in), is another file
  // or holds other bytes (ERROR_FILE_INVALID); the file is then deleted when
  // it can be. The object is closed either way.
  Utils::unique_hfile HandOver();
  // Called by HandOver() with the path in the instant between the holds.
  // Process-wide; null restores nothing-in-between.
  static void SetHandOverGapForTesting(void (*hook)(const std::wstring& path));

  // After a successful Flush(): ends the writer (its thread and blocks) and
  // keeps the hold, for a file that waits; the next Append() starts it
  // again.
  void EndWriting() { writer_.Stop(); }
  // Writes what is buffered and ends the hold; the file stays.
  void Close();
  // Ends the hold and deletes the file.
  void Delete();

 private:
  bool ReadBlocks(bool (*block)(void*, const char*, size_t), void* context);
  bool StartWriter();
  // What the file took, in order: into the digest and the seal.
  void Took(const char* data, size_t length);
  // True when `reader` holds `size` bytes whose digest is `digest`.
  bool HoldsDigest(HANDLE reader, int64_t size, const std::string& digest) const;

  Utils::unique_hfile handle_;
  // Mutable: reading the digest waits for what is being written.
  mutable BlockWriter writer_;
  std::wstring path_;
  int64_t size_ = 0;
  ContentDigest digest_;
  ChunkSeal seal_;  // of the same bytes as the digest
};

// The verified package between the downloader that verified it and the
// receiver of its 1003, which takes it from inside that event. Any thread.
class HeldPackage {
 public:
  void Put(Utils::unique_hfile file) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    file_ = std::move(file);
  }
  Utils::unique_hfile Take() {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return std::move(file_);
  }
  void Release() { Take(); }

 private:
  Utils::Mutex lock_;
  Utils::unique_hfile file_;
};

template <typename Block>
bool PackageFile::ReadAll(Block&& block) {
  return ReadBlocks(
      [](void* context, const char* data, size_t length) {
        return (*static_cast<Block*>(context))(data, length);
      },
      &block);
}

}  // namespace Download
