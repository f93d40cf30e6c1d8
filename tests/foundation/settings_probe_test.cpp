// The settings as the real start-up fills them: the file beside the program,
// then its command line.
#include <gtest/gtest.h>

#include "tests/foundation/probe_paths.h"

namespace {

using namespace TestSupport;

// Every test gets a fresh fixture and so its own copy of the program in its own directory. A
// settings file written to dir_ then lies beside that copy, and a test that writes none has none
// there.
class SettingsProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = dir_.path() + L"\\settings_probe.exe";
    // A failed copy is fatal here, which keeps the test body from running a program that is not
    // there.
    ASSERT_TRUE(::CopyFileW(FoundationProgram(L"settings_probe.exe").c_str(), probe_.c_str(),
                            FALSE));
  }
  std::string Run(const std::wstring& arguments) {
    const ProgramRun run = RunProgram(Quoted(probe_) + L" " + arguments);
    // Not an ASSERT: those return without a value and cannot be used in a function that returns
    // the output.
    EXPECT_TRUE(run.finished);
    return run.output;
  }
  TempDirectory dir_;
  std::wstring probe_;
};

TEST_F(SettingsProbeTest, DefaultsWithoutASettingsFile) {
  const std::string out = Run(L"");
  EXPECT_NE(out.find("DownloadUrl=https://"), std::string::npos);
  EXPECT_NE(out.find("/software/606\n"), std::string::npos);
  EXPECT_NE(out.find("\nDownloadType=1\nIsCheckNet=false\nDownloadScale=0.700000\nInstCmd=\n"
                     "LanguageIndex=-1\nInsNew=false\n"),
            std::string::npos)
      << out;
}

TEST_F(SettingsProbeTest, FileBesideTheProgramThenTheCommandLine) {
  ASSERT_TRUE(WriteTextFile(dir_.path() + L"\\PelkoInstallerConfig.ini",
                            "[Install]\r\nDownloadUrl=http://127.0.0.1:9/software/606\r\n"
                            "DownloadType=2\r\nInstCmd=-from-file\r\n"));
  const std::string out = Run(L"-downloadtype=3 -language=1 -insnew=true");
  // DownloadType is 2 in the file and 3 in the arguments, so 3 must win; InstCmd is only in the
  // file and must survive.
  EXPECT_NE(out.find("DownloadUrl=http://127.0.0.1:9/software/606\nDownloadType=3\n"
                     "IsCheckNet=true\nDownloadScale=0.700000\nInstCmd=-from-file\n"
                     "LanguageIndex=1\nInsNew=true\n"),
            std::string::npos)
      << out;
}

}  // namespace
