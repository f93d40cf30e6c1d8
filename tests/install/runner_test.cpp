// The child-process record, CInstaller and UnInstaller against the sample
// programs, for real: pipes, processes, files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "install/child_process.h"
#include "install/download_installer.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "tests/install/install_test_support.h"

namespace {

using InstallTest::EventRecorder;
using InstallTest::FileExists;
using InstallTest::SampleProgram;
using TestSupport::Quoted;
using TestSupport::TempDirectory;

std::wstring PackageExe() { return SampleProgram(L"sample_package.exe"); }

// A command line of exactly `length` characters that runs the package's
// quiet "-linger" mode.
std::wstring PaddedLinger(size_t length) {
  std::wstring line = Quoted(PackageExe()) + L" -linger=1 -pad=";
  line.append(length - line.size(), L'x');
  return line;
}

std::vector<std::string> RunAndReadLines(const std::wstring& commandLine) {
  ChildProcess child;
  child.Start(commandLine);
  std::vector<std::string> lines;
  ReadOutputLines(child, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(child.HasEnded());
  child.Close();
  child.Close();
  return lines;
}

TEST(ChildProcess, QuotedPathWithBlanksStartsAndOutputIsReadToTheEnd) {
  TempDirectory temp;
  const std::wstring dir = temp.path() + L"\\with blanks";
  ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
  const std::wstring copy = dir + L"\\pkg copy.exe";
  ASSERT_TRUE(::CopyFileW(PackageExe().c_str(), copy.c_str(), FALSE));
  const auto lines = RunAndReadLines(Quoted(copy) + L" /S /D=" + dir + L"\\product");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Encode=UTF8\r");
  EXPECT_EQ(lines.back(), "State=Success\r");
  EXPECT_TRUE(FileExists(dir + L"\\product\\Lumadeck.exe"));
}

TEST(ChildProcess, CommandLineLimitAndMissingProgram) {
  EXPECT_NO_THROW(RunAndReadLines(PaddedLinger(1023)));
  ChildProcess tooLong;
  EXPECT_THROW(tooLong.Start(PaddedLinger(1024)), Utils::Exception);
  ChildProcess missing;
  EXPECT_THROW(missing.Start(L"\"C:\\no such dir\\nothing.exe\" /S"), Utils::Exception);
  missing.Close();
}

// A grandchild that inherited the output must not keep the reader waiting
// after the child itself has ended.
TEST(ChildProcess, GrandchildHoldingTheOutputDoesNotHoldTheReader) {
  TempDirectory temp;
  const auto lines = RunAndReadLines(Quoted(PackageExe()) + L" -scenario=grandchild /D=" +
                                     temp.path() + L"\\p");
  DWORD grandchild = 0;
  for (const auto& line : lines) {
    if (line.rfind("Message=grandchild ", 0) == 0) grandchild = std::stoul(line.substr(19));
  }
  ASSERT_NE(grandchild, 0u);
  EXPECT_TRUE(InstallTest::ProcessAlive(grandchild));
  EXPECT_EQ(lines.back(), "State=Success\r");
  InstallTest::EndProcess(grandchild);
}

struct PackageRun {
  std::vector<InstallTest::Event> events;
  std::wstring dir;
};

// Runs the package through CInstaller with extra arguments, to its final
// event.
class PackageRunner {
 public:
  explicit PackageRunner(const std::wstring& instCmd, const std::wstring& packagePath = PackageExe()) {
    dir_ = temp_.path() + L"\\Lumadeck AI";
    installer_ = std::make_unique<CInstaller>(recorder_.Callback(), Quoted(packagePath), dir_,
                                              true, false, false);
    installer_->SetLanguage(L"ja-JP");
    installer_->SetPackageArguments(instCmd);
  }

  std::vector<InstallTest::Event> Run(Utils::unique_hfile verified = {}) {
    installer_->Start(std::move(verified));
    EXPECT_TRUE(recorder_.WaitFor({IST_CODE_SUCCESS, IST_CODE_FAIL}));
    installer_.reset();  // joins the worker: no event can follow
    return recorder_.Events();
  }
  const std::wstring& dir() const { return dir_; }
  CInstaller& installer() { return *installer_; }

 private:
  TempDirectory temp_;
  std::wstring dir_;
  EventRecorder recorder_;
  std::unique_ptr<CInstaller> installer_;
};

int FinalCount(const std::vector<InstallTest::Event>& events) {
  return static_cast<int>(std::count_if(events.begin(), events.end(), [](const auto& e) {
    return e.code == IST_CODE_SUCCESS || e.code == IST_CODE_FAIL;
  }));
}

TEST(CInstaller, InstallsTheProductWithEventsInOrder) {
  PackageRunner run(L"");
  const auto events = run.Run();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].code, IST_CODE_START);
  EXPECT_EQ(events[1].code, IST_CODE_PROGRESS);
  EXPECT_EQ(events[1].value, 0);
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  EXPECT_EQ(events.back().value, 0);
  EXPECT_EQ(FinalCount(events), 1);
  std::vector<double> progress;
  bool sawPath = false, sawExe = false, sawUninstEp = false, sawStyle = false, sawClose = false;
  for (const auto& e : events) {
    EXPECT_EQ(e.threadId, events[0].threadId);  // all on the worker
    EXPECT_NE(e.threadId, ::GetCurrentThreadId());
    if (e.code == IST_CODE_PROGRESS) progress.push_back(e.value);
    sawPath |= e.code == IST_INFO_INST_PATH && e.text == run.dir();
    sawExe |= e.code == IST_INFO_EXE_PATH && e.text == run.dir() + L"\\Lumadeck.exe";
    sawUninstEp |= e.code == IST_INFO_UNINST_EP && e.text == run.dir() + L"\\uninst.ep";
    sawStyle |= e.code == IST_INFO_STARTUP_STYLE && e.value == 2;
    sawClose |= e.code == IST_INFO_FINISH_CLOSE_DETENTION && e.value == 4294967295.0;
  }
  EXPECT_TRUE(sawPath && sawExe && sawUninstEp && sawStyle && sawClose);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_TRUE(FileExists(run.dir() + L"\\Lumadeck.exe"));
  EXPECT_TRUE(FileExists(run.dir() + L"\\uninst.ep"));
  wchar_t language[32] = {};
  ::GetPrivateProfileStringW(L"Install", L"Language", L"", language, 32,
                             (run.dir() + L"\\config.ini").c_str());
  EXPECT_STREQ(language, L"ja-JP");
}

