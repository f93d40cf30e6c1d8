// RunController: the one life cycle of a downloader's runs and threads.
//
// A run begins with Start(), which starts the worker (a Utils::Thread named
// "ABDEF") on the downloader's body; the body may add further threads of the
// run with Launch(). The run ends when whoever raises its final event calls
// EndRun() just before raising it (or, failing that, when its last thread
// returns), so the receiver of that event may call Start() again from inside
// it, on whichever thread of the run delivered it.
//
// Start() called elsewhere while a run is under way waits, without a time
// limit, for that run to end. A run whose worker cannot be made is reported
// by StartOrReport() as the run's failure (1004 with the system error) at
// once, on the calling thread.
//
// RequestStop() makes Stopping() true, so transports abandon their transfers
// and Report() delivers nothing more; it waits only for an event being
// delivered at that moment, so once it has returned no event reaches the
// receiver. Stop() (also the destructor) does the same, then waits for every
// thread of every run, the worker chain included: once it has returned no
// thread of the downloader runs. Neither may run on one of those threads.
//
// A thread of a run that fails with an exception is counted out as if it had
// returned; unless the run has already decided, the run ends with 1004
// (kRunFailedValue, "") to the callback given to SetFailureCallback().
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "download/downloader.h"
#include "utils/mutex.h"
#include "utils/thread.h"

namespace Download {

class RunController {
 public:
  RunController() = default;
  ~RunController() { Stop(); }
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // Starts a run whose worker calls `body`. False when stopping or when no
  // thread could be created (logged; no run then; GetLastError() tells why).
  bool Start(std::function<void()> body);
  // Start(), and when no worker could be made (not when stopping), reports
  // 1004 (system error, "LibCurl") through `callback` before returning.
  void StartOrReport(std::function<void()> body, const DownloadCallback& callback);
  // A further thread of the current run. False when none could be created.
  // `onFailure`, when set, runs on that thread if `body` throws, in place of
  // ending the run with 1004.
  bool Launch(std::function<void()> body, std::function<void()> onFailure = nullptr);
  // Where a run that failed with an exception reports its 1004.
  void SetFailureCallback(DownloadCallback callback) { failureCallback_ = std::move(callback); }
  // Ends the current run with 1004 (kRunFailedValue, "") unless it has
  // already decided; for a thread of the run that failed.
  void FailRun();
  // The current run has decided; call right before raising its final event.
  void EndRun();

  // Delivers an event unless stopping.
  void Report(const DownloadCallback& callback, int code, double value, const wchar_t* text);

  bool Stopping() const { return stopping_.load(); }
  // No thread of any run is left (the last one may still be returning).
  bool Idle();
  // True on the worker of the latest run.
  bool OnWorker();
  // The flag transports watch.
  const std::atomic<bool>* StopFlag() const { return &stopping_; }
  // Makes Stopping() true without waiting (a caller may then wake a
  // transport that waits), for Stop() to follow.
  void RequestStop();
  void Stop();

  // Every later Start() fails as if no thread could be made, with `error`
  // as the system error; 0 ends that. Process-wide.
  static void SetStartFailureForTesting(DWORD error);

 private:
  // Held while an event is delivered and while stopping begins. Recursive:
  // the receiver may start the next run from inside an event, and a start
  // that fails reports there.
  class DeliveryLock {
   public:
    DeliveryLock() { ::InitializeCriticalSection(&section_); }
    ~DeliveryLock() { ::DeleteCriticalSection(&section_); }
    DeliveryLock(const DeliveryLock&) = delete;
    DeliveryLock& operator=(const DeliveryLock&) = delete;
    void lock() { ::EnterCriticalSection(&section_); }
    void unlock() { ::LeaveCriticalSection(&section_); }

   private:
    CRITICAL_SECTION section_;
  };

  void ThreadEnded();
  static unsigned RunWorker(void* self);

  DeliveryLock delivery_;
  Utils::Mutex lock_;
  Utils::ConditionVariable changed_;
  bool runActive_ = false;
  int liveThreads_ = 0;  // worker and launched threads of every run not yet returned
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Utils::Thread> worker_;
  std::function<void()> body_;  // of the run being started
  DownloadCallback failureCallback_;
};

// Runs `work` on a thread of its own that nobody waits for (on the calling
// thread when none can be made): for freeing what must wait for threads
// that may take long to end.
void RunDetached(std::function<void()> work);

}  // namespace Download
