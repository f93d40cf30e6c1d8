// Worker-thread handling shared by the downloaders' Start().
#pragma once

#include <memory>

#include "utils/thread.h"

namespace Download {

// Replaces `worker` by a new suspended Utils::Thread named "ABDEF" running
// `body(argument)`, and resumes it.
//
// Called on any thread other than the current worker, it first waits (no
// time limit) for the previous worker to end and destroys it. Called on the
// current worker itself (a callback asking for a new run), it cannot wait for
// its own thread: the new thread takes over the old Utils::Thread object,
// waits for the old thread to return and destroys it, and only then runs
// `body`. Nothing is leaked either way, and joining `worker` later waits for
// the whole chain.
//
// False when the thread could not be created (logged); `worker` is then
// empty and no run takes place. Calls for one `worker` must not overlap.
bool StartWorker(std::unique_ptr<Utils::Thread>& worker, void* argument,
                 Utils::Thread::Routine body);

// Waits for `worker` (and whatever it still waits for) and destroys it.
// Must not be called on the worker thread itself.
void JoinWorker(std::unique_ptr<Utils::Thread>& worker);

}  // namespace Download
