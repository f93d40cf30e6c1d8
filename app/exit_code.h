// The installer's process exit codes. They are read by whoever started the
// installer (scripts, deployment tools, the test harness), so a value is
// never renumbered or reused; a code that goes out of use stays here as a
// comment.
//
// A window run ends with kExitSecondInstance, kExitSuccess (whatever the
// installation's outcome: the user saw it), kExitResourceFailure or
// kExitBadOption. A -silent run ends with the code of its outcome.
#pragma once

enum ExitCode : int {
  // Another installer holds this logon session's single-instance lock.
  kExitSecondInstance = -1,
  // Window run: the window closed normally. Silent run: installed, records
  // written.
  kExitSuccess = 0,
  // A window's layout could not be loaded from the skin package.
  kExitResourceFailure = 1,
  // Silent run: ended from outside (a close request, the session ending)
  // before the package ran.
  kExitUserEnded = 2,
  // Silent run: the network check before the start found no connection.
  kExitNetworkCheckFailed = 3,
  // Silent run: the old version's uninstaller failed or reported an error.
  kExitOldVersionNotRemoved = 4,
  // Silent run: the package could not be downloaded or failed its check.
  kExitDownloadFailed = 5,
  // Silent run: the package reported failure or ended without success.
  kExitPackageFailed = 6,
  // Silent run: the target folder cannot be made or its drive has less
  // than 1 GiB free.
  kExitFolderRefused = 7,
  // An option was given wrongly (an empty -dir or -log, a -log file that
  // cannot be opened, -silent with a value, anything unknown on a -silent
  // run's command line), or a log file is a link, a folder, a device or a
  // second link of another file; nothing was installed.
  kExitBadOption = 8,
  // Silent run: the product or the old version's uninstaller copy runs
  // (without -insnew), so nothing was installed.
  kExitProductRunning = 9,
};

// The code's meaning in a log line. Every code has one: a code added above
// without a name here is a -Wswitch warning.
constexpr const wchar_t* ExitCodeName(ExitCode code) {
  switch (code) {
    case kExitSecondInstance: return L"another installer runs";
    case kExitSuccess: return L"installed";
    case kExitResourceFailure: return L"no window resources";
    case kExitUserEnded: return L"ended from outside";
    case kExitNetworkCheckFailed: return L"no network";
    case kExitOldVersionNotRemoved: return L"old version not removed";
    case kExitDownloadFailed: return L"download failed";
    case kExitPackageFailed: return L"package failed";
    case kExitFolderRefused: return L"folder refused";
    case kExitBadOption: return L"bad option";
    case kExitProductRunning: return L"product running";
  }
  return L"unknown";
}
