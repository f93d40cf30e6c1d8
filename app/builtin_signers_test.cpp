// A build with its own signer pins (LUMADECK_PACKAGE_SIGNERS, set for this
// test program only) keeps them whatever the settings file says.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "tests/support/run_program.h"

namespace {

TEST(BuiltInSigners, TheSettingsFileCannotReplaceThem) {
  ASSERT_EQ(BuiltInPackageSigners(), L"builtin-pin");
  TestSupport::TempDirectory dir;
  const std::wstring path = dir.path() + L"\\PelkoInstallerConfig.ini";
  const struct {
    const char* content;
  } cases[] = {
      {"[Install]\r\nPackageSigners=attacker-pin\r\n"},
      {"[Install]\r\nPackageSigners=\r\n"},
      {"[Install]\r\nInstCmd=x\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(TestSupport::WriteTextFile(path, c.content));
    InstallerSettings settings;
    LoadSettingsFrom(settings, path);
    EXPECT_EQ(settings.PackageSigners, L"builtin-pin") << c.content;
  }
  InstallerSettings noFile;
  LoadSettingsFrom(noFile, dir.path() + L"\\missing.ini");
  EXPECT_EQ(noFile.PackageSigners, L"builtin-pin");
}

}  // namespace
