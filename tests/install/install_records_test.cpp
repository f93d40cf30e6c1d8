#include "install/install_records.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cwctype>
#include <string>

#include "tests/support/run_program.h"

namespace {

using TestSupport::TempDirectory;
using TestSupport::WriteTextFile;

constexpr const wchar_t* kTestKey = L"Software\\PelkoSoft\\LumadeckRecordsTest";

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[512] = {};
  ::GetPrivateProfileStringW(section, key, L"<missing>", value, 512, file.c_str());
  return value;
}

// Every test runs against its own registry key and its own APPDATA, and
// removes both afterwards.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    records.SetProductKeyForTesting(kTestKey);
    wchar_t saved[MAX_PATH] = {};
    savedAppData = ::GetEnvironmentVariableW(L"APPDATA", saved, MAX_PATH) ? saved : L"";
    appData = temp.path() + L"\\roaming";
    ::CreateDirectoryW(appData.c_str(), nullptr);
    ::SetEnvironmentVariableW(L"APPDATA", appData.c_str());
  }
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
    ::SetEnvironmentVariableW(L"APPDATA", savedAppData.empty() ? nullptr : savedAppData.c_str());
  }
  std::wstring MakeDir(const wchar_t* name) {
    const std::wstring dir = temp.path() + L"\\" + name;
    ::CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
  }

  TempDirectory temp;
  std::wstring appData;
  std::wstring savedAppData;
  CInstallRecords records;
};

TEST_F(RecordsTest, ReadsTheRecordAndFallsBackToUninstEp) {
  records.ReadInstallRecord();
  EXPECT_TRUE(records.existingInstallDir.empty());
  EXPECT_TRUE(records.existingUninstaller.empty());

  ASSERT_TRUE(records.WriteRegistryValue(L"InstallPath", L"C:\\Apps\\Lumadeck"));
  records.ReadInstallRecord();
  EXPECT_EQ(records.existingInstallDir, L"C:\\Apps\\Lumadeck");
  EXPECT_EQ(records.existingUninstaller, L"C:\\Apps\\Lumadeck\\uninst.ep");

  ASSERT_TRUE(records.WriteRegistryValue(L"UnInstallEp", L"D:\\un\\remove.exe"));
  records.ReadInstallRecord();
  EXPECT_EQ(records.existingUninstaller, L"D:\\un\\remove.exe");

  // Stored data includes the terminating NUL; a value of another type is
  // still read back as text.
  HKEY key;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD type = 0, bytes = 0;
  ::RegQueryValueExW(key, L"InstallPath", nullptr, &type, nullptr, &bytes);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, (wcslen(L"C:\\Apps\\Lumadeck") + 1) * sizeof(wchar_t));
  const wchar_t expandable[] = L"%TEMP%\\x";
  ::RegSetValueExW(key, L"InstallPath", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(expandable), sizeof(expandable) - 2);  // no NUL
  ::RegCloseKey(key);
  records.ReadInstallRecord();
  EXPECT_EQ(records.existingInstallDir, L"%TEMP%\\x");
}

TEST_F(RecordsTest, DefaultDirectoryIsTheRecordedOneOnlyWhileItsUninstallerExists) {
  // Wine's console user has no administrator privilege level, so this
  // prefix normally takes the machine-wide branch.
  records.LearnAdministratorFacts();
  const std::wstring first = records.GetDefaultInstallDir();
  const std::wstring perUser = records.consoleUserIsAdmin && records.processIsAdmin
                                   ? appData + L"\\pelko\\Lumadeck"
                                   : first;
  EXPECT_EQ(first, perUser);

  const std::wstring installed = MakeDir(L"installed");
  records.WriteRegistryValue(L"InstallPath", installed);
  records.ReadInstallRecord();
  EXPECT_EQ(records.GetDefaultInstallDir(), perUser) << "uninst.ep is missing";
  EXPECT_NE(perUser, installed);
  ASSERT_TRUE(WriteTextFile(installed + L"\\uninst.ep", "x"));
  EXPECT_EQ(records.GetDefaultInstallDir(), installed);

  // Without APPDATA the machine-wide folder is the base.
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
  records.ReadInstallRecord();
  ::SetEnvironmentVariableW(L"APPDATA", nullptr);
  const std::wstring machine = records.GetDefaultInstallDir();
  EXPECT_TRUE(machine.find(L"Program Files") != std::wstring::npos) << machine;
  EXPECT_TRUE(machine.size() > 9 && machine.substr(machine.size() - 9) == L"\\Lumadeck");
}

TEST_F(RecordsTest, CustomDirectoryKeepsTheDefaultSpellingForTheSamePlace) {
  const std::wstring def = records.GetDefaultInstallDir();
  std::wstring upper = def;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  struct Case {
    std::wstring typed;
    std::wstring expected;
  } cases[] = {
      {def + L"\\", def},
      {upper, def},
      {def + L"2", def + L"2"},
      {L"Q:\\Elsewhere\\Lumadeck", L"Q:\\Elsewhere\\Lumadeck"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records.GetCustomInstallDir(c.typed), c.expected) << c.typed;
  }
}

