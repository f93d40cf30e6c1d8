#include "install/install_checks.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "install/install_records.h"
#include "install/own_files.h"
#include "tests/support/debug_capture.h"

namespace {

struct Case {
  const char* name;
  std::set<std::wstring> running;
  bool insNew;
  bool folderMade;
  uint64_t freeBytes;
  InstallBlock expected;
};

TEST(InstallChecksTest, FirstFailingCheckStopsTheStart) {
  constexpr uint64_t kGiB = 1073741824ull;
  const Case cases[] = {
      {"all fine", {}, false, true, kGiB, InstallBlock::kNone},
      {"uninstaller copy runs", {OwnFiles::kUninstallerCopy}, false, true, kGiB,
       InstallBlock::kUninstallerRunning},
      {"both run: the copy is named", {OwnFiles::kUninstallerCopy, OwnFiles::kProductExe}, false, true, kGiB,
       InstallBlock::kUninstallerRunning},
      {"product runs", {OwnFiles::kProductExe}, false, true, kGiB, InstallBlock::kProductRunning},
      {"InsNew lets both run", {OwnFiles::kUninstallerCopy, OwnFiles::kProductExe}, true, true, kGiB,
       InstallBlock::kNone},
      {"folder refused", {}, false, false, kGiB, InstallBlock::kInvalidPath},
      {"running beats the folder", {OwnFiles::kProductExe}, false, false, 0,
       InstallBlock::kProductRunning},
      {"one byte short", {}, false, true, kGiB - 1, InstallBlock::kLowSpace},
      {"free space unknown", {}, false, true, 0, InstallBlock::kLowSpace},
  };
  for (const Case& c : cases) {
    std::wstring madeFolder;
    InstallProbes probes;
    probes.isRunning = [&](const std::wstring& exe) { return c.running.count(exe) != 0; };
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
    const bool reachedFolder = c.expected != InstallBlock::kUninstallerRunning &&
                               c.expected != InstallBlock::kProductRunning;
    EXPECT_EQ(madeFolder, reachedFolder ? L"C:\\Apps\\Lumadeck" : L"") << c.name;
  }
}

// Folders refused before anything is made or downloaded, as a user types
// them; those accepted are made and used as the file system names them;
// and the longest folder that still holds every name that lands there.
TEST(InstallChecksTest, FoldersThatCannotHoldAnInstallationAreRefusedFirst) {
  const size_t longest = OwnFiles::MaxFolderLength(OwnFiles::Place::kInstallFolder);
  const std::wstring fits = L"C:\\" + std::wstring(longest - 3, L'a');
  size_t longestPath = 0;
  for (const std::wstring& name : OwnFiles::NamesIn(OwnFiles::Place::kInstallFolder)) {
    EXPECT_LE((fits + name).size(), 259u) << name;
    longestPath = std::max(longestPath, (fits + name).size());
  }
  EXPECT_EQ(longestPath, 259u) << "the limit is no tighter than its longest name";
  // As the records compose it: an empty path would be a file in the Windows folder.
  EXPECT_EQ(CombinePath(fits, OwnFiles::kProductIni), fits + L"\\" + OwnFiles::kProductIni);
  struct Case {
    std::wstring path;
    const wchar_t* problem;  // null: accepted
    std::wstring folder;     // what is made and used when accepted
  };
  const Case cases[] = {
      {L"C:\\Apps\\Lumadeck", nullptr, L"C:\\Apps\\Lumadeck"},
      {L"c:/Apps/Lumadeck", nullptr, L"c:\\Apps\\Lumadeck"},
      {L"c:/lab6/fx/fy", nullptr, L"c:\\lab6\\fx\\fy"},
      {L"C:\\Apps\\Lumadeck\\", nullptr, L"C:\\Apps\\Lumadeck"},
      {L"C:\\LumaDouble\\\\Lumadeck", nullptr, L"C:\\LumaDouble\\Lumadeck"},
      {L"C:\\LumaDot\\Lumadeck.", nullptr, L"C:\\LumaDot\\Lumadeck"},
      {L"C:\\LumaSpace\\Lumadeck ", nullptr, L"C:\\LumaSpace\\Lumadeck"},
      {L"C:\\LumaSpace\\Lumadeck . .", nullptr, L"C:\\LumaSpace\\Lumadeck"},
      {L"\\\\server\\share\\Lumadeck", nullptr, L"\\\\server\\share\\Lumadeck"},
      {L"C:\\a\\..\\b", nullptr, L"C:\\b"},
      // Wine drops the blank of ".. " and keeps an empty name; Windows reads
      // "..", the root. Either way what is checked is what is made.
      {L"C:\\lab7\\.. ", nullptr, L"C:\\lab7"},
      {fits, nullptr, fits},
      {fits + L"a", L"too long", L""},
      // Counted as the file system names it.
      {fits + L"\\.", nullptr, fits},
      {L"C:\\x\\..\\" + fits.substr(3) + L"a", L"too long", L""},
      {L"C:\\" + std::wstring(250, L'a'), L"too long", L""},
      {L"C:\\" + std::wstring(258, L'a'), L"too long", L""},
      {L"C:\\", L"drive root", L""},
      {L"C:\\\\", L"drive root", L""},
      {L"C:/", L"drive root", L""},
      {L"C:\\.", L"drive root", L""},
      {L"C:\\...", L"drive root", L""},
      {L"C:\\ ", L"drive root", L""},
      {L"C:\\Apps\\..", L"drive root", L""},
      {L"C:\\..\\..\\.\\", L"drive root", L""},
      {L"\\\\server\\share", L"drive root", L""},
      {L"\\\\server\\share\\", L"drive root", L""},
      {L"\\\\server\\share\\x\\..", L"drive root", L""},
      // A blank or a dot at the end of a name inside the path stays there,
      // and the file system would not find that name again.
      {L"C:\\a \\b", L"a name ends in a blank or a dot", L""},
      {L"C:\\a\\...\\b", L"a name ends in a blank or a dot", L""},
      {L"C:\\a\\ \\b", L"a name ends in a blank or a dot", L""},
      {L"Lumadeck\\rel", L"relative", L""},
      {L"Lumadeck", L"relative", L""},
      {L"C:rel", L"relative", L""},
      {L"C:", L"relative", L""},
      {L"\\rel", L"relative", L""},
      {L"\\\\server", L"relative", L""},
      {L".\\Lumadeck", L"relative", L""},
      {L"", L"empty", L""},
      {L"\\\\?\\C:\\Lumadeck", L"device path", L""},
      {L"\\\\.\\C:\\Lumadeck", L"device path", L""},
      {L"//?/C:/Lumadeck", L"device path", L""},
      {L"//./C:/Lumadeck", L"device path", L""},
      {L"/\\?\\C:\\Lumadeck", L"device path", L""},
  };
  for (const Case& c : cases) {
    const wchar_t* problem = FolderProblem(c.path);
    EXPECT_EQ(problem == nullptr ? std::wstring(L"-") : std::wstring(problem),
              c.problem == nullptr ? std::wstring(L"-") : std::wstring(c.problem))
        << c.path.c_str();
    // A refused folder is refused before it is made; an accepted one is
    // made, checked and handed on under the one name.
    std::vector<std::wstring> asked;
    InstallProbes probes;
    probes.isRunning = [](const std::wstring&) { return false; };
    probes.makeFolder = [&](const std::wstring& path) {
      asked.push_back(path);
      return true;
    };
    probes.freeBytes = [&](const std::wstring& path) {
      asked.push_back(path);
      return 1ull << 40;
    };
    std::wstring folder = L"untouched";
    EXPECT_EQ(CheckInstallStart(c.path, false, probes, &folder),
              c.problem == nullptr ? InstallBlock::kNone : InstallBlock::kInvalidPath)
        << c.path.c_str();
    if (c.problem == nullptr) {
      EXPECT_EQ(asked, (std::vector<std::wstring>{c.folder, c.folder})) << c.path.c_str();
      EXPECT_EQ(folder, c.folder) << c.path.c_str();
    } else {
      EXPECT_TRUE(asked.empty()) << c.path.c_str();
      EXPECT_EQ(folder, L"untouched") << c.path.c_str();
    }
  }
}

// The log says why a folder was refused, in words.
TEST(InstallChecksTest, ARefusedFolderNamesItsReasonInTheLog) {
  struct Case {
    const wchar_t* path;
    bool made;
    uint64_t freeBytes;
    const wchar_t* record;
  } const cases[] = {
      {L"C:\\", true, 1ull << 40, L"folder refused (drive root): C:\\"},
      {L"C:\\Apps\\Lumadeck", false, 1ull << 40, L"folder refused (unwritable): C:\\Apps\\Lumadeck"},
      {L"C:\\Apps\\Lumadeck.", true, 1000, L"folder refused (low space: 1000 bytes free, "
                                                  L"1073741824 needed): C:\\Apps\\Lumadeck"},
      {L"C:\\Apps\\Lumadeck", true, 1ull << 40, nullptr},
  };
  for (const auto& c : cases) {
    TestSupport::DebugCapture capture;
    InstallProbes probes;
    probes.isRunning = [](const std::wstring&) { return false; };
    probes.makeFolder = [&](const std::wstring&) { return c.made; };
    probes.freeBytes = [&](const std::wstring&) { return c.freeBytes; };
    CheckInstallStart(c.path, false, probes);
    std::wstring refusals;
    for (const auto& record : capture.Records()) {
      if (record.text.find(L"folder refused") != std::wstring::npos) refusals += record.text;
    }
    if (c.record == nullptr) {
      EXPECT_EQ(refusals, L"") << c.path;
    } else {
      EXPECT_NE(refusals.find(c.record), std::wstring::npos) << c.path << L": " << refusals;
    }
  }
}

// A drive that does not exist is named as such, through the real probes.
TEST(InstallChecksTest, AMissingDriveIsNamedInTheLog) {
  const DWORD drives = ::GetLogicalDrives();
  wchar_t letter = L'Y';
  while (letter > L'D' && (drives & (1u << (letter - L'A'))) != 0) --letter;
  ASSERT_GT(letter, L'D') << "every drive letter is in use";
  const std::wstring path = std::wstring(1, letter) + L":\\Lumadeck";
  TestSupport::DebugCapture capture;
  EXPECT_EQ(CheckInstallStart(path, true, SystemInstallProbes()), InstallBlock::kInvalidPath);
  bool named = false;
  for (const auto& record : capture.Records()) {
    named = named || record.text.find(L"folder refused (no such drive): " + path) !=
                         std::wstring::npos;
  }
  EXPECT_TRUE(named);
}

// The system probes against the prefix: a folder below the temporary one is
// made, a path through a file is refused, and the test itself is not
// mistaken for the product.
TEST(InstallChecksTest, SystemProbesSeeTheRealSystem) {
  const InstallProbes probes = SystemInstallProbes();
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring base = std::wstring(temp) + L"lumadeck_checks_test";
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
  EXPECT_FALSE(probes.isRunning(OwnFiles::kProductExe));
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(folder.c_str());
  ::RemoveDirectoryW((base + L"\\a").c_str());
  ::RemoveDirectoryW(base.c_str());
}

}  // namespace
