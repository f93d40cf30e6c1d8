#include "app/settings.h"

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

using TestSupport::TempDirectory;
using TestSupport::WriteTextFile;

class SettingsFileTest : public ::testing::Test {
 protected:
  // Each call writes to the same path and loads into a new object, so one test can try several
  // contents in turn. The write is checked with EXPECT_TRUE because the ASSERT macros return
  // without a value and would not compile here.
  InstallerSettings Load(const std::string& content) {
    const std::wstring path = dir_.path() + L"\\PelkoInstallerConfig.ini";
    EXPECT_TRUE(WriteTextFile(path, content));
    InstallerSettings settings;
    LoadSettingsFrom(settings, path);
    return settings;
  }
  TempDirectory dir_;
};

// The network check is a parameter because its default depends on the file: false when there is
// none, true when there is one without the key.
void ExpectDefaults(const InstallerSettings& s, bool isCheckNet) {
  EXPECT_EQ(s.DownloadUrl, BuiltInDownloadUrl());
  EXPECT_EQ(s.DownloadType, 1);
  EXPECT_EQ(s.IsCheckNet, isCheckNet);
  EXPECT_DOUBLE_EQ(s.DownloadScale, 0.7);
  EXPECT_EQ(s.InstCmd, L"");
  EXPECT_EQ(s.LanguageIndex, -1);
  EXPECT_FALSE(s.InsNew);
}

TEST(SettingsTest, BuiltInUrlIsHttpsWithTheFixedPath) {
  const std::wstring url = BuiltInDownloadUrl();
  // With position 0, rfind can match at the very start only, which makes this a prefix test.
  EXPECT_EQ(url.rfind(L"https://", 0), 0u);
  // 13 is the length of "/software/606".
  EXPECT_EQ(url.substr(url.size() - 13), L"/software/606");
}

TEST_F(SettingsFileTest, NoFileGivesDefaults) {
  InstallerSettings settings;
  // A value other than the default of 1 shows that loading resets the field when the file is
  // missing, instead of leaving it alone.
  settings.DownloadType = 9;
  LoadSettingsFrom(settings, dir_.path() + L"\\missing.ini");
  ExpectDefaults(settings, false);
}

TEST_F(SettingsFileTest, FileWithoutTheSectionTurnsTheNetworkCheckOn) {
  ExpectDefaults(Load(""), true);
  // The DownloadType of a foreign section is ignored: the type stays 1, not 3.
  ExpectDefaults(Load("[Other]\r\nDownloadType=3\r\n"), true);
}

TEST_F(SettingsFileTest, ReadsEveryKey) {
  const InstallerSettings s = Load(
      "[Install]\r\nDownloadUrl=http://127.0.0.1:8080/${ROUTE}/software/606\r\n"
      "DownloadType=3\r\nIsCheckNet=false\r\nDownloadScale=0.5\r\nInstCmd=-fail -x\r\n");
  // ${ROUTE} is replaced while loading, here by the route that version names other than XP take.
  EXPECT_EQ(s.DownloadUrl, L"http://127.0.0.1:8080/download_silent/software/606");
  EXPECT_EQ(s.DownloadType, 3);
  EXPECT_FALSE(s.IsCheckNet);
  EXPECT_DOUBLE_EQ(s.DownloadScale, 0.5);
  EXPECT_EQ(s.InstCmd, L"-fail -x");
}

