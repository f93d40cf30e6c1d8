// The whole chain without a window: an earlier installation (files and the
// per-user registry record) removed by its own uninstaller, the sample
// package fetched from the endpoint on loopback by the real downloader that
// DownloadType picks, installed, and the package file deleted.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "download/md5.h"
#include "download/part_files.h"
#include "download/run_controller.h"
#include "install/download_installer.h"
#include "install/own_files.h"
#include "tests/download/endpoint_process.h"
#include "tests/install/install_test_support.h"
#include "tests/support/product_record.h"
#include "tests/support/unix_link.h"
#include "utils/private_folder.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

using InstallTest::Event;
using InstallTest::EventRecorder;
using InstallTest::FileExists;
using InstallTest::SampleProgram;
using TestSupport::EndpointServer;
using TestSupport::TempDirectory;

constexpr wchar_t kVendorKey[] = L"Software\\PelkoSoft";
constexpr wchar_t kRecordKey[] = L"Software\\PelkoSoft\\Lumadeck";

std::string FileBytes(const std::wstring& path) {
  std::ifstream in(Utils::ToNarrow(path, CP_ACP), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The record an earlier installation leaves (what the window writes after a
// success), removed again with the key when the test ends.
class InstallRecord {
 public:
  InstallRecord() : existed_(KeyExists(kRecordKey)), vendorExisted_(KeyExists(kVendorKey)) {}
  ~InstallRecord() {
    if (!existed_) ::RegDeleteKeyW(HKEY_CURRENT_USER, kRecordKey);
    if (!vendorExisted_) ::RegDeleteKeyW(HKEY_CURRENT_USER, kVendorKey);
  }
  bool Write(const std::wstring& installPath, const std::wstring& uninstaller) {
    Utils::unique_hkey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS) {
      return false;
    }
    return Set(key.get(), L"InstallPath", installPath) && Set(key.get(), L"UnInstallEp", uninstaller);
  }
  // The uninstaller path the way an installer finds it: "UnInstallEp", or
  // "InstallPath" + "\uninst.ep".
  static std::wstring ReadUninstaller() {
    const std::wstring recorded = Get(L"UnInstallEp");
    if (!recorded.empty()) return recorded;
    const std::wstring dir = Get(L"InstallPath");
    return dir.empty() ? std::wstring() : dir + L"\\uninst.ep";
  }

 private:
  static bool KeyExists(const wchar_t* path) {
    Utils::unique_hkey probe;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, probe.put()) == ERROR_SUCCESS;
  }
  static bool Set(HKEY key, const wchar_t* name, const std::wstring& value) {
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  static std::wstring Get(const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, kRecordKey, name, RRF_RT_ANY, nullptr, buffer, &bytes) !=
        ERROR_SUCCESS) {
      return std::wstring();
    }
    return buffer;
  }
  bool existed_ = false;
  bool vendorExisted_ = false;
};

// The work folder is shared with the real installer: leave it as found.
class WorkFolderGuard {
 public:
  WorkFolderGuard() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    folder_ = std::wstring(temp) + L"~PelkoTemp.92482B06FB471E17";
    existed_ = ::GetFileAttributesW(folder_.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  ~WorkFolderGuard() {
    ::DeleteFileW((folder_ + L"\\Lumadeck_un_asa.exe").c_str());
    if (!existed_) ::RemoveDirectoryW(folder_.c_str());
  }

 private:
  std::wstring folder_;
  bool existed_ = false;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = FileBytes(SampleProgram(L"sample_package.exe"));
    ASSERT_GT(package_.size(), 1000u);
    endpoint_.AddPackage(L"LumadeckSetup.exe", package_);
  }

  // One orchestrator, as the window drives it, to its last event.
  // `onEvent` runs in the window's place, before the orchestrator's own
  // reaction to each event.
  std::vector<Event> Install(const std::wstring& oldUninstaller, const std::wstring& dir,
                             std::initializer_list<int> finals,
                             std::function<void(int code)> onEvent = {}) {
    EventRecorder recorder;
    DownloadCallback record = recorder.Callback();
    auto orchestrator = std::make_unique<CDownloadInstaller>(
        [&](int code, double value, const wchar_t* text) {
          record(code, value, text);
          if (onEvent) onEvent(code);
        },
        options_);
    orchestrator->SetWorkingFolderParentForTesting(temp_.path());
    InstallRequest request;
    request.url = endpoint_.SoftwareUrl(L"download_silent");
    request.oldUninstallerPath = oldUninstaller;
    request.choices.installDir = dir;
    request.choices.quickLaunch = false;
    request.choices.language = L"zh-CN";
    request.processIsAdmin = true;
    orchestrator->Start(request);
    EXPECT_TRUE(recorder.WaitFor(finals, 120000));
    orchestrator.reset();
    return recorder.Events();
  }

  // The package in the working folder the orchestrators make in temp_.
  std::wstring Package() const {
    return temp_.path() + L"\\" + OwnFiles::kWorkingFolder + L"\\" + OwnFiles::kPackage;
  }

