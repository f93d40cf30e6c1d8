/*
 * Runs the owning handle wrappers against real Win32 and COM objects. The tests let a wrapper
 * close, move, release or replace what it holds, then compare its state with what the system
 * itself reports. Raw copies of handles are kept aside so that they can still be queried after the
 * owner has let go.
 */
#include "utils/unique_handle.h"

#include <gtest/gtest.h>

namespace Utils {
namespace {

// The query fails for a closed handle. Windows may reuse handle values, so ask right after the
// close, before anything else opens a handle.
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
  // After release() the wrapper no longer closes the event, so the test must do it by hand.
  EXPECT_EQ(c.release(), raw);
  EXPECT_FALSE(c);
  ::CloseHandle(raw);
}

TEST(UniqueHandleTest, FileHandlesUseInvalidHandleValue) {
  unique_hfile missing(::CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE but CreateEventW with null, hence the
  // separate wrapper types with different empty values.
  EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);
  unique_handle null;
  EXPECT_EQ(null.get(), nullptr);
}

TEST(UniqueHandleTest, PutClosesTheOldHandleFirst) {
  unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE old = event.get();
  // An API writing through this slot would overwrite the old handle and leak it, so put() has to
  // close it first.
  HANDLE* slot = event.put();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_FALSE(IsOpenHandle(old));
}

TEST(UniqueHandleTest, GdiObjectsAreDeletedAndFindHandlesFailAsInvalid) {
  HFONT raw = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            0, 0, 0, 0, L"Tahoma");
  ASSERT_NE(raw, nullptr);
  { unique_hfont font(raw); }
  EXPECT_EQ(::GetObjectType(raw), 0u);

  WIN32_FIND_DATAW found;
  unique_hfind missing(::FindFirstFileW(L"Z:\\no\\such\\folder\\*", &found));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);
}

TEST(UniqueHandleTest, SelectionPutsThePreviousObjectBack) {
  unique_hdc dc(::CreateCompatibleDC(nullptr));
  unique_hbitmap bitmap(::CreateCompatibleBitmap(dc.get(), 4, 4));
  const HGDIOBJ original = ::GetCurrentObject(dc.get(), OBJ_BITMAP);
  {
    unique_selection selected = SelectInto(dc.get(), bitmap.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
  }
  // GDI won't delete a bitmap that is still selected into a DC, and bitmap is destroyed before dc
  // here.
  EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), original);
}

TEST(UniqueHandleTest, WindowDcConvertsToItsDc) {
  unique_window_dc screen = GetWindowDc(nullptr);
  ASSERT_TRUE(screen);
  const HDC dc = screen.get();
  EXPECT_GT(::GetDeviceCaps(dc, BITSPIXEL), 0);
}

// Whether COM is still set up on this thread, seen from a second call.
bool ComStillInitialized(DWORD mode) {
  // The first setup on a thread gives S_OK, a repeat in the same mode S_FALSE, and another mode
  // RPC_E_CHANGED_MODE. Only the two successes need a matching CoUninitialize.
  const HRESULT again = ::CoInitializeEx(nullptr, mode);
  if (SUCCEEDED(again)) ::CoUninitialize();
  return again != S_OK;
}

TEST(UniqueHandleTest, ApartmentIsUndoneOnlyWhenItWasSetUp) {
  {
    unique_com_apartment apartment = InitializeComApartment();
    EXPECT_TRUE(apartment);
  }
  EXPECT_FALSE(ComStillInitialized(COINIT_APARTMENTTHREADED));

  // Another mode first: the owner stays empty and leaves that one alone.
  ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    unique_com_apartment apartment = InitializeComApartment();
    EXPECT_FALSE(apartment);
  }
  EXPECT_TRUE(ComStillInitialized(COINIT_MULTITHREADED));
  ::CoUninitialize();
}

}  // namespace
}  // namespace Utils