TEST_F(SettingsFileTest, ValueConversions) {
  // Only the exact text "true" turns the network check on. Numbers are read from their leading
  // part, after any spaces: "0.5abc" gives 0.5, and text without a number gives 0 rather than the
  // default.
  struct Case {
    const char* lines;
    bool isCheckNet;
    double scale;
    int type;
  } const cases[] = {
      {"IsCheckNet=TRUE\r\n", false, 0.7, 1},
      {"IsCheckNet=1\r\n", false, 0.7, 1},
      {"IsCheckNet=true\r\n", true, 0.7, 1},
      {"DownloadScale=abc\r\n", true, 0.0, 1},
      {"DownloadScale=0.5abc\r\n", true, 0.5, 1},
      {"DownloadScale=  0.25\r\n", true, 0.25, 1},
      {"DownloadScale=1e999\r\n", true, 0.7, 1},  // out of range: default stays
      {"DownloadType=abc\r\n", true, 0.7, 0},
      {"DownloadType=7\r\n", true, 0.7, 7},
  };
  for (const auto& c : cases) {
    // A row sets one key, so the other two columns check that absent keys keep their defaults.
    const InstallerSettings s = Load(std::string("[Install]\r\n") + c.lines);
    EXPECT_EQ(s.IsCheckNet, c.isCheckNet) << c.lines;
    EXPECT_DOUBLE_EQ(s.DownloadScale, c.scale) << c.lines;
    EXPECT_EQ(s.DownloadType, c.type) << c.lines;
  }
}

TEST_F(SettingsFileTest, LongValueKeepsItsFirst259Characters) {
  // 9 characters of prefix and 291 of filler make 300, well past the 259 that a value from the
  // file keeps.
  const std::string url = "http://h/" + std::string(291, 'u');
  ASSERT_EQ(url.size(), 300u);
  const InstallerSettings s = Load("[Install]\r\nDownloadUrl=" + url + "\r\n");
  EXPECT_EQ(s.DownloadUrl, std::wstring(url.begin(), url.begin() + 259));

  InstallerSettings fromOption;
  // The same URL given as an option is not cut, so the limit belongs to the file path alone.
  ApplyCommandLine(fromOption, L"x.exe -downloadurl=" + std::wstring(url.begin(), url.end()));
  EXPECT_EQ(fromOption.DownloadUrl.size(), 300u);
}

// A list cut at 259 characters would refuse every package: six pins, read
// whole. No pins unless the file names them (a build without a list).
TEST_F(SettingsFileTest, PackageSignersAreReadWhole) {
  ASSERT_EQ(BuiltInPackageSigners(), L"");
  EXPECT_EQ(Load("[Install]\r\nInstCmd=x\r\n").PackageSigners, L"");
  std::string pins;
  for (int i = 0; i < 6; ++i) pins += (i ? ";" : "") + std::string(64, static_cast<char>('a' + i));
  ASSERT_GT(pins.size(), 259u);
  EXPECT_EQ(Load("[Install]\r\nPackageSigners=" + pins + "\r\n").PackageSigners,
            std::wstring(pins.begin(), pins.end()));
}

TEST(CommandLineTest, SplitArguments) {
  const ArgumentMap map = SplitArguments(
      L"\"C:\\Program Files\\setup.exe\" -downloadurl=http://h/a?x=1&y=2 "
      L"\"-instcmd=-a b\" plain -flag -downloadtype=3 -downloadtype=2 /DIR=C:\\A=B -Dir=D:\\");
  const ArgumentMap expected = {
      {L"C:\\Program Files\\setup.exe", L""}, {L"-downloadurl", L"http://h/a?x=1&y=2"},
      {L"-instcmd", L"-a b"}, {L"plain", L""}, {L"-flag", L""}, {L"-downloadtype", L"3"},
      {L"-dir", L"C:\\A=B"}};
  EXPECT_EQ(map, expected);
}

