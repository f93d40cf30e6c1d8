#include "utils/unique_handle.h"

#include <gtest/gtest.h>

namespace Utils {
namespace {

bool IsOpenHandle(HANDLE h) {
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) != FALSE;
}

TEST(UniqueHandleTest, ClosesOnceAndKeepsTheLastError) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    unique_handle event(raw);
    ASSERT_TRUE(event);
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    event.reset();
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(event);
  }
  EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(UniqueHandleTest, MoveTransfersOwnership) {
  unique_handle a(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE raw = a.get();
  unique_handle b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), raw);
  unique_handle c;
  c = std::move(b);
  EXPECT_EQ(c.get(), raw);
  EXPECT_TRUE(IsOpenHandle(raw));
  EXPECT_EQ(c.release(), raw);
  EXPECT_FALSE(c);
  ::CloseHandle(raw);
}

TEST(UniqueHandleTest, FileHandlesUseInvalidHandleValue) {
  unique_hfile missing(::CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);
  unique_handle null;
  EXPECT_EQ(null.get(), nullptr);
}

TEST(UniqueHandleTest, PutClosesTheOldHandleFirst) {
  unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE old = event.get();
  HANDLE* slot = event.put();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_FALSE(IsOpenHandle(old));
}

}  // namespace
}  // namespace Utils
