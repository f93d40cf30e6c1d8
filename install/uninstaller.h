// UnInstaller: runs the old version's own uninstaller silently (from its copy
// in the work folder) and turns its output lines into removal events.
//
// Start() runs on the caller's thread and returns at once; every event is
// raised on the worker "UnInstaller". Events:
//   5004 UNIST_CODE_FAIL (1, "可执行卸载文件不存在") when the file is missing;
//   otherwise 5002 UNIST_CODE_PROGRESS (0, "") before the launch, then
//   5004 (2, "") when it cannot be started, or its line events: 5002 for
//   each "Progress=" line with its plain decimal share clamped to 0..1 (0
//   when it cannot be read), and
//   exactly one outcome, raised once the uninstaller has ended and its whole
//   output is read:
//   5005 UNIST_CODE_ERROR (0, text) when any line failed, with the text of
//   the first failing line ("Error=" its text, "State=Fail" "安装包卸载失败");
//   else 5003 UNIST_CODE_SUCCESS, 0 after a "State=Success" line, 1 when no
//   line decided;
//   5004 (3, "") instead when it stayed silent for ChildSilenceLimitMs()
//   and was ended with what it started;
//   5004 (4, "") when the worker failed with an exception (a running
//   uninstaller is then ended with what it started).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "install/child_process.h"
#include "utils/thread.h"

enum UninstallEventCode {
  UNIST_CODE_PROGRESS = 5002,
  UNIST_CODE_SUCCESS = 5003,
  UNIST_CODE_FAIL = 5004,
  UNIST_CODE_ERROR = 5005,
};

class UnInstaller {
 public:
  UnInstaller(DownloadCallback eventCallback, const std::wstring& uninstallerPath,
              const std::wstring& oldInstallDir);
  UnInstaller(const UnInstaller&) = delete;
  UnInstaller& operator=(const UnInstaller&) = delete;
  ~UnInstaller();  // waits for a running worker

  // Files to keep open (and so unchangeable) until the child has been
  // started; set before Start().
  void HoldUntilStarted(std::vector<Utils::unique_hfile> holds) { held = std::move(holds); }
  void Start();
  unsigned Run();
  // As CInstaller::Parse, with the keys of the uninstaller protocol. Outside
  // a run every deciding line raises its event at once.
  int Parse(const std::wstring& text);

  // The command line from the administrator facts given.
  std::wstring BuildCommandLine(bool accountIsAdmin, bool processIsAdmin) const;
  const std::wstring& CommandLine() const { return commandLine; }
  unsigned CodePage() const { return codePage; }

 private:
  int ParseLine(const std::wstring& line);
  // A failing line: held while the worker runs the child, else raised.
  void Failure(const std::wstring& text);
  void Final(int code, double value, const wchar_t* text);
  // On the worker, after Run() threw.
  void WorkerFailed();

  DownloadCallback eventCallback;
  std::wstring commandLine;
  std::wstring uninstallerPath;
  std::wstring oldInstallDir;
  unsigned codePage = 0;
  // Worker only: while it runs the child, the outcome is held back.
  bool holdOutcome = false;
  bool finalRaised = false;
  bool sawSuccess = false;
  bool sawFailure = false;
  std::wstring failureText;
  std::vector<Utils::unique_hfile> held;
  std::unique_ptr<Utils::Thread> worker;
  std::unique_ptr<ChildProcess> child;
};