  static std::wstring LastText(const std::vector<Event>& events, int code) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->code == code) return it->text;
    }
    return L"<none>";
  }
  static bool Has(const std::vector<Event>& events, int code) {
    for (const auto& e : events) {
      if (e.code == code) return true;
    }
    return false;
  }

  OrchestratorOptions options_;  // for the next orchestrator made
  TestSupport::ProductRecordAside recordAside_;  // before record_: gives back last
  InstallRecord record_;
  WorkFolderGuard workFolder_;
  TempDirectory temp_;
  EndpointServer endpoint_;
  std::string package_;
};

// A run that died left the first part of the package in the working folder:
// the next run finds that folder again and resumes from there (its request
// starts where the part ends). A part file at the place it had beside the
// install folder, here a link to a file of the user's, is never opened.
TEST_F(EndToEnd, ResumesInTheWorkingFolderAndNeverBesideTheInstallFolder) {
  ASSERT_TRUE(endpoint_.Start());
  options_.downloadType = 1;
  const std::wstring dir = temp_.path() + L"\\resumed";
  ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
  const std::string digest = GetFileMd5(SampleProgram(L"sample_package.exe"));
  ASSERT_EQ(digest.size(), 32u);
  const size_t half = package_.size() / 2;
  {
    Utils::HeldFolder dead;
    ASSERT_EQ(Utils::MakePrivateFolder(temp_.path(), OwnFiles::kWorkingFolder, dead),
              Utils::PrivateFolderOutcome::kMade);
    const std::wstring part =
        Download::PartFilePath(dead.Path() + L"\\" + OwnFiles::kPackage, digest, L".part");
    ASSERT_TRUE(TestSupport::WriteTextFile(part, package_.substr(0, half)));
  }
  const std::wstring victim = temp_.path() + L"\\big.db";
  const std::string precious(200000, 'u');
  ASSERT_TRUE(TestSupport::WriteTextFile(victim, precious));
  ASSERT_TRUE(TestSupport::MakeUnixLink(
      victim, Download::PartFilePath(dir + L"\\" + OwnFiles::kPackage, digest, L".part")));

  const auto events = Install(L"", dir, {IST_CODE_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS) << LastText(events, DL_CODE_FAIL);
  bool resumed = false;
  for (const auto& request : endpoint_.Requests()) {
    if (request.method == "GET" && request.range.find("bytes=" + std::to_string(half) + "-") == 0) {
      resumed = true;
    }
  }
  EXPECT_TRUE(resumed) << "the body was asked for from byte " << half;
  EXPECT_TRUE(FileBytes(victim) == precious) << "the linked file keeps its bytes";
  EXPECT_FALSE(FileExists(Package()));
}

TEST_F(EndToEnd, ReplacesAnEarlierInstallationWithEachDownloader) {
  ASSERT_TRUE(endpoint_.Start());
  for (int type : {1, 3, 2}) {
    SCOPED_TRACE("DownloadType " + std::to_string(type));
    options_.downloadType = type;
    const std::wstring first = temp_.path() + L"\\first " + std::to_wstring(type);
    const std::wstring second = temp_.path() + L"\\Program Files\\Lumadeck " + std::to_wstring(type);

    // A first installation, recorded the way the window records it.
    const auto firstRun = Install(L"", first, {IST_CODE_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL});
    ASSERT_EQ(firstRun.back().code, IST_CODE_SUCCESS) << LastText(firstRun, DL_CODE_FAIL);
    ASSERT_TRUE(FileExists(first + L"\\Lumadeck.exe"));
    ASSERT_TRUE(record_.Write(first, first + L"\\uninst.ep"));

    // The new installation removes it first.
    const auto events = Install(InstallRecord::ReadUninstaller(), second,
                                {IST_CODE_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL, UNIST_CODE_FAIL,
                                 UNIST_CODE_ERROR});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().code, UNIST_CODE_PROGRESS);
    EXPECT_TRUE(Has(events, UNIST_CODE_SUCCESS));
    EXPECT_TRUE(Has(events, DL_CODE_SUCCESS));
    EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
    EXPECT_EQ(::GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(FileExists(second + L"\\Lumadeck.exe"));
    EXPECT_TRUE(FileExists(second + L"\\uninst.ep"));
    EXPECT_FALSE(FileExists(Package()));
    EXPECT_EQ(LastText(events, IST_INFO_EXE_PATH), second + L"\\Lumadeck.exe");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kRecordKey);
  }
}

