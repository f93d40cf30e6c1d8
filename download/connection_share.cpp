/*
 * Makes a curl share that holds only the connection cache and gives libcurl the lock callbacks for
 * it; each callback finds its object through the user data pointer, and a share that refused an
 * option is dropped, so that Attach() then leaves handles as they are.
 */
#include "download/connection_share.h"

namespace Download {

ConnectionShare::ConnectionShare() : share_(curl_share_init()) {
  if (!share_) return;
  CURLSH* share = share_.get();
  const bool set = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ConnectionShare::Lock) == CURLSHE_OK &&
                   curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::Unlock) == CURLSHE_OK &&
                   curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                   curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
  if (!set) share_.reset();
}

int ConnectionShare::Attach(CURL* handle) const {
  if (!share_) return 0;
  return curl_easy_setopt(handle, CURLOPT_SHARE, share_.get());
}

Utils::Mutex& ConnectionShare::LockOf(curl_lock_data data) {
  // A value outside the array falls to entry 0, alike for Lock() and Unlock(), so a pair meets the
  // same mutex.
  const int index = data >= 0 && data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE;
  return locks_[index];
}

void ConnectionShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionShare*>(self)->LockOf(data).lock();
}

void ConnectionShare::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionShare*>(self)->LockOf(data).unlock();
}

}  // namespace Download
