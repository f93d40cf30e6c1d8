// Utils::Mutex and Utils::ConditionVariable: the system's slim reader/writer
// lock (taken exclusively) and condition variable, for guarding state shared
// between threads.
//
// They stand where std::mutex and std::condition_variable would: those report
// misuse through std::system_error, and that one throw brings about 40 KB of
// the C++ run time's string and exception code into the installer. Mutex
// meets BasicLockable, so std::lock_guard<Utils::Mutex> holds it; it is not
// recursive, and never fails. Neither is copied or moved; any thread may use
// them. Header only: the system functions are the whole implementation.
#pragma once

#include <windows.h>

namespace Utils {

class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { ::AcquireSRWLockExclusive(&lock_); }
  void unlock() { ::ReleaseSRWLockExclusive(&lock_); }

 private:
  friend class ConditionVariable;
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // The caller holds `mutex`; it is released while waiting and held again on
  // return, once `done()` is true (checked first, and after every wake-up).
  template <typename Predicate>
  void Wait(Mutex& mutex, Predicate done) {
    while (!done()) ::SleepConditionVariableSRW(&variable_, &mutex.lock_, INFINITE, 0);
  }
  // As Wait, but gives up after about `ms` milliseconds; the predicate's
  // last value.
  template <typename Predicate>
  bool WaitFor(Mutex& mutex, DWORD ms, Predicate done) {
    const ULONGLONG until = ::GetTickCount64() + ms;
    while (!done()) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= until) return false;
      ::SleepConditionVariableSRW(&variable_, &mutex.lock_, static_cast<DWORD>(until - now), 0);
    }
    return true;
  }
  void NotifyAll() { ::WakeAllConditionVariable(&variable_); }

 private:
  CONDITION_VARIABLE variable_ = CONDITION_VARIABLE_INIT;
};

}  // namespace Utils
