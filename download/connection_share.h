// ConnectionShare: one libcurl connection cache for the requests of one
// downloader, so that a connection that has ended its range asks for the
// next one over the same TCP connection (already past its slow start)
// instead of a new one, and the first range goes over the probe's.
//
// Attach() before a handle's first request; the share must outlive every
// handle attached to it. Any thread: libcurl takes the share's locks.
#pragma once

#include <curl/curl.h>

#include "utils/mutex.h"
#include "utils/unique_handle.h"

namespace Download {

class ConnectionShare {
 public:
  ConnectionShare();
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;

  // 0, or libcurl's refusal; without a share (none could be made) a handle
  // keeps its own connections.
  int Attach(CURL* handle) const;

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);
  Utils::Mutex& LockOf(curl_lock_data data);

  // One lock for each kind of data libcurl locks (it may hold two at once).
  Utils::Mutex locks_[CURL_LOCK_DATA_LAST];
  Utils::unique_curl_share share_;  // last: its clean-up may take the locks
};

}  // namespace Download