// The package runs only while its path names the file that was verified
// and handed over held: a path that names another file runs nothing.
TEST(CInstaller, RunsOnlyTheVerifiedFile) {
  TempDirectory temp;
  const std::wstring package = temp.path() + L"\\package.exe";
  const std::wstring verified = temp.path() + L"\\verified.exe";
  ASSERT_TRUE(::CopyFileW(PackageExe().c_str(), package.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(PackageExe().c_str(), verified.c_str(), FALSE));
  const auto hold = [](const std::wstring& path) {
    return Utils::unique_hfile(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  };
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same ? "the held file" : "another file, the same bytes");
    PackageRunner run(L"", package);
    Utils::unique_hfile held = hold(same ? package : verified);
    ASSERT_TRUE(held);
    const auto events = run.Run(std::move(held));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, same ? IST_CODE_SUCCESS : IST_CODE_FAIL);
    EXPECT_EQ(events.back().value, same ? 0 : 2);
    EXPECT_EQ(FileExists(run.dir() + L"\\Lumadeck.exe"), same);
  }
}

struct ScenarioCase {
  const wchar_t* instCmd;
  int finalCode;
  double finalValue;
  std::wstring finalText;
  bool reportsDir;  // got as far as "InstPath="
};

// Each scenario ends in exactly one final event, the right one, wherever
// the reads happen to cut the output.
TEST(CInstaller, ScenariosEndInTheirOutcome) {
  const std::vector<ScenarioCase> cases = {
      {L"-scenario=fail", IST_CODE_FAIL, 0, L"安装包安装失败", false},
      {L"-scenario=error", IST_CODE_FAIL, 1000, L"安装目录不可写", false},
      {L"-scenario=splitline", IST_CODE_FAIL, 0, L"安装包安装失败", false},
      {L"-scenario=lastwords", IST_CODE_FAIL, 0, L"安装包安装失败", true},
      {L"-scenario=exit259", IST_CODE_SUCCESS, 1, L"", true},
      {L"-scenario=silent", IST_CODE_SUCCESS, 1, L"", false},
      {L"-scenario=stderrflood", IST_CODE_SUCCESS, 0, L"", true},
      {L"-scenario=readinput", IST_CODE_SUCCESS, 0, L"", true},
      {L"-scenario=slow", IST_CODE_SUCCESS, 0, L"", true},
      {L"-scenario=bytewise", IST_CODE_SUCCESS, 0, L"", true},
      {L"-scenario=bytewise -scenario=splitline", IST_CODE_FAIL, 0, L"安装包安装失败", false},
      {L"-scenario=nonewline", IST_CODE_FAIL, 0, L"安装包安装失败", false},
      {L"-scenario=hugeline", IST_CODE_SUCCESS, 0, L"", true},
      {L"-scenario=flood", IST_CODE_SUCCESS, 0, L"", true},
      // Whatever follows the deciding line in later reads changes nothing.
      {L"-scenario=afteroutcome", IST_CODE_SUCCESS, 0, L"", true},
      // What comes in the same write counts: the last deciding line wins.
      {L"-scenario=onewritefail", IST_CODE_FAIL, 1000, L"late", true},
  };
  for (const auto& c : cases) {
    PackageRunner run(c.instCmd);
    const auto events = run.Run();
    ASSERT_FALSE(events.empty()) << c.instCmd;
    EXPECT_EQ(FinalCount(events), 1) << c.instCmd;
    // The directory line comes after any long line, split line or flood.
    EXPECT_EQ(std::any_of(events.begin(), events.end(),
                          [&](const auto& e) {
                            return e.code == IST_INFO_INST_PATH && e.text == run.dir();
                          }),
              c.reportsDir)
        << c.instCmd;
    EXPECT_EQ(events.back().code, c.finalCode) << c.instCmd;
    EXPECT_EQ(events.back().value, c.finalValue) << c.instCmd;
    EXPECT_EQ(events.back().text, c.finalText) << c.instCmd;
  }
}

