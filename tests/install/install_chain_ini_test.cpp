// The product's set.ini across a package's attempt: written when the
// package starts, given back as it was when the package fails.
#include "install/install_chain.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/environment_aside.h"
#include "tests/support/run_program.h"
#include "utils/unique_handle.h"

namespace {

using TestSupport::TempDirectory;

std::string ReadBytes(const std::wstring& path) {
  const Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  if (!file) return "<none>";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  if (!::ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) {
    return "<unread>";
  }
  bytes.resize(got);
  return bytes;
}

TEST(InstallChainIni, AFailedPackageLeavesTheUsersSetIniAsItWas) {
  TempDirectory temp;
  // The analytics stamp goes under APPDATA.
  TestSupport::EnvironmentAside appData(L"APPDATA", temp.path());
  const std::string users = "[User]\r\nTheme=dark\r\n";
  struct Case {
    const char* name;
    bool existed;
    bool packageFails;
  };
  const Case cases[] = {
      {"the user's file, package fails: as it was", true, true},
      {"no file before, package fails: none after", false, true},
      {"the user's file, package succeeds: the keys stay", true, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring dir = temp.path() + L"\\dir" + std::to_wstring(++round);
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring setIni = dir + L"\\set.ini";
    if (c.existed) {
      ASSERT_TRUE(TestSupport::WriteTextFile(setIni, users));
    }
    CInstallChain chain([](int, double, const wchar_t*) {}, InstallChainSettings());
    chain.Records().installDir = dir;
    chain.UpdateRecordsFor(IST_CODE_START, L"");
    ASSERT_NE(ReadBytes(setIni).find("AppName=Lumadeck"), std::string::npos) << "written at the start";
    if (c.packageFails) {
      chain.UpdateRecordsFor(IST_CODE_FAIL, L"");
      EXPECT_EQ(ReadBytes(setIni), c.existed ? users : "<none>");
    } else {
      chain.UpdateRecordsFor(IST_CODE_SUCCESS, L"");
      chain.WriteInstalledRecords();
      const std::string after = ReadBytes(setIni);
      EXPECT_NE(after.find("Theme=dark"), std::string::npos);
      EXPECT_NE(after.find("AppName=Lumadeck"), std::string::npos);
    }
  }
}

}  // namespace