TEST(CommandLineTest, AppliesOptions) {
  struct Case {
    const wchar_t* line;
    InstallerSettings expected;
  };
  const auto with = [](auto change) {
    InstallerSettings s;
    s.DownloadUrl = L"keep";
    change(s);
    return s;
  };
  const Case cases[] = {
      {L"x.exe", with([](InstallerSettings&) {})},
      {L"x.exe -downloadurl", with([](InstallerSettings& s) { s.DownloadUrl = L""; })},
      {L"x.exe -downloadurl=http://h/${ROUTE}/${ROUTE}?a=b=c",
       with([](InstallerSettings& s) { s.DownloadUrl = L"http://h/download_silent/download_silent?a=b=c"; })},
      {L"x.exe -downloadtype=3 -downloadtype=2", with([](InstallerSettings& s) { s.DownloadType = 3; })},
      {L"x.exe -downloadType=3", with([](InstallerSettings& s) { s.DownloadType = 3; })},
      {L"x.exe /DownloadUrl=http://other", with([](InstallerSettings& s) { s.DownloadUrl = L"http://other"; })},
      {L"x.exe -downloadtype=abc \"-language=  2x\"", with([](InstallerSettings& s) {
         s.DownloadType = 0;
         s.LanguageIndex = 2;
       })},
      {L"x.exe -ischecknet=1 -insnew=true", with([](InstallerSettings& s) { s.InsNew = true; })},
      {L"x.exe -ischecknet=true -insnew=True",
       with([](InstallerSettings& s) { s.IsCheckNet = true; })},
      {L"x.exe -downloadscale=0.4x", with([](InstallerSettings& s) { s.DownloadScale = 0.4; })},
      {L"x.exe -downloadscale=none", with([](InstallerSettings& s) { s.DownloadScale = 0.0; })},
      {L"x.exe -downloadscale=1e400", with([](InstallerSettings&) {})},
      {L"x.exe \"-instcmd=-scenario slow\"",
       with([](InstallerSettings& s) { s.InstCmd = L"-scenario slow"; })},
  };
  for (const auto& c : cases) {
    InstallerSettings s;
    s.DownloadUrl = L"keep";
    ApplyCommandLine(s, c.line);
    EXPECT_EQ(s.DownloadUrl, c.expected.DownloadUrl) << c.line;
    EXPECT_EQ(s.DownloadType, c.expected.DownloadType) << c.line;
    EXPECT_EQ(s.IsCheckNet, c.expected.IsCheckNet) << c.line;
    EXPECT_DOUBLE_EQ(s.DownloadScale, c.expected.DownloadScale) << c.line;
    EXPECT_EQ(s.InstCmd, c.expected.InstCmd) << c.line;
    EXPECT_EQ(s.LanguageIndex, c.expected.LanguageIndex) << c.line;
    EXPECT_EQ(s.InsNew, c.expected.InsNew) << c.line;
  }
}

TEST(CommandLineTest, UnattendedOptions) {
  struct Case {
    const wchar_t* line;
    bool silent;
    const wchar_t* dir;
    const wchar_t* log;
    const wchar_t* bad;
  } const cases[] = {
      {L"x.exe", false, L"", L"", L""},
      {L"x.exe -silent", true, L"", L"", L""},
      {L"x.exe -silent=true", true, L"", L"", L""},
      {L"x.exe -silent=1", false, L"", L"", L"-silent"},
      {L"x.exe -silent=false", false, L"", L"", L"-silent"},
      {L"x.exe -silent \"-dir=D:\\Apps\\Lumadeck AI\" -log=C:\\l.log", true,
       L"D:\\Apps\\Lumadeck AI", L"C:\\l.log", L""},
      {L"x.exe -silent -dir=\"C:\\a b\" -dir=E:\\x", true, L"C:\\a b", L"", L""},
      {L"x.exe -silent -dir", true, L"", L"", L"-dir"},
      {L"x.exe -dir= -log=", false, L"", L"", L"-dir"},
      {L"x.exe -silent -log", true, L"", L"", L"-log"},
  };
  for (const auto& c : cases) {
    InstallerSettings s;
    ApplyCommandLine(s, c.line);
    EXPECT_EQ(s.Silent, c.silent) << c.line;
    EXPECT_EQ(s.InstallDir, c.dir) << c.line;
    EXPECT_EQ(s.LogPath, c.log) << c.line;
    EXPECT_EQ(s.BadOption, c.bad) << c.line;
  }
}

