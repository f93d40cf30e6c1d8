/*
 * Runs an old version's uninstaller as a child process and turns its output lines into removal
 * events. Start builds the command line and starts a worker; Run checks that the file exists,
 * launches it and passes the output to Parse. While the child runs, ParseLine raises progress at
 * once but only notes success and failure in flags, from which Run chooses a single outcome after
 * the child has closed. WorkerFailed closes the run when Run throws.
 */
#include "install/uninstaller.h"

#include "install/installer.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/probes.h"
#include "utils/text.h"

using InstallProtocol::Flag;

UnInstaller::UnInstaller(DownloadCallback eventCallback, const std::wstring& uninstallerPath,
                         const std::wstring& oldInstallDir)
    : eventCallback(std::move(eventCallback)),
      uninstallerPath(uninstallerPath),
      oldInstallDir(oldInstallDir) {}

// Ends the worker before the other members go, since Run uses `child`, `held` and the callback.
UnInstaller::~UnInstaller() { worker.reset(); }

std::wstring UnInstaller::BuildCommandLine(bool accountIsAdmin, bool processIsAdmin) const {
  // The quotes are added here, so `uninstallerPath` must come without them, unlike the package
  // path of CInstaller.
  std::wstring line = L"\"" + uninstallerPath + L"\"";
  line += L" /S -adminact=";
  line += Flag(accountIsAdmin);
  line += L" -authorizationact=";
  line += Flag(processIsAdmin);
  line += L" -console=show";
  // Uninstallers read "_?=" raw to the end of the line and take no quotes
  // in it: it stays unquoted and last.
  line += L" _?=" + oldInstallDir;
  return line;
}

void UnInstaller::Start() {
  // The two administrator flags answer different questions: "-adminact" is about the account of
  // the console session's user, "-authorizationact" about this process.
  std::wstring consoleUser;
  Utils::GetConsoleSessionUserName(consoleUser);
  commandLine = BuildCommandLine(Utils::IsUserAccountAdmin(consoleUser),
                                 Utils::IsProcessInAdminGroup());
  LOG_LINE(L"uninstall command: %s\r\n", commandLine.c_str());
  worker.reset();  // waits for an earlier run
  worker = StartRunnerThread(
      this, L"UnInstaller", [](void* self) { return static_cast<UnInstaller*>(self)->Run(); },
      [this] { WorkerFailed(); });
  // No worker means no Run, so the failure is raised on the caller's thread.
  if (!worker) eventCallback(UNIST_CODE_FAIL, 2, L"");
}

unsigned UnInstaller::Run() {
  finalRaised = false;
  if (!Utils::FileExists(uninstallerPath)) {
    // Each way out of Run lets go of the held files, or they would stay open after the run is
    // over.
    held.clear();
    Final(UNIST_CODE_FAIL, 1, L"可执行卸载文件不存在");
    return 0;
  }
  eventCallback(UNIST_CODE_PROGRESS, 0, L"");
  child.reset();
  child = LaunchChild(commandLine);
  held.clear();
  if (!child) {
    Final(UNIST_CODE_FAIL, 2, L"");
    return 0;
  }

  // The outcome is told only once the uninstaller has ended and its whole
  // output is read: the download that follows may go into the directory the
  // old version is still being removed from, and the window reacts to a
  // failure by closing. Any failing line makes the removal a failure; the
  // first one names it.
  holdOutcome = true;
  // Reset for each run, or a failure noted in an earlier one would spoil this outcome.
  sawSuccess = false;
  sawFailure = false;
  failureText.clear();
  // The result of Parse is not needed here: the flags gather the decisions across all reads.
  const ReadEnd end = ReadOutputLines(*child, [&](const std::string& bytes) {
    Parse(Utils::ToWide(bytes, codePage));
  });
  holdOutcome = false;
  child->Close();
  child.reset();
  // Silence outranks the flags: even after "State=Success", an uninstaller that had to be ended is
  // a failure, whereas CInstaller lets a decided outcome stand.
  if (end == ReadEnd::kSilent) {
    Final(UNIST_CODE_FAIL, kOutcomeSilent, L"");
  } else if (sawFailure) {
    // Tested before success, so "State=Success" followed by an "Error=" line still reports the
    // error.
    Final(UNIST_CODE_ERROR, 0, failureText.c_str());
  } else {
    Final(UNIST_CODE_SUCCESS, sawSuccess ? 0 : 1, L"");
  }
  return 0;
}

void UnInstaller::Final(int code, double value, const wchar_t* text) {
  // Set first, so an exception from the callback cannot lead WorkerFailed to a second outcome.
  finalRaised = true;
  eventCallback(code, value, text);
}

void UnInstaller::WorkerFailed() {
  holdOutcome = false;
  held.clear();
  if (child) {
    // Ended before it is closed: with its output no longer read, it could block on a full pipe and
    // never finish.
    child->TerminateTree();
    child->Close();
    child.reset();
  }
  if (!finalRaised) Final(UNIST_CODE_FAIL, kOutcomeWorkerFailed, L"");
}

void UnInstaller::Failure(const std::wstring& text) {
  if (!holdOutcome) {
    eventCallback(UNIST_CODE_ERROR, 0, text.c_str());
    return;
  }
  // "Error=A" followed by "State=Fail" keeps "A"; the later text goes only to the log.
  if (!sawFailure) failureText = text;
  sawFailure = true;
  LOG_LINE(L"removal failure: %s\r\n", text.c_str());
}

int UnInstaller::Parse(const std::wstring& text) {
  return InstallProtocol::ForEachLine(text, [this](const std::wstring& line) {
    return ParseLine(line);
  });
}

int UnInstaller::ParseLine(const std::wstring& line) {
  using InstallProtocol::K;
  using InstallProtocol::Key;
  using InstallProtocol::Matches;
  using InstallProtocol::TextValue;
  static constexpr Key kProgress = K(L"Progress="), kError = K(L"Error="),
                       kState = K(L"State="), kEncode = K(L"Encode=");
  if (Matches(line, kProgress)) {
    eventCallback(UNIST_CODE_PROGRESS,
                  InstallProtocol::ShareValue(InstallProtocol::Rest(line, kProgress)), L"");
  } else if (Matches(line, kError)) {
    Failure(TextValue(line, kError));
    return kParseFailure;
  } else if (Matches(line, kState)) {
    const std::wstring state = Utils::Trim(TextValue(line, kState));
    if (state == L"Success") {
      sawSuccess = true;
      if (!holdOutcome) eventCallback(UNIST_CODE_SUCCESS, 0, L"");
      return kParseSuccess;
    }
    if (state == L"Fail") {
      Failure(L"安装包卸载失败");
      return kParseFailure;
    }
  } else if (Matches(line, kEncode)) {
    // Only "UTF8" is recognised here; a numeric code page such as "936" gives 0, unlike in
    // PackageCodePage.
    codePage = Utils::Trim(TextValue(line, kEncode)) == L"UTF8" ? CP_UTF8 : 0;
  }
  return kParseUndecided;
}
