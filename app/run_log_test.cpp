/*
 * Checks the default log's file names, the security of its folder and the fallback to the
 * temporary folder. The folder tests work below a temporary directory of their own, but the
 * fallback test writes to the real temporary folder, so it finds its files by a marker record and
 * deletes them.
 */
#include "app/run_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/unix_link.h"
#include "utils/held_folder.h"
#include "utils/log.h"
#include "utils/private_folder.h"
#include "utils/unique_handle.h"

namespace {

// The one-digit month, day, hour, minute and second show the zero padding: 3 becomes 03 and
// 9:07:02 becomes 090702.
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
  // A folder made directly by MakePrivateFolder supplies the expected security text, so the test
  // need not spell it out.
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
  // The hold is given up first, as at the end of a run, so the next call meets an existing folder
  // that nobody holds.
  folder.Release();
  EXPECT_EQ(HoldLogFolder(first, folder), Utils::PrivateFolderOutcome::kReused);
  folder.Release();

  const std::wstring second = temp.path() + L"\\second";
  const std::wstring users = temp.path() + L"\\users";
  ASSERT_TRUE(::CreateDirectoryW(second.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(users.c_str(), nullptr));
  // The link stands at the log folder's name and leads to users, where a log would land if the
  // link were followed.
  ASSERT_TRUE(TestSupport::MakeUnixLink(users, second + L"\\" + kLogFolderName));
  ASSERT_EQ(HoldLogFolder(second, folder), Utils::PrivateFolderOutcome::kMadeBeside);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // random ending open.
  EXPECT_EQ(folder.Path().rfind(second + L"\\" + kLogFolderName + L".", 0), 0u) << folder.Path();
  EXPECT_EQ(Utils::SecurityTextOf(folder.Handle()), wanted);
  const Utils::OpenedFile log = folder.OpenFile(L"run.log", FILE_APPEND_DATA | SYNCHRONIZE,
                                                FILE_SHARE_READ, Utils::OpenMode::kAlways);
  EXPECT_TRUE(static_cast<bool>(log));
  // No run.log in users proves that the file was not written through the planted link.
  EXPECT_EQ(::GetFileAttributesW((users + L"\\run.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Without the administrators' folder the log goes to the temporary folder
// under a name nobody can predict, made new each time.
TEST(RunLogTest, WithoutTheLogFolderANameNobodyCanPredict) {
  TestSupport::TempDirectory temp;
  // This parent is never created, so no private folder can be made in it and OpenDefaultLog has to
  // fall back.
  const std::wstring missing = temp.path() + L"\\missing";
  std::vector<std::wstring> names;
  // This run's records only: earlier runs may have left files there.
  const std::string mark = "fallback log record of " + std::to_string(::GetCurrentProcessId()) +
                           "." + std::to_string(::GetTickCount());
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(OpenDefaultLog(missing), RunLog::kOpened);
    LOG_LINE(L"%S\r\n", mark.c_str());
    // The file must be closed before the search below: its open for reading shares no write access
    // and would fail while the logger still held the file.
    Utils::CloseLogFile();
  }
  wchar_t tempFolder[MAX_PATH + 1] = {};
  ASSERT_NE(::GetTempPathW(MAX_PATH + 1, tempFolder), 0u);
  WIN32_FIND_DATAW entry = {};
  // The pattern also matches names without a suffix, since date and time are joined by a hyphen;
  // the marker, not the name, decides which files count.
  const Utils::unique_hfind search(
      ::FindFirstFileW((std::wstring(tempFolder) + L"Lumadeck-install-*-*.log").c_str(), &entry));
  for (bool more = static_cast<bool>(search); more;
       more = ::FindNextFileW(search.get(), &entry) != FALSE) {
    const std::wstring path = std::wstring(tempFolder) + entry.cFileName;
    // Only the first 1023 bytes are searched, which is enough because the marker is logged right
    // after the file is opened.
    char text[1024] = {};
    DWORD got = 0;
    {
      // The inner block closes this handle before DeleteFileW, which would fail while a handle
      // without FILE_SHARE_DELETE is open. If the open or read fails, got stays 0 and the file is
      // skipped.
      const Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
      ::ReadFile(file.get(), text, sizeof(text) - 1, &got, nullptr);
    }
    if (std::string(text, got).find(mark) == std::string::npos) continue;
    names.push_back(entry.cFileName);
    EXPECT_TRUE(::DeleteFileW(path.c_str())) << path;
  }
  ASSERT_EQ(names.size(), 2u);
  for (const std::wstring& name : names) {
    // "Lumadeck-install-YYYYMMDD-hhmmss-" and 32 hex digits, ".log".
    ASSERT_EQ(name.size(), 33u + 32u + 4u) << name;
    // The first character that is not a hex digit must be the dot at 33 + 32 = 65.
    EXPECT_EQ(name.find_first_not_of(L"0123456789ABCDEFabcdef", 33), 65u) << name;
  }
  // Both runs can fall in the same second, so only the parts from the suffix on are compared.
  EXPECT_NE(names[0].substr(33), names[1].substr(33));
}

}  // namespace
