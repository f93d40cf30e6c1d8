#include "download/worker.h"

#include <windows.h>

#include "utils/log.h"

namespace Download {

bool StartWorker(std::unique_ptr<Utils::Thread>& worker, void* argument,
                 Utils::Thread::Routine body) {
  // Set when this call runs on the current worker: the new thread takes the
  // old thread object over (std::function needs a copyable capture).
  std::shared_ptr<std::unique_ptr<Utils::Thread>> previous;
  Utils::Thread::Routine routine;
  if (worker && worker->handle && worker->threadId == ::GetCurrentThreadId()) {
    previous = std::make_shared<std::unique_ptr<Utils::Thread>>(std::move(worker));
    routine = [previous, body](void* arg) -> unsigned {
      JoinWorker(*previous);
      return body(arg);
    };
  } else {
    JoinWorker(worker);
    routine = std::move(body);
  }
  auto created = std::make_unique<Utils::Thread>(argument, L"ABDEF", std::move(routine));
  if (!created->handle) {
    LOG_LINE(L"create worker thread failed:%lu\r\n", ::GetLastError());
    created.reset();
    // The thread running this call must not destroy (and so wait for)
    // itself: its owner keeps it.
    if (previous) worker = std::move(*previous);
    return false;
  }
  worker = std::move(created);
  ::ResumeThread(worker->handle.get());
  return true;
}

void JoinWorker(std::unique_ptr<Utils::Thread>& worker) {
  if (!worker) return;
  worker->Join();
  worker.reset();
}

}  // namespace Download