TEST_F(RecordsTest, OnlyIsOverrideFalseInTheRecordedDirectoryKeepsTheOldVersion) {
  const std::wstring installed = MakeDir(L"installed");
  const std::wstring other = MakeDir(L"other");
  records.existingInstallDir = installed;
  EXPECT_FALSE(records.KeepsOldVersion(installed)) << "no set.ini";
  struct Case {
    const char* ini;
    const std::wstring* dir;
    bool keeps;
  } cases[] = {
      {"[Uninstall]\r\nIsOverride=false\r\n", &installed, true},
      {"[Uninstall]\r\nIsOverride=False\r\n", &installed, false},
      {"[Uninstall]\r\nIsOverride=true\r\n", &installed, false},
      {"[Uninstall]\r\nIsOverride=false\r\n", &other, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTextFile(*c.dir + L"\\set.ini", c.ini));
    EXPECT_EQ(records.KeepsOldVersion(*c.dir), c.keeps) << c.ini;
  }
  ASSERT_TRUE(WriteTextFile(installed + L"\\set.ini", "[Uninstall]\r\nIsOverride=false\r\n"));
  EXPECT_TRUE(records.KeepsOldVersion(installed + L"\\")) << "same place, other spelling";
}

TEST_F(RecordsTest, WritesUnInstallEpOnlyForAnExistingFile) {
  const std::wstring dir = MakeDir(L"product");
  records.installDir = dir;
  records.WriteInstallRecord();
  std::wstring value;
  EXPECT_TRUE(records.ReadRegistryValue(L"InstallPath", value));
  EXPECT_EQ(value, dir);
  EXPECT_FALSE(records.ReadRegistryValue(L"UnInstallEp", value));
  EXPECT_EQ(records.uninstallerPath, dir + L"\\uninst.ep");

  ASSERT_TRUE(WriteTextFile(dir + L"\\remove.exe", "x"));
  records.uninstallerPath = dir + L"\\remove.exe";
  records.WriteInstallRecord();
  EXPECT_TRUE(records.ReadRegistryValue(L"UnInstallEp", value));
  EXPECT_EQ(value, dir + L"\\remove.exe");
}

TEST_F(RecordsTest, ProductIniCarriesTheInstallerNameAFreshDeviceIdAndTheTimeStamp) {
  records.installDir = MakeDir(L"product");
  const std::wstring setIni = records.installDir + L"\\set.ini";
  records.WriteProductIni();

  wchar_t module[MAX_PATH];
  ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  EXPECT_EQ(ReadIni(setIni, L"Install", L"APPStore"), ::PathFindFileNameW(module));
  EXPECT_EQ(ReadIni(setIni, L"Install", L"AppName"), L"Lumadeck");
  const std::wstring first = ReadIni(setIni, L"Install", L"DeviceID");
  ASSERT_EQ(first.size(), 32u);
  for (size_t i = 0; i < first.size(); ++i) {
    const wchar_t c = first[i];
    const bool lowerGroup = i >= 12 && i < 16;
    EXPECT_TRUE(std::iswdigit(c) || (lowerGroup ? (c >= L'a' && c <= L'f') : (c >= L'A' && c <= L'F')))
        << first;
  }
  const std::wstring analytics = appData + L"\\PelkoData\\Lumadeck\\PKSensorsAnalytics.ini";
  EXPECT_EQ(ReadIni(setIni, L"Install", L"PKSensorsAnalyticsIni"), analytics);
  const std::wstring stamp = ReadIni(analytics, L"Init", L"UpdateTime");
  int y, mo, d, h, mi, s;
  ASSERT_EQ(swscanf(stamp.c_str(), L"%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << stamp;
  EXPECT_EQ(stamp.size(), 19u) << stamp;

  records.WriteProductIni();
  EXPECT_NE(ReadIni(setIni, L"Install", L"DeviceID"), first);
}

TEST_F(RecordsTest, ProductIniWithoutADataFolderSkipsOnlyTheAnalytics) {
  // APPDATA below a plain file: the data folder cannot be created.
  const std::wstring blocker = temp.path() + L"\\blocker";
  ASSERT_TRUE(WriteTextFile(blocker, "x"));
  ::SetEnvironmentVariableW(L"APPDATA", blocker.c_str());
  records.installDir = MakeDir(L"product");
  const std::wstring setIni = records.installDir + L"\\set.ini";
  records.WriteProductIni();
  EXPECT_EQ(ReadIni(setIni, L"Install", L"AppName"), L"Lumadeck");
  EXPECT_EQ(ReadIni(setIni, L"Install", L"PKSensorsAnalyticsIni"), L"<missing>");
}

// A folder too long for "<folder>\\set.ini" writes nothing, least of all a
// bare ".ini" or "set.ini", which the private-profile calls put in the
// Windows folder; the records of a folder that fits still land there.
TEST_F(RecordsTest, ProductIniOfAFolderTooLongWritesNothing) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring strays[] = {std::wstring(windows) + L"\\.ini",
                                 std::wstring(windows) + L"\\set.ini"};
  for (const auto& stray : strays) ::DeleteFileW(stray.c_str());
  for (size_t length : {253u, 256u, 259u}) {
    records.installDir = L"C:\\" + std::wstring(length - 3, L'a');
    records.WriteProductIni();
    for (const auto& stray : strays) {
      EXPECT_EQ(::GetFileAttributesW(stray.c_str()), INVALID_FILE_ATTRIBUTES)
          << length << " " << stray.c_str();
    }
  }
  for (const auto& stray : strays) ::DeleteFileW(stray.c_str());
}

}  // namespace

// The folder button's composition: a backslash only where the folder lacks one.
TEST(CombinePathTest, AddsTheNameWithOneBackslash) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* expected;
  } cases[] = {
      {L"D:\\Tools", L"D:\\Tools\\Lumadeck"},
      {L"D:\\Tools\\", L"D:\\Tools\\Lumadeck"},
      {L"D:\\", L"D:\\Lumadeck"},
      {L"\\\\server\\share", L"\\\\server\\share\\Lumadeck"},
  };
  for (const Case& c : cases) EXPECT_EQ(CombinePath(c.folder, L"Lumadeck"), c.expected) << c.folder;
}
