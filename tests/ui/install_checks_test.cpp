/*
 * Puts CheckInstallStart to work on fake probes and checks which obstacle it names, then tests the
 * rules for folder paths and the real system probes. The probes are callables, so the table tests
 * need no process, disk or folder of their own. A start is checked for running programs first,
 * then for the folder, then for free space. The folder probe changes the disk, so the tests also
 * record whether it was called. The last test does work on the disk, below the temporary folder.
 */
#include "ui/install_checks.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One start: the answers the probes give and the block that must come out of them. Some rows have
// more than one bad answer, which pins down the order of the checks.
struct Case {
  const char* name;
  std::set<std::wstring> running;
  bool insNew;
  bool folderMade;
  // 0 also stands for a free space that could not be read, and blocks the start just as too little
  // does.
  uint64_t freeBytes;
  InstallBlock expected;
};

TEST(InstallChecksTest, FirstFailingCheckStopsTheStart) {
  // The least free space that lets a start through: exactly 1073741824 bytes pass, 1073741823 give
  // kLowSpace.
  constexpr uint64_t kGiB = 1073741824ull;
  const Case cases[] = {
      {"all fine", {}, false, true, kGiB, InstallBlock::kNone},
      {"uninstaller copy runs", {kUninstallerCopyName}, false, true, kGiB,
       InstallBlock::kUninstallerRunning},
      {"both run: the copy is named", {kUninstallerCopyName, kProductExeName}, false, true, kGiB,
       InstallBlock::kUninstallerRunning},
      {"product runs", {kProductExeName}, false, true, kGiB, InstallBlock::kProductRunning},
      {"InsNew lets both run", {kUninstallerCopyName, kProductExeName}, true, true, kGiB,
       InstallBlock::kNone},
      {"folder refused", {}, false, false, kGiB, InstallBlock::kInvalidPath},
      {"running beats the folder", {kProductExeName}, false, false, 0,
       InstallBlock::kProductRunning},
      {"one byte short", {}, false, true, kGiB - 1, InstallBlock::kLowSpace},
      {"free space unknown", {}, false, true, 0, InstallBlock::kLowSpace},
  };
  for (const Case& c : cases) {
    std::wstring madeFolder;
    InstallProbes probes;
    probes.isRunning = [&](const std::wstring& exe) { return c.running.count(exe) != 0; };
    // Keeps the path it is given, so an empty madeFolder afterwards means that this probe was not
    // called.
    probes.makeFolder = [&](const std::wstring& path) {
      madeFolder = path;
      return c.folderMade;
    };
    probes.freeBytes = [&](const std::wstring&) { return c.freeBytes; };
    bool removed = false;
    probes.removeMadeFolders = [&] { removed = true; };
    EXPECT_EQ(CheckInstallStart(L"C:\\Apps\\Lumadeck", c.insNew, probes), c.expected) << c.name;
    // A folder made for a start that is refused goes again.
    EXPECT_EQ(removed, c.expected == InstallBlock::kLowSpace) << c.name;
    // A running program must end the start before the disk is touched. kInvalidPath counts as
    // reached, since in this table it is makeFolder itself that refuses.
    const bool reachedFolder = c.expected != InstallBlock::kUninstallerRunning &&
                               c.expected != InstallBlock::kProductRunning;
    EXPECT_EQ(madeFolder, reachedFolder ? L"C:\\Apps\\Lumadeck" : L"") << c.name;
  }
}

