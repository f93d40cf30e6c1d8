// The version name and the download route against the Windows versions
// Wine can be told to report for one program.
#include <gtest/gtest.h>

#include "tests/foundation/probe_paths.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

using namespace TestSupport;

// The last part is the program's file name, so the setting reaches the probe and not this test.
constexpr wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\settings_probe.exe";

// Tells Wine which version to report to settings_probe.exe; removes the key
// again on destruction.
class ReportedVersion {
 public:
  // The value must be in place before the probe starts. Its size is in bytes and includes the
  // terminator: "win7" gives (4 + 1) * 2 = 10.
  explicit ReportedVersion(const wchar_t* version) {
    Utils::unique_hkey key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kAppDefaults, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      key.put(), nullptr);
    ::RegSetValueExW(key.get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  }
  ~ReportedVersion() { ::RegDeleteKeyW(HKEY_CURRENT_USER, kAppDefaults); }
};

TEST(OsVersionWineTest, NameAndRouteFollowTheReportedVersion) {
  // Only the XP row expects the route with the "_xp" ending; Server 2003 already takes the common
  // one.
  struct Case {
    const wchar_t* wineVersion;
    const char* name;
    const char* route;
  } const cases[] = {
      {L"winxp", "Windows XP", "download_silent_xp"},
      {L"win2003", "Windows Server 2003", "download_silent"},
      {L"win7", "Windows 7", "download_silent"},
      {L"win10", "Windows 10", "download_silent"},
  };
  for (const auto& c : cases) {
    // Lives until the end of the loop body, so the key is there while the probe runs and gone
    // before the next version is set.
    ReportedVersion reported(c.wineVersion);
    // The placeholder appears twice to show that every occurrence is replaced, not just the first.
    const ProgramRun run = RunProgram(Quoted(FoundationProgram(L"settings_probe.exe")) +
                                      L" -downloadurl=http://h/${ROUTE}/x/${ROUTE}");
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.output.find(std::string("OsVersion=") + c.name + "\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(std::string("DownloadUrl=http://h/") + c.route + "/x/" + c.route +
                              "\n"),
              std::string::npos)
        << run.output;
  }
}

}  // namespace
