#include "download/run_controller.h"

#include <windows.h>
#include <process.h>

#include <cerrno>

#include "utils/log.h"
#include "utils/unique_handle.h"

namespace Download {

namespace {

struct Launched {
  std::function<void()> body;
  std::function<void()> failed;
  std::function<void()> ended;
};

std::atomic<DWORD> g_startFailure{0};

unsigned __stdcall RunLaunched(void* argument) {
  std::unique_ptr<Launched> launched(static_cast<Launched*>(argument));
  Utils::RunGuarded(launched->body, launched->failed);
  launched->ended();
  return 0;
}

}  // namespace

bool RunController::Start(std::function<void()> body) {
  std::lock_guard<Utils::Mutex> lock(lock_);
  // A run's threads outlive its worker: the next run must not begin while
  // they still use its files, except from inside its final event.
  changed_.Wait(lock_, [this] { return !runActive_ || stopping_; });
  if (stopping_) {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return false;
  }
  runActive_ = true;
  ++liveThreads_;

  // Called on the current worker (from inside its final event), the new
  // thread cannot be waited for here: it takes the old Utils::Thread object
  // over and waits for that thread itself before it runs the body.
  std::shared_ptr<std::unique_ptr<Utils::Thread>> previous;
  if (worker_ && worker_->handle && worker_->threadId == ::GetCurrentThreadId()) {
    previous = std::make_shared<std::unique_ptr<Utils::Thread>>(std::move(worker_));
  } else if (worker_) {
    // Its run has ended; only the thread's last steps may remain. The lock
    // is let go around the join only and held again before the guard ends.
    std::unique_ptr<Utils::Thread> old = std::move(worker_);
    lock_.unlock();
    old->Join();
    old.reset();
    lock_.lock();
  }
  auto routine = [this, previous, body](void*) -> unsigned {
    if (previous && *previous) (*previous)->Join();
    body();
    ThreadEnded();
    return 0;
  };
  const DWORD failure = g_startFailure.load();
  std::unique_ptr<Utils::Thread> created;
  if (failure == 0) created = std::make_unique<Utils::Thread>(this, L"ABDEF", std::move(routine));
  if (!created || !created->handle) {
    DWORD error = failure != 0 ? failure : ::GetLastError();
    if (error == 0) error = ERROR_NOT_ENOUGH_MEMORY;
    LOG_LINE(L"create worker thread failed:%lu\r\n", error);
    created.reset();
    // The calling worker must not destroy (and so wait for) itself.
    if (previous) worker_ = std::move(*previous);
    runActive_ = false;
    --liveThreads_;
    changed_.NotifyAll();
    ::SetLastError(error);
    return false;
  }
  // A worker that threw must still be counted out, or Stop() would wait
  // for it for ever.
  created->onFailure = [this] {
    FailRun();
    ThreadEnded();
  };
  worker_ = std::move(created);
  ::ResumeThread(worker_->handle.get());
  return true;
}

void RunDetached(std::function<void()> work) {
  auto* launched = new Launched{std::move(work), [] {}, [] {}};
  const Utils::unique_handle thread(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunLaunched, launched, 0, nullptr)));
  if (thread) return;
  LOG_LINE(L"create thread failed:%d\r\n", errno);
  std::unique_ptr<Launched> inline_(launched);
  inline_->body();
}

void RunController::StartOrReport(std::function<void()> body, const DownloadCallback& callback) {
  if (Start(std::move(body)) || stopping_) return;
  // Without a worker no event would ever come, and the receiver would wait
  // for the run's end for ever.
  const DWORD error = ::GetLastError();
  Report(callback, DL_CODE_FAIL, static_cast<double>(error), L"LibCurl");
}

void RunController::SetStartFailureForTesting(DWORD error) { g_startFailure = error; }

bool RunController::Idle() {
  std::lock_guard<Utils::Mutex> lock(lock_);
  return liveThreads_ == 0;
}

bool RunController::OnWorker() {
  std::lock_guard<Utils::Mutex> lock(lock_);
  return worker_ && worker_->handle && worker_->threadId == ::GetCurrentThreadId();
}

bool RunController::Launch(std::function<void()> body, std::function<void()> onFailure) {
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    ++liveThreads_;
  }
  if (!onFailure) onFailure = [this] { FailRun(); };
  auto* launched =
      new Launched{std::move(body), std::move(onFailure), [this] { ThreadEnded(); }};
  // Detached: the thread reports its end through ThreadEnded().
  const Utils::unique_handle thread(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunLaunched, launched, 0, nullptr)));
  if (thread) return true;
  LOG_LINE(L"create thread failed:%d\r\n", errno);
  delete launched;
  ThreadEnded();
  return false;
}

void RunController::EndRun() {
  std::lock_guard<Utils::Mutex> lock(lock_);
  runActive_ = false;
  changed_.NotifyAll();
}

void RunController::FailRun() {
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    if (!runActive_) return;  // it had decided before the throw
    runActive_ = false;
    changed_.NotifyAll();
  }
  LOG_LINE(L"download run failed in one of its threads\r\n");
  if (failureCallback_) Report(failureCallback_, DL_CODE_FAIL, kRunFailedValue, L"");
}

void RunController::ThreadEnded() {
  // Notified under the lock: Stop() may return, and the object go, as soon
  // as it sees the count reach 0.
  std::lock_guard<Utils::Mutex> lock(lock_);
  if (--liveThreads_ == 0) runActive_ = false;
  changed_.NotifyAll();
}

void RunController::Report(const DownloadCallback& callback, int code, double value,
                           const wchar_t* text) {
  std::lock_guard<DeliveryLock> delivering(delivery_);
  if (!stopping_) callback(code, value, text);
}

void RunController::RequestStop() {
  {
    // Waits for an event under way; after it none is delivered.
    std::lock_guard<DeliveryLock> delivering(delivery_);
    stopping_ = true;
  }
  std::lock_guard<Utils::Mutex> lock(lock_);
  changed_.NotifyAll();
}

void RunController::Stop() {
  RequestStop();
  std::unique_ptr<Utils::Thread> worker;
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    stopping_ = true;
    changed_.NotifyAll();
    changed_.Wait(lock_, [this] { return liveThreads_ == 0; });
    worker = std::move(worker_);
  }
  // The worker counted itself out just before returning; Join waits for the
  // rest of it (and through it for any earlier worker it took over).
  if (worker) worker->Join();
}

}  // namespace Download
