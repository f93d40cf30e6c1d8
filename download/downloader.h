// The common face of the three package downloaders.
//
// A downloader is built from (callback, URL, target path), started with
// Start() and reports numbered events through the callback. Start() returns
// at once; the run happens on the downloader's worker thread ("ABDEF"), and
// every event is delivered on a thread of the downloader, never on the thread
// that called Start().
//
// Events of one run:
//   1001 DL_CODE_START     (1.0, "")        the worker has begun
//   1002 DL_CODE_PROGRESS  (share 0..1, "") any number of times
//   then exactly one final event:
//   1003 DL_CODE_SUCCESS   (0.0, "LibCurl") package complete at the target path,
//                          verified and held (TakePackage())
//   1004 DL_CODE_FAIL      (per downloader) give up; a thread of the run
//                          that failed with an exception gives
//                          (kRunFailedValue, "")
//   1005 DL_CODE_RETRY     (0.0 or a status, "LibCurl") call Start() again
//   1006 DL_CODE_ERROR     is a notice before the final event, never final.
//
// Start() may be called again at any time, also from inside the callback on
// the worker thread while it handles 1005: the new run then begins only after
// that worker has returned. Destroying a downloader stops a running worker;
// no event is delivered once destruction has begun.
#pragma once

#include <functional>
#include <string>

#include "download/signer_pins.h"
#include "utils/unique_handle.h"

// (code, value, text). `text` is never null; an event without text carries
// L"". May be called on any of the downloader's threads; must not be empty.
using DownloadCallback = std::function<void(int code, double value, const wchar_t* text)>;

// The value of the 1004 that ends a run whose thread failed with an
// exception (ERROR_UNHANDLED_EXCEPTION).
constexpr double kRunFailedValue = 574;

enum DownloadEventCode {
  DL_CODE_START = 1001,
  DL_CODE_PROGRESS = 1002,
  DL_CODE_SUCCESS = 1003,
  DL_CODE_FAIL = 1004,
  DL_CODE_RETRY = 1005,
  DL_CODE_ERROR = 1006,
};

class CDownloader {
 public:
  // Starts (or restarts) a complete run on a new worker thread and returns
  // at once. Waits for a previous run's worker first, except when called on
  // that very worker (see above).
  virtual void Start() = 0;
  // The package of the 1003 being delivered, opened for reading and shared
  // for reading only since before that event was raised: nobody can write,
  // rename or delete it while the handle is open. For the receiver of 1003,
  // from inside that event: once the event has returned the downloader lets
  // a package nobody took go. Null when there is none. Closing the handle
  // lets the file go.
  virtual Utils::unique_hfile TakePackage() = 0;
  // The last record of the latest run that ended, which names the
  // downloader and why the run ended ("single-stream downloader failed:
  // HTTP status 404 for <URL> (6 attempts)"); empty before any. For a
  // summary after the final event; any thread.
  virtual std::wstring LastRunEnd() const { return std::wstring(); }
  virtual ~CDownloader() = default;

  // The publisher keys every package of this downloader must be signed by
  // (download/package_verifier.h); none by default. Set before the first
  // Start().
  void RequireSigners(Download::SignerPins pins) { signers = std::move(pins); }

 protected:
  const Download::SignerPins& Signers() const { return signers; }

 private:
  Download::SignerPins signers;
};