std::vector<std::wstring> Messages(const std::vector<InstallTest::Event>& events) {
  std::vector<std::wstring> messages;
  for (const auto& e : events) {
    if (e.code == IST_INFO_MESSAGE) messages.push_back(e.text);
  }
  return messages;
}

TEST(CInstaller, LinesCutAcrossReadsArriveWhole) {
  PackageRunner run(L"-scenario=splitchar -scenario=longline");
  const auto events = run.Run();
  const auto messages = Messages(events);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], L"中文");  // code page 936, cut inside the first character
  EXPECT_EQ(messages[1], std::wstring(700, L'm'));
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);

  PackageRunner utf8(L"-scenario=utf8char");
  EXPECT_EQ(Messages(utf8.Run()), std::vector<std::wstring>{L"中"});
}

// Every progress line reaches the window as a share: clamped to 0..1, and 0
// when it is no plain decimal.
TEST(CInstaller, EveryProgressLineIsAShare) {
  PackageRunner run(L"-scenario=badprogress");
  std::vector<double> progress;
  for (const auto& e : run.Run()) {
    if (e.code == IST_CODE_PROGRESS) progress.push_back(e.value);
  }
  EXPECT_EQ(progress, (std::vector<double>{0, 0.1, 1, 0, 0, 0, 0, 0, 0.3, 0.6, 0.9, 1}));
}

// The lines written together with the deciding one raise their events.
TEST(CInstaller, LinesThatCameWithTheOutcomeCount) {
  PackageRunner run(L"-scenario=onewrite");
  const auto events = run.Run();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  EXPECT_EQ(events.back().value, 0);
  // The package's own "UserStartup" line first, then the one after success.
  std::vector<double> styles;
  for (const auto& e : events) {
    if (e.code == IST_INFO_STARTUP_STYLE) styles.push_back(e.value);
  }
  EXPECT_EQ(styles, (std::vector<double>{2, 1}));
}

