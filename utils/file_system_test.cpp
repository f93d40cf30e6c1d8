/*
 * Checks FileExists and PathExists against a real file and folder made under the temp directory,
 * then removes both.
 */
#include "utils/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace Utils {
namespace {

TEST(FileSystemTest, FilesFoldersAndMissingPaths) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"lumadeck_fs_test";
  const std::wstring file = folder + L"\\present.txt";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  // Leftovers of an aborted run are reused: CREATE_ALWAYS truncates an old file, and a folder that
  // could not be made fails this open.
  const HANDLE created = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  ::CloseHandle(created);

  struct Case {
    std::wstring path;
    bool file;
    bool path_;
  };
  const Case cases[] = {
      {file, true, true},
      {folder, false, true},
      {folder + L"\\missing.txt", false, false},
      {L"", false, false},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so a mismatch skips neither the remaining rows nor the cleanup
    // below.
    EXPECT_EQ(FileExists(c.path), c.file) << "FileExists " << c.path.c_str();
    EXPECT_EQ(PathExists(c.path), c.path_) << "PathExists " << c.path.c_str();
  }
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace Utils
