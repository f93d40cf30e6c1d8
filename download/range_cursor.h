// RangeCursor: where one connection's range stands (the next byte to store
// and the range's last byte), shared with the other connections, so that one
// that has ended its own range can take over the second half of what is
// left of this one.
//
// The connection stores through Store(), which keeps to the range's end as
// it is at that moment; SplitRest() moves the end down under the same lock,
// so no byte past the new end is ever stored. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "utils/mutex.h"

namespace Download {

class RangeCursor {
 public:
  void Reset(int64_t next, int64_t last) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    next_ = next;
    last_ = last;
  }
  // Before an attempt: it stores from `next` on.
  void MoveTo(int64_t next) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    next_ = next;
  }
  int64_t Next() const {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return next_;
  }
  int64_t Last() const {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return last_;
  }

  // Stores what of `length` bytes at Next() still lies in the range:
  // `store(count)` (called also with 0) stores that many and returns how
  // many it took, which the cursor moves by. The count taken.
  template <typename Store>
  size_t Take(size_t length, Store&& store) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    const int64_t left = last_ - next_ + 1;
    size_t count = 0;
    if (left > 0) count = static_cast<int64_t>(length) < left ? length : static_cast<size_t>(left);
    const size_t taken = store(count);
    next_ += static_cast<int64_t>(taken);
    return taken;
  }

  // Cuts what is left in two when each half holds at least `least` bytes:
  // the range now ends right before the returned offset, and the rest, up
  // to the old end (*last), is the caller's. -1 when too little is left.
  int64_t SplitRest(int64_t least, int64_t* last) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    const int64_t left = last_ - next_ + 1;
    if (left < 2 * least) return -1;
    const int64_t split = next_ + left / 2;
    *last = last_;
    last_ = split - 1;
    return split;
  }

 private:
  mutable Utils::Mutex lock_;
  int64_t next_ = 0;
  int64_t last_ = -1;
};

}  // namespace Download