// The package reads its arguments with CommandLineToArgvW: a directory that
// ends in a backslash, holds blanks or Chinese, and a language, each arrive
// as one argument; "/D=" stays the raw last one.
TEST(CInstaller, PathsInTheCommandLineArriveWhole) {
  PackageRunner run(L"-scenario=args");
  const std::wstring dir = run.dir() + L"\\游戏 目录\\";
  run.installer().SetInstallDir(dir);
  const auto messages = Messages(run.Run());
  const auto has = [&](const std::wstring& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  EXPECT_TRUE(has(L"arg:-instdir=" + dir));
  EXPECT_TRUE(has(L"arg:-inslang=ja-JP"));
  EXPECT_TRUE(has(L"arg:-scenario=args"));
  EXPECT_TRUE(has(L"tail:" + dir));
  EXPECT_TRUE(has(L"arg:" + PackageExe()));
  EXPECT_TRUE(FileExists(dir + L"Lumadeck.exe"));
}

// Silent for the limit, without ending: the package and what it started are
// ended. Without an outcome the installation fails; a package that said
// "State=Success" before it hung has succeeded.
TEST(CInstaller, APackageThatNeverEndsIsEndedWithItsTree) {
  SetChildSilenceLimitForTesting(1500);
  struct Case {
    const wchar_t* scenario;
    int code;
    double value;
    std::wstring text;
  };
  const Case cases[] = {
      {L"-scenario=hang", IST_CODE_FAIL, 3, L"安装包长时间无响应"},
      {L"-scenario=quiethang", IST_CODE_SUCCESS, 0, L""},
  };
  for (const Case& c : cases) {
    PackageRunner run(c.scenario);
    const DWORD started = ::GetTickCount();
    const auto events = run.Run();
    EXPECT_LT(::GetTickCount() - started, 20000u) << c.scenario;
    ASSERT_FALSE(events.empty()) << c.scenario;
    EXPECT_EQ(FinalCount(events), 1) << c.scenario;
    EXPECT_EQ(events.back().code, c.code) << c.scenario;
    EXPECT_EQ(events.back().value, c.value) << c.scenario;
    EXPECT_EQ(events.back().text, c.text) << c.scenario;
    // Neither the package nor the copy it started to hold the output lives
    // on (after "State=Success" the copy's id is no longer reported).
    EXPECT_EQ(CDownloadInstaller::FindProcessId(L"sample_package.exe"), 0u) << c.scenario;
  }
  SetChildSilenceLimitForTesting(0);
}

// Without a job (as where the system refuses one) the tree is found by
// parent id, and still ended whole.
TEST(CInstaller, WithoutAJobTheTreeIsEndedByParentId) {
  SetChildSilenceLimitForTesting(1500);
  SetChildJobsDisabledForTesting(true);
  PackageRunner run(L"-scenario=hang");
  const auto events = run.Run();
  SetChildJobsDisabledForTesting(false);
  SetChildSilenceLimitForTesting(0);
  EXPECT_EQ(events.back().code, IST_CODE_FAIL);
  EXPECT_EQ(events.back().value, 3);
  DWORD grandchild = 0;
  for (const auto& m : Messages(events)) {
    if (m.rfind(L"grandchild ", 0) == 0) grandchild = std::wcstoul(m.c_str() + 11, nullptr, 10);
  }
  ASSERT_NE(grandchild, 0u);
  EXPECT_FALSE(InstallTest::ProcessAlive(grandchild));
  InstallTest::EndProcess(grandchild);
}

// Process ids are reused: a process whose parent id names one of the tree
// but that is older than that parent is someone else's, and so is all below it.
TEST(ChildProcess, DescendantsByParentLeaveStrangersAlone) {
  const std::vector<ProcessEntry> all = {
      {10, 1},   // the root itself
      {11, 10},  // its child
      {12, 11},  // a grandchild
      {13, 10},  // older than the root: the root's id was another's before
      {14, 13},  // the stranger's own child
      {15, 12},  // no creation time to be read
      {16, 99},  // unrelated
      {17, 11},  // as old as its parent: the clock's tick is coarse
  };
  const std::map<DWORD, ULONGLONG> created = {{11, 200}, {12, 300}, {13, 50},
                                              {14, 400}, {16, 500}, {17, 200}};
  const auto createdAt = [&](DWORD id) -> ULONGLONG {
    const auto it = created.find(id);
    return it == created.end() ? 0 : it->second;
  };
  EXPECT_EQ(DescendantsByParent(10, 100, all, createdAt), (std::vector<DWORD>{11, 12, 17}));
  // A root whose own age is unknown finds nothing.
  EXPECT_TRUE(DescendantsByParent(10, 0, all, createdAt).empty());
}

// The package's job lets what it starts for the user leave it.
TEST(CInstaller, WhatThePackageStartsMayLeaveItsJob) {
  PackageRunner run(L"-scenario=breakaway");
  EXPECT_EQ(Messages(run.Run()), std::vector<std::wstring>{L"breakaway ok"});
}

TEST(CInstaller, GrandchildDoesNotDelayTheOutcome) {
  PackageRunner run(L"-scenario=grandchild");
  const auto events = run.Run();
  DWORD grandchild = 0;
  for (const auto& e : events) {
    if (e.code == IST_INFO_MESSAGE && e.text.rfind(L"grandchild ", 0) == 0) {
      grandchild = std::wcstoul(e.text.c_str() + 11, nullptr, 10);
    }
  }
  ASSERT_NE(grandchild, 0u);
  EXPECT_TRUE(InstallTest::ProcessAlive(grandchild));
  EXPECT_EQ(events.back().code, IST_CODE_SUCCESS);
  InstallTest::EndProcess(grandchild);
}

TEST(CInstaller, StartFailuresAreValueTwo) {
  {
    PackageRunner run(L"", L"C:\\no such dir\\__Package_Lumadeck.exe");
    const auto events = run.Run();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].code, IST_CODE_FAIL);
    EXPECT_EQ(events[2].value, 2);
    EXPECT_EQ(events[2].text, L"");
  }
  {
    PackageRunner run(L"-pad=" + std::wstring(1000, L'x'));
    const auto events = run.Run();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].code, IST_CODE_FAIL);
    EXPECT_EQ(events[2].value, 2);
  }
}

