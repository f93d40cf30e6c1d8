// BlockWriter: the bytes of a file being received, written and handed on on
// a thread of its own, so the receiving thread only copies them and goes
// back to its socket.
//
// Append() copies into one of a few fixed blocks (kBlocks x kBlockBytes: the
// memory stays the same whatever the file's size) and hands each full block
// to the writer thread, waiting only when all blocks are in line. That thread
// writes each block at its offset, in order, and then calls `written` with
// exactly the bytes the file took (a short write gives the part written),
// so a digest fed from it is over what is on disk and nothing else. The
// first failed write is kept: nothing after it is written or handed on,
// Append() takes nothing more and Flush() fails, both with its errno
// (ENOSPC for a full disk, else EIO). Without a thread (it could not be
// made) the same work runs on the caller's thread.
//
// One thread calls the object; `written` runs on the writer thread, and all
// it did is visible to the caller once Flush() returned.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "utils/mutex.h"
#include "utils/thread.h"

namespace Download {

class BlockWriter {
 public:
  using Written = std::function<void(const char* data, size_t length)>;
  static constexpr size_t kBlockBytes = 256 * 1024;
  static constexpr int kBlocks = 4;

  BlockWriter() = default;
  ~BlockWriter() { Stop(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Writes to `file` (which must outlive Stop) from `offset` on. False,
  // errno ENOMEM, when the blocks could not be allocated.
  bool Start(HANDLE file, int64_t offset, Written written);
  bool IsStarted() const { return file_ != nullptr; }
  // Takes `length` bytes; the count taken, short (errno set) once a write
  // failed.
  size_t Append(const void* data, size_t length);
  // Returns once every byte taken is written and handed on; false (errno
  // set) when a write failed, now or earlier.
  bool Flush();
  // After a successful Flush(): the next bytes go to `offset`.
  void MoveTo(int64_t offset);
  // Flushes and ends the thread; Start() may follow.
  void Stop();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t used = 0;
    int64_t offset = 0;
  };

  void Run();
  // Hands `block` on: to the thread, or written here without one.
  void Dispatch(int block);
  int TakeFreeBlock();
  void WriteOut(Block& block);
  bool Failed();

  HANDLE file_ = nullptr;
  Written written_;
  Block blocks_[kBlocks];
  int filling_ = -1;  // the caller's block, -1: none
  int64_t next_ = 0;  // offset of the next byte taken
  std::unique_ptr<Utils::Thread> thread_;

  Utils::Mutex lock_;
  Utils::ConditionVariable changed_;
  // Under lock_:
  int queue_[kBlocks] = {};  // blocks to write, oldest first
  int queued_ = 0;
  int queueStart_ = 0;
  bool writing_ = false;  // the thread holds a block out of the queue
  bool free_[kBlocks] = {};
  bool stopping_ = false;
  int error_ = 0;  // errno of the first failed write
};

}  // namespace Download
