#include "install/network_check.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace {

TEST(NetworkCheckTest, ResultArrivesOnTheWorkerInsideACOMApartment) {
  NetworkCheck check;
  const DWORD owner = ::GetCurrentThreadId();
  DWORD checkThread = 0;
  HRESULT apartment = E_FAIL;
  check.SetCheckForTesting([&] {
    checkThread = ::GetCurrentThreadId();
    // S_FALSE: the worker has a single-threaded apartment already.
    apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(apartment)) ::CoUninitialize();
    return 0x20003u;
  });
  DWORD doneThread = 0;
  uint32_t result = 0;
  ASSERT_TRUE(check.Start([&](uint32_t value) {
    doneThread = ::GetCurrentThreadId();
    result = value;
  }));
  check.Join();
  EXPECT_EQ(result, 0x20003u);
  EXPECT_NE(checkThread, owner);
  EXPECT_EQ(doneThread, checkThread);
  EXPECT_EQ(apartment, S_FALSE);
}

// A check that throws still answers, as a working network (the download
// then tells what is wrong), instead of ending the installer.
TEST(NetworkCheckTest, ACheckThatThrowsAnswersOnline) {
  NetworkCheck check;
  check.SetCheckForTesting([]() -> uint32_t { throw std::bad_alloc(); });
  std::atomic<int> answers{0};
  uint32_t result = 0xFFFFFFFFu;
  ASSERT_TRUE(check.Start([&](uint32_t value) {
    result = value;
    ++answers;
  }));
  check.Join();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_TRUE(NetworkCheck::IsOnline(result));
}

TEST(NetworkCheckTest, SecondStartAndDestructionWaitForTheRunningCheck) {
  // Each check passes the gate once.
  const HANDLE gate = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(gate, nullptr);
  std::atomic<int> finished{0};
  {
    NetworkCheck check;
    check.SetCheckForTesting([gate] {
      ::WaitForSingleObject(gate, INFINITE);
      return 0u;
    });
    ASSERT_TRUE(check.Start([&](uint32_t) { ++finished; }));
    ::SetEvent(gate);
    ASSERT_TRUE(check.Start([&](uint32_t) { ++finished; }));
    EXPECT_EQ(finished.load(), 1);
    ::SetEvent(gate);
  }
  EXPECT_EQ(finished.load(), 2);
  ::CloseHandle(gate);
}

TEST(NetworkCheckTest, OnlineIsVerdictZero) {
  EXPECT_TRUE(NetworkCheck::IsOnline(0));
  EXPECT_TRUE(NetworkCheck::IsOnline(0xFFFF));
  EXPECT_FALSE(NetworkCheck::IsOnline(0x10000));
  EXPECT_FALSE(NetworkCheck::IsOnline(0x20040));
}

}  // namespace