// Installs the sample product into `dir` with the uninstaller scenarios
// given, the way the package does it.
void InstallSample(const std::wstring& dir, const std::wstring& uninstScenario) {
  std::wstring line = Quoted(PackageExe()) + L" /S";
  if (!uninstScenario.empty()) line += L" -uninstscenario=" + uninstScenario;
  line += L" /D=" + dir;
  const auto run = TestSupport::RunProgram(line);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0u) << run.output;
}

class UninstallRun {
 public:
  explicit UninstallRun(const std::wstring& scenario) {
    dir_ = temp_.path() + L"\\Old Lumadeck";
    InstallSample(dir_, scenario);
    // The orchestrator runs a copy in the work folder, whose path may hold blanks.
    const std::wstring work = temp_.path() + L"\\work dir";
    ::CreateDirectoryW(work.c_str(), nullptr);
    copy_ = work + L"\\\\Lumadeck_un_asa.exe";
    ::CopyFileW((dir_ + L"\\uninst.ep").c_str(), copy_.c_str(), FALSE);
  }
  std::vector<InstallTest::Event> Run(const std::wstring& path) {
    EventRecorder recorder;
    auto uninstaller = std::make_unique<UnInstaller>(recorder.Callback(), path, dir_);
    uninstaller->Start();
    EXPECT_TRUE(recorder.WaitFor({UNIST_CODE_FAIL, UNIST_CODE_SUCCESS, UNIST_CODE_ERROR}));
    uninstaller.reset();  // joins
    return recorder.Events();
  }
  std::vector<InstallTest::Event> Run() { return Run(copy_); }
  const std::wstring& dir() const { return dir_; }

 private:
  TempDirectory temp_;
  std::wstring dir_;
  std::wstring copy_;
};

