#include "utils/probes.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cwctype>
#include <thread>

#include "tests/support/debug_capture.h"
#include "tests/support/run_program.h"

namespace {

using Utils::HardDiskManager;

bool DirectoryExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

size_t CountRecords(TestSupport::DebugCapture& capture, const std::wstring& needle) {
  size_t count = 0;
  for (const auto& record : capture.Records()) {
    if (record.text.find(needle) != std::wstring::npos) ++count;
  }
  return count;
}

// Wine's Network List Manager answers for the host it runs on; whatever it
// says, the result must be one of the three verdicts with the flags that go
// with it, and a negative verdict must leave its one record.
TEST(CheckNetwork, VerdictMatchesFlagsAndRecords) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  TestSupport::DebugCapture capture;
  const uint32_t result = Utils::CheckNetwork();
  ::CoUninitialize();
  const uint32_t verdict = result >> 16;
  const uint32_t flags = result & 0xFFFF;
  ASSERT_LE(verdict, 2u) << result;
  switch (verdict) {
    case 0:
      // Either the Internet bits, or the manager could not be asked at all.
      EXPECT_TRUE(result == 0 || (flags & (0x0040 | 0x0400)) != 0) << result;
      break;
    case 1:
      EXPECT_EQ(flags, 0u);
      EXPECT_EQ(CountRecords(capture, L"(Utils::CheckNetwork)"), 1u);
      EXPECT_EQ(CountRecords(capture, L"GetConnectivity 0"), 1u);
      break;
    case 2:
      EXPECT_NE(flags, 0u);
      EXPECT_EQ(CountRecords(capture, L"get_IsConnectedToInternet:0"), 1u);
      break;
  }
}

TEST(CheckNetwork, WithoutComIsZero) {
  // A fresh thread has no COM apartment.
  uint32_t result = 12345;
  std::thread([&] { result = Utils::CheckNetwork(); }).join();
  EXPECT_EQ(result, 0u);
}

TEST(HardDiskManager, RealDriveFillsCounters) {
  HardDiskManager disk;
  ASSERT_TRUE(disk.CheckFreeSpace(L"C:"));
  EXPECT_GT(disk.totalBytes, 0u);
  EXPECT_LE(disk.freeBytesAvailable, disk.totalBytes);
  EXPECT_LE(disk.totalFreeBytes, disk.totalBytes);
}

TEST(HardDiskManager, MissingDriveFailsLoggedAndLeavesZero) {
  // Find a letter that Wine does not map.
  const DWORD drives = ::GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t c = L'Q'; c <= L'Y'; ++c) {
    if (!(drives & (1u << (c - L'A')))) {
      letter = c;
      break;
    }
  }
  ASSERT_NE(letter, 0);
  TestSupport::DebugCapture capture;
  HardDiskManager disk;
  EXPECT_FALSE(disk.CheckFreeSpace(std::wstring(1, letter) + L":"));
  EXPECT_EQ(disk.freeBytesAvailable, 0u);
  EXPECT_EQ(disk.totalBytes, 0u);
  EXPECT_EQ(disk.totalFreeBytes, 0u);
  EXPECT_EQ(CountRecords(capture, L"(Utils::HardDiskManager::CheckFreeSpace)"), 1u);
  EXPECT_EQ(CountRecords(capture, L"HardDiskManager::CheckFreeSpace FAIL code="), 1u);
}

// What Wine reports for the facts the command lines carry: the process is
// in the Administrators group, the console user is a named account of
// privilege level 0 (so not an administrator), unknown names are not.
TEST(AdminFacts, AsWineReportsThem) {
  EXPECT_TRUE(Utils::IsProcessInAdminGroup());
  std::wstring user = L"unchanged";
  ASSERT_TRUE(Utils::GetConsoleSessionUserName(user));
  EXPECT_FALSE(user.empty());
  EXPECT_NE(user, L"unchanged");
  EXPECT_FALSE(Utils::IsUserAccountAdmin(user));
  EXPECT_FALSE(Utils::IsUserAccountAdmin(L""));
  EXPECT_FALSE(Utils::IsUserAccountAdmin(L"no-such-account-9f3a"));
}

