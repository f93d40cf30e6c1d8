/*
 * Gathers appended bytes into a fixed set of blocks and writes them at explicit file offsets on a
 * background thread, or on the caller's when no thread can be had. Append fills one block at a
 * time and Dispatch queues it; Run takes the blocks in order, passes them to WriteOut and marks
 * them free again. `lock_` guards the state shared by the two threads, and `changed_` wakes
 * whichever side waits. The first error sticks until the next Start: later blocks are dropped, and
 * Append and Flush report it through errno. Start comes before any Append, and Stop flushes and
 * joins.
 */
#include "download/block_writer.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "utils/log.h"

namespace Download {

// Stop first finishes any earlier run. When memory runs out, `file_` is still null, so a later
// Append fails with EBADF.
bool BlockWriter::Start(HANDLE file, int64_t offset, Written written) {
  Stop();
  for (Block& block : blocks_) {
    if (!block.data) block.data.reset(new (std::nothrow) char[kBlockBytes]);
    if (!block.data) {
      errno = ENOMEM;
      return false;
    }
  }
  for (bool& free : free_) free = true;
  file_ = file;
  written_ = std::move(written);
  next_ = offset;
  filling_ = -1;
  queued_ = queueStart_ = 0;
  writing_ = stopping_ = false;
  error_ = 0;
  thread_.reset(new (std::nothrow) Utils::Thread(this, L"file writer", [](void* self) {
    static_cast<BlockWriter*>(self)->Run();
    return 0u;
  }));
  if (thread_ && thread_->handle) {
    // A writer that died would leave the caller waiting: it fails instead.
    thread_->onFailure = [this] {
      std::lock_guard<Utils::Mutex> lock(lock_);
      // The error ends the wait in TakeFreeBlock; the empty queue and the cleared `writing_` end
      // the one in Flush.
      if (error_ == 0) error_ = EIO;
      queued_ = 0;
      writing_ = false;
      stopping_ = true;
      changed_.NotifyAll();
    };
    ::ResumeThread(thread_->handle.get());
  } else {
    LOG_LINE(L"no writer thread: the caller writes\r\n");
    thread_.reset();
  }
  return true;
}

void BlockWriter::Run() {
  for (;;) {
    int index = -1;
    {
      std::lock_guard<Utils::Mutex> lock(lock_);
      changed_.Wait(lock_, [this] { return queued_ > 0 || stopping_; });
      // A stop request ends the thread only once the queue is empty, so blocks already queued are
      // still handled.
      if (queued_ == 0) return;
      index = queue_[queueStart_];
      queueStart_ = (queueStart_ + 1) % kBlocks;
      --queued_;
      // Set under the same lock that shortens the queue; otherwise Flush could see an empty queue
      // while this block is still unwritten.
      writing_ = true;
    }
    // Runs without the lock, so the caller can fill and queue other blocks during a slow write.
    WriteOut(blocks_[index]);
    std::lock_guard<Utils::Mutex> lock(lock_);
    writing_ = false;
    free_[index] = true;
    changed_.NotifyAll();
  }
}

void BlockWriter::WriteOut(Block& block) {
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    if (error_ != 0) return;  // nothing after a failed write
  }
  size_t done = 0;
  DWORD error = 0;
  while (done < block.used) {
    OVERLAPPED at = {};
    const int64_t offset = block.offset + static_cast<int64_t>(done);
    // The offset travels in two halves: 4294971392 (4 GiB + 4096) becomes OffsetHigh 1 and Offset
    // 4096.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD wrote = 0;
    const BOOL ok = ::WriteFile(file_, block.data.get() + done,
                                static_cast<DWORD>(block.used - done), &wrote, &at);
    // Reports just the bytes the file took, in queue order, on the thread that writes; a part
    // written before an error is reported too.
    if (wrote > 0) written_(block.data.get() + done, wrote);
    done += wrote;
    // A write that succeeds with zero bytes is treated as a fault, or the loop would never end.
    if (!ok || wrote == 0) {
      error = ok ? ERROR_WRITE_FAULT : ::GetLastError();
      break;
    }
  }
  if (done == block.used) return;
  LOG_LINE(L"write at %I64d failed:%lu\r\n", block.offset + static_cast<int64_t>(done), error);
  std::lock_guard<Utils::Mutex> lock(lock_);
  error_ = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
}

