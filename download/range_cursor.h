// RangeCursor: where one connection's range stands (the next byte to store
// and the range's last byte), shared with the other connections, so that one
// that has ended its own range can take over the end of what is left of
// this one.
//
// The connection stores through Take(), which keeps to the range's end as
// it is at that moment; SplitRest() moves the end down under the same lock,
// so no byte past the new end is ever stored. The cursor also times its
// current request (from MoveTo() on): how long its first byte took, and the
// rate since, so a split can give each connection the share that lets both
// end together. Any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "utils/mutex.h"

namespace Download {

class RangeCursor {
 public:
  // How a connection fetches: its rate and the wait before a request's
  // first byte; zeros when not known.
  struct Pace {
    double bytesPerSecond = 0.0;
    double firstByteSeconds = 0.0;
  };

  void Reset(int64_t next, int64_t last) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    next_ = next;
    last_ = last;
    StartTiming();
  }
  // Before a request: it stores from `next` on.
  void MoveTo(int64_t next) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    next_ = next;
    StartTiming();
  }
  int64_t Next() const {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return next_;
  }
  int64_t Last() const {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return last_;
  }
  // The current (or last) request's pace.
  Pace PaceOf() const {
    std::lock_guard<Utils::Mutex> lock(lock_);
    return PaceLocked();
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
    if (taken > 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (taken_ == 0) firstMs_ = now;
      lastMs_ = now;
      taken_ += static_cast<int64_t>(taken);
    }
    return taken;
  }

  // Cuts off the end of what is left for a connection of pace `other`: so
  // that both end together, when each part holds at least `least` bytes
  // (without a pace on either side: the second half). The range now ends
  // right before the returned offset, and the rest, up to the old end
  // (*last), is the caller's. -1 when too little is left to be worth it.
  int64_t SplitRest(int64_t least, const Pace& other, int64_t* last) {
    std::lock_guard<Utils::Mutex> lock(lock_);
    const int64_t left = last_ - next_ + 1;
    if (left < 2 * least) return -1;
    int64_t keep = left / 2;
    const Pace own = PaceLocked();
    if (own.bytesPerSecond > 0.0 && other.bytesPerSecond > 0.0) {
      // This one goes on for T seconds; the other starts after its wait.
      const double seconds = (static_cast<double>(left) +
                              other.bytesPerSecond * other.firstByteSeconds) /
                             (own.bytesPerSecond + other.bytesPerSecond);
      keep = static_cast<int64_t>(own.bytesPerSecond * seconds);
      if (keep < least) keep = least;
      if (left - keep < least) return -1;
    }
    *last = last_;
    last_ = next_ + keep - 1;
    return last_ + 1;
  }

 private:
  void StartTiming() {
    movedMs_ = ::GetTickCount64();
    firstMs_ = lastMs_ = movedMs_;
    taken_ = 0;
  }
  Pace PaceLocked() const {
    Pace pace;
    if (taken_ == 0) return pace;
    pace.firstByteSeconds = static_cast<double>(firstMs_ - movedMs_) / 1000.0;
    // Too short to tell a rate from the clock's steps.
    if (lastMs_ - firstMs_ >= 100) {
      pace.bytesPerSecond = static_cast<double>(taken_) * 1000.0 / static_cast<double>(lastMs_ - firstMs_);
    }
    return pace;
  }

  mutable Utils::Mutex lock_;
  int64_t next_ = 0;
  int64_t last_ = -1;
  ULONGLONG movedMs_ = 0;  // the current request's start
  ULONGLONG firstMs_ = 0;  // its first byte
  ULONGLONG lastMs_ = 0;   // its latest byte
  int64_t taken_ = 0;      // bytes since its start
};

}  // namespace Download