std::vector<int> Codes(const std::vector<InstallTest::Event>& events) {
  std::vector<int> codes;
  for (const auto& e : events) codes.push_back(e.code);
  return codes;
}

TEST(UnInstaller, RemovesTheOldVersion) {
  UninstallRun run(L"");
  const auto events = run.Run();
  EXPECT_EQ(Codes(events), (std::vector<int>{5002, 5002, 5002, 5002, 5003}));
  EXPECT_EQ(events[0].value, 0);
  EXPECT_EQ(events[2].value, 0.5);
  EXPECT_EQ(events.back().value, 0);  // from "State=Success": no closing 5003
  EXPECT_FALSE(FileExists(run.dir() + L"\\Lumadeck.exe"));
  EXPECT_EQ(::GetFileAttributesW(run.dir().c_str()), INVALID_FILE_ATTRIBUTES);
}

struct UninstallCase {
  const wchar_t* scenario;
  std::vector<int> tail;  // the last events, in order
  std::wstring lastText;
  bool success;
};

TEST(UnInstaller, ScenariosEndInTheirOutcome) {
  const std::vector<UninstallCase> cases = {
      // The one failure comes once the uninstaller has ended, after its
      // last progress.
      {L"fail", {5002, 5005}, L"安装包卸载失败", false},
      {L"error", {5002, 5005}, L"卸载被拒绝", false},
      {L"twoerrors", {5002, 5005}, L"第一个错误", false},
      {L"splitline", {5002, 5005}, L"split", false},
      {L"bytewise,splitline", {5002, 5005}, L"split", false},
      {L"nonewline", {5002, 5005}, L"安装包卸载失败", false},
      // Written just before the end: still read and still the outcome.
      {L"lastwords", {5002, 5005}, L"安装包卸载失败", false},
      // A success followed by a failure is no success.
      {L"lateerror", {5002, 5005}, L"清理失败", false},
      {L"exit259", {5002, 5003}, L"", true},
      {L"silent", {5002, 5003}, L"", true},
      {L"stderrflood", {5002, 5003}, L"", true},
      {L"bytewise", {5002, 5003}, L"", true},
      {L"flood", {5002, 5003}, L"", true},
  };
  for (const auto& c : cases) {
    UninstallRun run(c.scenario);
    const auto events = run.Run();
    ASSERT_GE(events.size(), c.tail.size()) << c.scenario;
    const std::vector<int> all = Codes(events);
    EXPECT_TRUE(std::equal(c.tail.rbegin(), c.tail.rend(), all.rbegin())) << c.scenario;
    EXPECT_EQ(std::count(all.begin(), all.end(), 5003), c.success ? 1 : 0) << c.scenario;
    EXPECT_EQ(std::count(all.begin(), all.end(), 5005), c.success ? 0 : 1) << c.scenario;
    if (!c.lastText.empty()) {
      const auto failure = std::find_if(events.begin(), events.end(),
                                        [](const auto& e) { return e.code == 5005; });
      ASSERT_NE(failure, events.end()) << c.scenario;
      EXPECT_EQ(failure->text, c.lastText) << c.scenario;
    }
  }
}

TEST(UnInstaller, AnUninstallerThatNeverEndsIsEndedWithItsTree) {
  SetChildSilenceLimitForTesting(1500);
  UninstallRun run(L"hang");
  const DWORD started = ::GetTickCount();
  const auto events = run.Run();
  EXPECT_LT(::GetTickCount() - started, 20000u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, UNIST_CODE_FAIL);
  EXPECT_EQ(events.back().value, 3);
  EXPECT_EQ(Codes(events), (std::vector<int>{5002, 5002, 5004}));
  SetChildSilenceLimitForTesting(0);
}

TEST(UnInstaller, MissingFileIsReportedFirst) {
  UninstallRun run(L"");
  for (const std::wstring& path : {std::wstring(), run.dir() + L"\\nothing.exe"}) {
    const auto events = run.Run(path);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, UNIST_CODE_FAIL);
    EXPECT_EQ(events[0].value, 1);
    EXPECT_EQ(events[0].text, L"可执行卸载文件不存在");
  }
}

}  // namespace