void BlockWriter::Dispatch(int index) {
  if (!thread_) {
    WriteOut(blocks_[index]);
    free_[index] = true;
    return;
  }
  std::lock_guard<Utils::Mutex> lock(lock_);
  // The queue is a ring: with four slots, a start of 3 and two queued, the new index goes to slot
  // (3 + 2) % 4 = 1. It cannot overflow, as a block is queued at most once at a time.
  queue_[(queueStart_ + queued_) % kBlocks] = index;
  ++queued_;
  changed_.NotifyAll();
}

// Makes the caller wait while all blocks are in use, which bounds the memory when the disk is
// slower than the source. Returns -1 after an error even if a block is free.
int BlockWriter::TakeFreeBlock() {
  std::lock_guard<Utils::Mutex> lock(lock_);
  changed_.Wait(lock_, [this] {
    if (error_ != 0) return true;
    for (const bool free : free_) {
      if (free) return true;
    }
    return false;
  });
  if (error_ != 0) return -1;
  for (int i = 0; i < kBlocks; ++i) {
    if (free_[i]) {
      free_[i] = false;
      return i;
    }
  }
  return -1;
}

bool BlockWriter::Failed() {
  std::lock_guard<Utils::Mutex> lock(lock_);
  if (error_ == 0) return false;
  errno = error_;
  return true;
}

// Returns the bytes taken into blocks, which may not be on disk yet. A short count means failure
// with errno set, possibly from a block queued by an earlier call.
size_t BlockWriter::Append(const void* data, size_t length) {
  if (file_ == nullptr) {
    errno = EBADF;
    return 0;
  }
  const char* from = static_cast<const char*>(data);
  size_t taken = 0;
  while (taken < length) {
    if (Failed()) return taken;
    if (filling_ < 0) {
      filling_ = TakeFreeBlock();
      if (filling_ < 0) {
        // Called for its side effect: it copies the stored error into errno.
        Failed();
        return taken;
      }
      blocks_[filling_].used = 0;
      blocks_[filling_].offset = next_;
    }
    // Filled without the lock: a block neither free nor queued is touched by the caller alone.
    Block& block = blocks_[filling_];
    const size_t room = kBlockBytes - block.used;
    // With 100 bytes of room and 250 left, this takes 100 and the rest goes into the next blocks.
    const size_t piece = length - taken < room ? length - taken : room;
    std::memcpy(block.data.get() + block.used, from + taken, piece);
    block.used += piece;
    taken += piece;
    next_ += static_cast<int64_t>(piece);
    if (block.used == kBlockBytes) {
      const int full = filling_;
      filling_ = -1;
      Dispatch(full);
    }
  }
  return taken;
}

// Sends off the partly filled block and waits until nothing is queued or being written; only then
// does the result cover every byte appended so far.
bool BlockWriter::Flush() {
  if (file_ == nullptr) {
    errno = EBADF;
    return false;
  }
  if (filling_ >= 0) {
    const int partial = filling_;
    filling_ = -1;
    if (blocks_[partial].used > 0) {
      Dispatch(partial);
    } else {
      std::lock_guard<Utils::Mutex> lock(lock_);
      free_[partial] = true;
    }
  }
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    changed_.Wait(lock_, [this] { return queued_ == 0 && !writing_; });
  }
  return !Failed();
}

// Applies from the next block started. A block being filled keeps its own offset and goes on
// taking bytes, so call Flush before moving.
void BlockWriter::MoveTo(int64_t offset) {
  next_ = offset;
}

// Does nothing when not started. The flush result is dropped, so a caller who needs it calls Flush
// first. The file handle is not closed here.
void BlockWriter::Stop() {
  if (file_ == nullptr) return;
  Flush();
  if (thread_) {
    {
      std::lock_guard<Utils::Mutex> lock(lock_);
      stopping_ = true;
      changed_.NotifyAll();
    }
    thread_->Join();
    thread_.reset();
  }
  file_ = nullptr;
  written_ = nullptr;
  for (Block& block : blocks_) block.data.reset();
}

}  // namespace Download