// How a deployment script may spell the unattended options: any case and
// '/' read as the options; in a silent run, whatever is no option of ours is
// a bad option, while a window run goes on without it.
TEST(CommandLineTest, OptionSpellings) {
  struct Case {
    const wchar_t* line;
    bool silent;
    const wchar_t* dir;
    const wchar_t* bad;
  } const cases[] = {
      {L"x.exe -Silent", true, L"", L""},
      {L"x.exe -SILENT=true", true, L"", L""},
      {L"x.exe /silent", true, L"", L""},
      {L"x.exe /Silent /Dir=C:\\A", true, L"C:\\A", L""},
      {L"x.exe -silent -DIR=C:\\A", true, L"C:\\A", L""},
      {L"x.exe -silent -Dir=C:\\A -dir=C:\\B", true, L"C:\\A", L""},
      {L"x.exe -silent -InsNew=true -DownloadType=3", true, L"", L""},
      {L"x.exe -silent=TRUE", false, L"", L"-silent"},
      {L"x.exe -silent -slient", true, L"", L"-slient"},
      {L"x.exe -silent -dirr=C:\\A", true, L"", L"-dirr=C:\\A"},
      {L"x.exe -silent --dir=C:\\A", true, L"", L"--dir=C:\\A"},
      // A path with a blank left unquoted: its second half stands alone.
      {L"x.exe -silent -dir=C:\\Program Files\\Lumadeck", true, L"C:\\Program",
       L"Files\\Lumadeck"},
      {L"x.exe -silent \"\"", true, L"", L""},
      {L"x.exe -silent -dir= -slient", true, L"", L"-dir"},
      // Window runs: unknown elements change nothing.
      {L"x.exe -slient", false, L"", L""},
      {L"x.exe -slient -dirr=C:\\A plain", false, L"", L""},
      {L"x.exe silent", false, L"", L""},
  };
  for (const auto& c : cases) {
    InstallerSettings s;
    ApplyCommandLine(s, c.line);
    EXPECT_EQ(s.Silent, c.silent) << c.line;
    EXPECT_EQ(s.InstallDir, c.dir) << c.line;
    EXPECT_EQ(s.BadOption, c.bad) << c.line;
  }
}

TEST(RouteTest, XpNamesTakeTheXpRoute) {
  for (const wchar_t* name : {L"XP", L"XP-", L"XP+"}) {
    EXPECT_EQ(RouteForVersionName(name), L"download_silent_xp") << name;
  }
  // Versions older than XP or close to it, such as 2K and Server 2003, still take the ordinary
  // route.
  for (const wchar_t* name : {L"2K", L"Server 2003", L"Server 2003 R2", L"Vista", L"7", L"10",
                              L"10+", L"7.2.1"}) {
    EXPECT_EQ(RouteForVersionName(name), L"download_silent") << name;
  }
  // A URL without the placeholder comes back unchanged.
  EXPECT_EQ(ResolveDownloadUrl(L"http://h/software/606"), L"http://h/software/606");
}

TEST(WorkFolderTest, CreatedOnceAndFoundAgain) {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring expected = std::wstring(temp) + L"~PelkoTemp.92482B06FB471E17\\";
  // Noted before the first call, so that the cleanup below removes the folder only if this test
  // made it.
  const bool existed = ::GetFileAttributesW(expected.c_str()) != INVALID_FILE_ATTRIBUTES;
  const std::wstring first = GetWorkFolder();
  EXPECT_EQ(first, expected);
  // Stops the test here on failure, since back() on an empty string is undefined.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), L'\\');
  EXPECT_NE(first.find(L"\\~PelkoTemp.92482B06FB471E17\\"), std::wstring::npos);
  EXPECT_NE(::GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);
  // The folder exists by now, and that must count as success with the same path.
  EXPECT_EQ(GetWorkFolder(), first);
  if (!existed) ::RemoveDirectoryW(first.c_str());
}

TEST(WorkFolderTest, EmptyWhenTheFolderCannotBeCreated) {
  // GetTempPathW looks at TMP first, so a parent that does not exist makes creating the folder
  // fail. The old value is saved to be restored.
  wchar_t old[MAX_PATH + 1] = {};
  ::GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1);
  ::SetEnvironmentVariableW(L"TMP", L"Z:\\no\\such\\parent\\");
  // The result is checked only after TMP is restored; a null value removes the variable if it was
  // unset before.
  const std::wstring folder = GetWorkFolder();
  ::SetEnvironmentVariableW(L"TMP", old[0] ? old : nullptr);
  EXPECT_EQ(folder, L"");
}

}  // namespace