// Folders refused before anything is made or downloaded, as a user types
// them; and the longest folder that still holds the installer's own files.
TEST(InstallChecksTest, FoldersThatCannotHoldAnInstallationAreRefusedFirst) {
  const size_t longest = MaxInstallFolderLength();
  // The suffix has 28 characters, so the limit is 259 - 28 = 231.
  EXPECT_EQ(longest, 259u - std::wstring(L"\\__Package_Lumadeck.exe.part").size());
  // 3 characters of drive and 228 of name make 231, the longest accepted; one more letter is too
  // long.
  const std::wstring fits = L"C:\\" + std::wstring(longest - 3, L'a');
  struct Case {
    std::wstring path;
    const wchar_t* problem;  // null: accepted
  };
  // A root is recognised after the dots are resolved: C:\Apps\.. ends at the drive and is refused,
  // while C:\a\..\b still names a folder and passes. C:rel counts as relative because it depends
  // on the drive's current folder.
  const Case cases[] = {
      {L"C:\\Apps\\Lumadeck", nullptr},
      {L"c:/Apps/Lumadeck", nullptr},
      {L"C:\\Apps\\Lumadeck\\", nullptr},
      {L"\\\\server\\share\\Lumadeck", nullptr},
      {L"C:\\a\\..\\b", nullptr},
      {fits, nullptr},
      {fits + L"a", L"too long"},
      {L"C:\\" + std::wstring(250, L'a'), L"too long"},
      {L"C:\\" + std::wstring(258, L'a'), L"too long"},
      {L"C:\\", L"drive root"},
      {L"C:\\\\", L"drive root"},
      {L"C:/", L"drive root"},
      {L"C:\\.", L"drive root"},
      {L"C:\\Apps\\..", L"drive root"},
      {L"C:\\..\\..\\.\\", L"drive root"},
      {L"\\\\server\\share", L"drive root"},
      {L"\\\\server\\share\\", L"drive root"},
      {L"Lumadeck\\rel", L"relative"},
      {L"Lumadeck", L"relative"},
      {L"C:rel", L"relative"},
      {L"C:", L"relative"},
      {L"\\rel", L"relative"},
      {L"\\\\server", L"relative"},
      {L".\\Lumadeck", L"relative"},
      {L"", L"empty"},
      {L"\\\\?\\C:\\Lumadeck", L"device path"},
  };
  for (const Case& c : cases) {
    const wchar_t* problem = FolderProblem(c.path);
    // Compares the texts, not the pointers; a null on either side becomes "-", which no expected
    // problem uses.
    EXPECT_EQ(problem == nullptr ? std::wstring(L"-") : std::wstring(problem),
              c.problem == nullptr ? std::wstring(L"-") : std::wstring(c.problem))
        << c.path.c_str();
    // A refused folder is refused before it is made.
    bool made = false;
    InstallProbes probes;
    probes.isRunning = [](const std::wstring&) { return false; };
    probes.makeFolder = [&](const std::wstring&) { return made = true; };
    probes.freeBytes = [](const std::wstring&) { return 1ull << 40; };
    EXPECT_EQ(CheckInstallStart(c.path, false, probes),
              c.problem == nullptr ? InstallBlock::kNone : InstallBlock::kInvalidPath)
        << c.path.c_str();
    EXPECT_EQ(made, c.problem == nullptr) << c.path.c_str();
  }
}

// The system probes against the prefix: a folder below the temporary one is
// made, a path through a file is refused, and the test itself is not
// mistaken for the product.
TEST(InstallChecksTest, SystemProbesSeeTheRealSystem) {
  const InstallProbes probes = SystemInstallProbes();
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring base = std::wstring(temp) + L"lumadeck_checks_test";
  // Two levels below the base, so makeFolder has to create missing parents as well. The clean-up
  // goes from the deepest folder up, because RemoveDirectoryW removes only empty ones.
  const std::wstring folder = base + L"\\a\\b";
  EXPECT_TRUE(probes.makeFolder(folder));
  EXPECT_NE(::GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::wstring file = base + L"\\file";
  const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::CloseHandle(h);
  EXPECT_FALSE(probes.makeFolder(file + L"\\below"));
  EXPECT_GT(probes.freeBytes(folder), 0u);
  EXPECT_FALSE(probes.isRunning(kProductExeName));
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(folder.c_str());
  ::RemoveDirectoryW((base + L"\\a").c_str());
  ::RemoveDirectoryW(base.c_str());
}

}  // namespace
