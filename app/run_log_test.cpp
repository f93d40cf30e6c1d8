#include "app/run_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/unix_link.h"
#include "utils/held_folder.h"
#include "utils/private_folder.h"
#include "utils/unique_handle.h"

namespace {

TEST(RunLogTest, DefaultLogFileNames) {
  SYSTEMTIME at = {};
  at.wYear = 2026;
  at.wMonth = 3;
  at.wDay = 5;
  at.wHour = 9;
  at.wMinute = 7;
  at.wSecond = 2;
  EXPECT_EQ(DefaultLogFileName(at), L"Lumadeck-install-20260305-090702.log");
  EXPECT_EQ(DefaultLogFileName(at, L"0123ABCD"), L"Lumadeck-install-20260305-090702-0123ABCD.log");
}

// The default log's folder carries the private folder's security, is used
// again by the next run, and a link a user planted at its name is left alone
// for a fresh folder beside it.
TEST(RunLogTest, TheLogFolderIsTheAdministratorsOwn) {
  TestSupport::TempDirectory temp;
  Utils::HeldFolder reference;
  ASSERT_EQ(Utils::MakePrivateFolder(temp.path(), L"reference", reference),
            Utils::PrivateFolderOutcome::kMade);
  const std::wstring wanted = Utils::SecurityTextOf(reference.Handle());
  ASSERT_FALSE(wanted.empty());

  const std::wstring first = temp.path() + L"\\first";
  ASSERT_TRUE(::CreateDirectoryW(first.c_str(), nullptr));
  Utils::HeldFolder folder;
  ASSERT_EQ(HoldLogFolder(first, folder), Utils::PrivateFolderOutcome::kMade);
  EXPECT_EQ(folder.Path(), first + L"\\" + kLogFolderName);
  EXPECT_EQ(Utils::SecurityTextOf(folder.Handle()), wanted);
  folder.Release();
  EXPECT_EQ(HoldLogFolder(first, folder), Utils::PrivateFolderOutcome::kReused);
  folder.Release();

  const std::wstring second = temp.path() + L"\\second";
  const std::wstring users = temp.path() + L"\\users";
  ASSERT_TRUE(::CreateDirectoryW(second.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(users.c_str(), nullptr));
  ASSERT_TRUE(TestSupport::MakeUnixLink(users, second + L"\\" + kLogFolderName));
  ASSERT_EQ(HoldLogFolder(second, folder), Utils::PrivateFolderOutcome::kMadeBeside);
  EXPECT_EQ(folder.Path().rfind(second + L"\\" + kLogFolderName + L".", 0), 0u) << folder.Path();
  EXPECT_EQ(Utils::SecurityTextOf(folder.Handle()), wanted);
  const Utils::OpenedFile log = folder.OpenFile(L"run.log", FILE_APPEND_DATA | SYNCHRONIZE,
                                                FILE_SHARE_READ, Utils::OpenMode::kAlways);
  EXPECT_TRUE(static_cast<bool>(log));
  EXPECT_EQ(::GetFileAttributesW((users + L"\\run.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
