#include "ui/box_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What waits for an open box comes after it in order, each text once;
// another kind opens beside it.
TEST(BoxQueueTest, NoticesWaitForTheOpenBoxOfTheirKindEachTextOnce) {
  CBoxQueue queue;
  ASSERT_TRUE(queue.Open(L"msg", L"a"));
  EXPECT_FALSE(queue.Open(L"msg", L"b"));
  // "a" is on screen, "b" waits already.
  for (const wchar_t* text : {L"a", L"b", L"c", L"b", L"a"}) queue.Defer(L"msg", text);
  EXPECT_TRUE(queue.Open(L"fail", L"x"));
  std::vector<std::wstring> shown;
  std::wstring next;
  while (queue.Next(L"msg", next)) {
    shown.push_back(next);
    if (next == L"b") queue.Defer(L"msg", L"b");  // the text on screen comes again
  }
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"b", L"c"}));
  queue.Close(L"msg");
  EXPECT_TRUE(queue.Open(L"msg", L"a"));
  queue.Defer(L"msg", L"d");
  queue.Close(L"msg");
  EXPECT_FALSE(queue.Next(L"msg", next)) << "what waited is dropped with its kind";
}

}  // namespace