TEST_F(EndToEnd, EachPhaseFailureStopsTheChainThere) {
  // The removal fails: nothing is downloaded.
  ASSERT_TRUE(endpoint_.Start(L"--status 404"));
  const std::wstring old = temp_.path() + L"\\old";
  const auto installed = TestSupport::RunProgram(TestSupport::Quoted(SampleProgram(L"sample_package.exe")) +
                                                 L" /S -uninstscenario=error /D=" + old);
  ASSERT_EQ(installed.exitCode, 0u);
  const std::wstring dir = temp_.path() + L"\\new";
  auto events = Install(old + L"\\uninst.ep", dir, {UNIST_CODE_ERROR, UNIST_CODE_FAIL, IST_CODE_SUCCESS});
  EXPECT_EQ(events.back().code, UNIST_CODE_ERROR);
  EXPECT_FALSE(Has(events, DL_CODE_START));
  EXPECT_TRUE(endpoint_.Requests().empty());

  // The download fails (the endpoint answers 404): nothing is installed.
  events = Install(L"", dir, {DL_CODE_FAIL, IST_CODE_START});
  EXPECT_EQ(events.back().code, DL_CODE_FAIL);
  EXPECT_FALSE(Has(events, IST_CODE_START));
  EXPECT_FALSE(FileExists(Package()));
  EXPECT_FALSE(endpoint_.Requests().empty());
}

TEST_F(EndToEnd, AFailingPackageEndsTheInstallationAndIsDeleted) {
  ASSERT_TRUE(endpoint_.Start());
  options_.downloadType = 1;
  options_.packageArguments = L"-scenario=error";
  const std::wstring dir = temp_.path() + L"\\target";
  const auto events = Install(L"", dir, {IST_CODE_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL});
  EXPECT_TRUE(Has(events, DL_CODE_SUCCESS));
  EXPECT_EQ(events.back().code, IST_CODE_FAIL);
  EXPECT_EQ(events.back().value, 1000);
  EXPECT_EQ(events.back().text, L"安装目录不可写");
  EXPECT_FALSE(FileExists(Package()));
  EXPECT_FALSE(FileExists(dir + L"\\Lumadeck.exe"));
}

// The window hears of the download's success before the orchestrator
// starts the package: at that instant the verified package can be neither
// written, replaced, renamed nor deleted, with any downloader, and the
// package that runs is the one downloaded.
TEST_F(EndToEnd, TheVerifiedPackageCannotBeSwappedBeforeItRuns) {
  ASSERT_TRUE(endpoint_.Start());
  const std::wstring decoy = temp_.path() + L"\\decoy.exe";
  for (int type : {1, 3, 2}) {
    SCOPED_TRACE("DownloadType " + std::to_string(type));
    options_.downloadType = type;
    const std::wstring dir = temp_.path() + L"\\swap " + std::to_wstring(type);
    const std::wstring package = Package();
    ASSERT_TRUE(TestSupport::WriteTextFile(decoy, "not the package"));
    bool written = true, replaced = true, renamed = true, deleted = true;
    const auto events =
        Install(L"", dir, {IST_CODE_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL}, [&](int code) {
          if (code != DL_CODE_SUCCESS) return;
          const Utils::unique_hfile writer(::CreateFileW(
              package.c_str(), GENERIC_WRITE,
              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
              nullptr));
          DWORD count = 0;
          written = writer && ::WriteFile(writer.get(), "MZ junk", 7, &count, nullptr) != 0;
          replaced = ::MoveFileExW(decoy.c_str(), package.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
          renamed = ::MoveFileW(package.c_str(), (package + L".moved").c_str()) != 0;
          deleted = ::DeleteFileW(package.c_str()) != 0;
        });
    EXPECT_FALSE(written);
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(renamed);
    EXPECT_FALSE(deleted);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, IST_CODE_SUCCESS) << LastText(events, DL_CODE_FAIL);
    EXPECT_TRUE(FileExists(dir + L"\\Lumadeck.exe"));
    EXPECT_FALSE(FileExists(package));
    ::DeleteFileW(decoy.c_str());
  }
}

// A downloader that cannot make its worker fails the download at once with
// the system error, with each downloader, and also for the extra run a
// digest mismatch asks for; nothing waits for an event that never comes.
TEST_F(EndToEnd, AWorkerThatCannotStartFailsTheDownload) {
  ASSERT_TRUE(endpoint_.Start(L"--wrong-digest"));
  struct Case {
    int type;
    bool onRetry;  // the start asked for by 1005 fails, not the first
  };
  for (const Case c : {Case{1, false}, Case{3, false}, Case{2, false}, Case{1, true},
                       Case{3, true}}) {
    SCOPED_TRACE("DownloadType " + std::to_string(c.type) + (c.onRetry ? ", on 1005" : ""));
    options_.downloadType = c.type;
    if (!c.onRetry) Download::RunController::SetStartFailureForTesting(ERROR_NOT_ENOUGH_MEMORY);
    const std::wstring dir = temp_.path() + L"\\nothread";
    const auto events = Install(L"", dir, {DL_CODE_FAIL, IST_CODE_START}, [](int code) {
      if (code == DL_CODE_RETRY) {
        Download::RunController::SetStartFailureForTesting(ERROR_NOT_ENOUGH_MEMORY);
      }
    });
    Download::RunController::SetStartFailureForTesting(0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, DL_CODE_FAIL);
    EXPECT_EQ(events.back().value, static_cast<double>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(events.back().text, L"LibCurl");
    EXPECT_EQ(Has(events, DL_CODE_START), c.onRetry);
    EXPECT_EQ(Has(events, DL_CODE_RETRY), c.onRetry);
    EXPECT_FALSE(FileExists(Package()));
  }
}

}  // namespace
