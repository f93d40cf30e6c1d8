/*
 * Checks threads by what they leave behind: captured log records and names, and the variables
 * their routines and handlers write. Where records are read, the capture is set up before the
 * thread and Join comes before the reading, so that the END record is already there. Names need no
 * Join, because the constructor raises them on the test's own thread.
 */
#include "utils/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <regex>

#include "tests/support/debug_capture.h"

namespace Utils {
namespace {

using TestSupport::DebugCapture;

std::wstring FunctionAndMessage(const std::wstring& record, DWORD* threadId) {
  std::wsmatch match;
  // Captures the thread id, the function and the message: "<P12345><T67890><x>(F)<0584>: THREAD
  // END" gives id 67890 and "F THREAD END". The message uses [\s\S] because a dot would not match
  // the \r\n that ends a record.
  static const std::wregex pattern(LR"(<P\d{5,}><T(\d{5,})><[^>]*>\((.*?)\)<\d{4,}>: ([\s\S]*))");
  if (!std::regex_match(record, match, pattern)) return L"unparsed: " + record;
  *threadId = static_cast<DWORD>(std::stoul(match[1].str()));
  return match[2].str() + L" " + match[3].str();
}

TEST(ThreadTest, RunsOnlyAfterResumeBetweenTwoRecords) {
  DebugCapture capture;
  std::atomic<int> calls{0};
  void* seen = nullptr;
  int owner = 0;
  {
    Thread thread(&owner, L"ABDEF", [&](void* argument) {
      seen = argument;
      ++calls;
      return 7u;
    });
    ASSERT_TRUE(thread.handle);
    ::Sleep(50);
    EXPECT_EQ(calls.load(), 0);  // created suspended
    ::ResumeThread(thread.handle.get());
    // Kept before Join, which overwrites threadId, to compare with the ids in the records.
    const DWORD id = thread.threadId;
    thread.Join();
    EXPECT_FALSE(thread.handle);
    EXPECT_EQ(thread.threadId, 0xFFFFFFFFu);
    thread.Join();  // a second join finds nothing to do

    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    DWORD begin = 0, end = 0;
    EXPECT_EQ(FunctionAndMessage(records[0].text, &begin), L"Utils::Thread::CallBack THREAD BEGIN\r\n");
    EXPECT_EQ(FunctionAndMessage(records[1].text, &end), L"Utils::Thread::CallBack THREAD END\r\n");
    EXPECT_EQ(begin, id);
    EXPECT_EQ(end, id);
  }
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(seen, &owner);
}

TEST(ThreadTest, NamesTheThreadForDebuggers) {
  DebugCapture capture;
  Thread named(nullptr, L"ABDEF", [](void*) { return 0u; });
  Thread unnamed(nullptr, L"", [](void*) { return 0u; });
  const auto names = capture.ThreadNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].threadId, named.threadId);
  EXPECT_EQ(names[0].text, L"ABDEF");
  EXPECT_EQ(names[1].threadId, unnamed.threadId);
  EXPECT_EQ(names[1].text, L"t" + std::to_wstring(unnamed.threadId));
  // Never resumed: destruction must still end both threads.
  ::ResumeThread(named.handle.get());
  ::ResumeThread(unnamed.handle.get());
}

struct Oddity : std::exception {
  const char* what() const noexcept override { return "odd state"; }
};

// What a routine throws ends that routine only: it is logged and the owner's
// handler runs on the thread, and the process goes on.
TEST(ThreadTest, AnExceptionEndsTheRoutineWithALoggedFailure) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::wstring record;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, L"THREAD FAILED: out of memory\r\n"},
      {"a standard exception", [] { throw Oddity(); }, L"THREAD FAILED: odd state\r\n"},
      {"anything else", [] { throw 7; }, L"THREAD FAILED: unknown exception\r\n"},
  };
  for (const Case& c : cases) {
    DebugCapture capture;
    // No thread has the id 0, so a handler that never ran fails the comparison below.
    std::atomic<DWORD> failedOn{0};
    Thread thread(nullptr, L"x", [&](void*) -> unsigned {
      c.thrower();
      return 0;
    });
    // Set while the thread is still suspended, so the write cannot race with CallBack reading it.
    thread.onFailure = [&] { failedOn = ::GetCurrentThreadId(); };
    const DWORD id = thread.threadId;
    ::ResumeThread(thread.handle.get());
    thread.Join();
    EXPECT_EQ(failedOn.load(), id) << c.name;
    std::vector<std::wstring> texts;
    DWORD ignored = 0;
    for (const auto& r : capture.Records()) texts.push_back(FunctionAndMessage(r.text, &ignored));
    ASSERT_EQ(texts.size(), 3u) << c.name;
    // This record is logged by the helper that handles failures, not by CallBack, so only the
    // message is looked for and the function name before it is left open.
    EXPECT_NE(texts[1].find(c.record), std::wstring::npos) << c.name << " " << texts[1].c_str();
    EXPECT_EQ(texts[2], L"Utils::Thread::CallBack THREAD END\r\n") << c.name;
  }
  // Without a handler, and with one that throws itself, the thread still ends.
  Thread bare(nullptr, L"x", [](void*) -> unsigned { throw std::bad_alloc(); });
  ::ResumeThread(bare.handle.get());
  bare.Join();
  Thread twice(nullptr, L"x", [](void*) -> unsigned { throw std::bad_alloc(); });
  // The second exception must be stopped as well: if it left the thread's entry function, it would
  // end the whole test process.
  twice.onFailure = [] { throw std::bad_alloc(); };
  ::ResumeThread(twice.handle.get());
  twice.Join();
  EXPECT_TRUE(RunGuarded([] {}, [] { ADD_FAILURE(); }));
}

TEST(ThreadTest, DestroyingAfterTheRoutineEndedReturnsAtOnce) {
  auto thread = std::make_unique<Thread>(nullptr, L"x", [](void*) { return 0u; });
  ::ResumeThread(thread->handle.get());
  ASSERT_EQ(::WaitForSingleObject(thread->handle.get(), 10000), WAIT_OBJECT_0);
  const DWORD start = ::GetTickCount();
  thread.reset();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
  // 32 ms. The routine had ended before the clock started, so only the join and the clean-up are
  // timed.
  EXPECT_LT(::GetTickCount() - start, 1000u);
}

}  // namespace
}  // namespace Utils