TEST(NewGuidText, ThirtyTwoDigitsThirdGroupLowerCase) {
  const std::wstring first = Utils::NewGuidText();
  bool sawLetterInThirdGroup = false;
  for (int round = 0; round < 64; ++round) {
    const std::wstring text = Utils::NewGuidText();
    ASSERT_EQ(text.size(), 32u) << text;
    for (size_t i = 0; i < text.size(); ++i) {
      const wchar_t c = text[i];
      ASSERT_TRUE(std::iswxdigit(c)) << text;
      if (!std::iswalpha(c)) continue;
      const bool thirdGroup = i >= 12 && i < 16;  // characters 13 to 16
      if (thirdGroup) sawLetterInThirdGroup = true;
      EXPECT_EQ(thirdGroup, std::iswlower(c) != 0) << text << " at " << i;
    }
  }
  EXPECT_TRUE(sawLetterInThirdGroup);  // version digit 4 plus 3 random digits
  EXPECT_NE(first, Utils::NewGuidText());
}

TEST(CreateDirectoryTree, CreatesThreeMissingLevels) {
  TestSupport::TempDirectory temp;
  const std::wstring deep = temp.path() + L"\\a\\b b\\c";
  EXPECT_EQ(Utils::CreateDirectoryTree(deep), 1);
  EXPECT_TRUE(DirectoryExists(deep));
  // Existing directories, and a trailing backslash, are success too.
  EXPECT_EQ(Utils::CreateDirectoryTree(deep + L"\\"), 1);
  EXPECT_EQ(Utils::CreateDirectoryTree(temp.path()), 1);
}

TEST(CreateDirectoryTree, SplitsAtForwardSlashesToo) {
  TestSupport::TempDirectory temp;
  std::vector<std::wstring> made;
  EXPECT_EQ(Utils::CreateDirectoryTree(temp.path() + L"/fx\\fy/fz/", &made), 1);
  EXPECT_TRUE(DirectoryExists(temp.path() + L"\\fx\\fy\\fz"));
  EXPECT_EQ(made, (std::vector<std::wstring>{temp.path() + L"/fx", temp.path() + L"/fx\\fy",
                                             temp.path() + L"/fx\\fy/fz"}));
}

TEST(CreateDirectoryTree, Rejects261CharactersAndCreatesNothing) {
  TestSupport::TempDirectory temp;
  std::wstring path = temp.path() + L"\\first\\";
  path += std::wstring(261 - path.size(), L'x');
  ASSERT_EQ(path.size(), 261u);
  EXPECT_EQ(Utils::CreateDirectoryTree(path), 0);
  EXPECT_FALSE(DirectoryExists(temp.path() + L"\\first"));
}

TEST(CreateDirectoryTree, FailsUnderAFileOrAMissingDrive) {
  TestSupport::TempDirectory temp;
  ASSERT_TRUE(TestSupport::WriteTextFile(temp.path() + L"\\file", "x"));
  EXPECT_EQ(Utils::CreateDirectoryTree(temp.path() + L"\\file\\sub"), 0);
  EXPECT_EQ(Utils::CreateDirectoryTree(temp.path() + L"\\file"), 0);
  EXPECT_EQ(Utils::CreateDirectoryTree(L""), 0);
}

TEST(Stopwatch, NeverStartedIsZeroAndWrapIsHarmless) {
  Utils::Stopwatch idle;
  EXPECT_EQ(Utils::ElapsedSeconds(idle), 0.0f);

  Utils::Stopwatch wrapped;
  wrapped.started = true;
  wrapped.startTick = 0xFFFFFC18u;  // 1000 ms before the counter wraps
  EXPECT_FLOAT_EQ(Utils::ElapsedSecondsAt(wrapped, 1500), 2.5f);

  // A live stopwatch counts from its start on the tick counter, whatever the
  // counter's granularity on this host (Wine's advanced 35-39 ms in a 50 ms sleep).
  Utils::Stopwatch live;
  Utils::StartStopwatch(live);
  ::Sleep(50);
  const DWORD before = ::GetTickCount();
  const float elapsedMs = Utils::ElapsedSeconds(live) * 1000.0f;
  const DWORD after = ::GetTickCount();
  EXPECT_GE(elapsedMs, static_cast<float>(before - live.startTick) - 0.5f);
  EXPECT_LE(elapsedMs, static_cast<float>(after - live.startTick) + 0.5f);
  EXPECT_GT(elapsedMs, 0.0f);
}

}  // namespace
