#include "utils/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "tests/support/debug_capture.h"

namespace Utils {
namespace {

using TestSupport::DebugCapture;

std::wstring FunctionAndMessage(const std::wstring& record, DWORD* threadId) {
  std::wsmatch match;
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

TEST(ThreadTest, DestroyingAfterTheRoutineEndedReturnsAtOnce) {
  auto thread = std::make_unique<Thread>(nullptr, L"x", [](void*) { return 0u; });
  ::ResumeThread(thread->handle.get());
  ASSERT_EQ(::WaitForSingleObject(thread->handle.get(), 10000), WAIT_OBJECT_0);
  const DWORD start = ::GetTickCount();
  thread.reset();
  EXPECT_LT(::GetTickCount() - start, 1000u);
}

}  // namespace
}  // namespace Utils
