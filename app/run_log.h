// The log file of a run, beside the debugger channel: the -log file, or for a
// -silent run without it a file of its own where no user can plant anything.
//
// Default place: the folder "LumadeckInstallerLogs" in the program data
// folder (%ProgramData%), made with Utils::MakePrivateFolder (only SYSTEM
// and Administrators can write it; something else found at that name is
// left alone and "LumadeckInstallerLogs.<32 hex>" is made beside it), file
// "Lumadeck-install-YYYYMMDD-hhmmss.log". When no such folder can be had
// (no administrator rights), the temporary folder, with a name nobody can
// predict ("Lumadeck-install-YYYYMMDD-hhmmss-<32 hex>.log"), made new.
// Every log file is opened without following a link at its name, and one
// that turns out to be a link, a folder, a device or a file with a second
// link is refused.
#pragma once

#include <windows.h>

#include <string>

#include "app/settings.h"
#include "utils/held_folder.h"
#include "utils/private_folder.h"

extern const wchar_t kLogFolderName[];  // "LumadeckInstallerLogs"

enum class RunLog {
  kOpened,   // the records go to the file too
  kNone,     // a window run without -log, or a default log that could not be made
  kRefused,  // the -log file cannot be opened, or a log file is not a plain file
};

// Opens the run's log file as described above; the default one's place is
// logged.
RunLog OpenRunLog(const InstallerSettings& settings);
// The -log file alone: kOpened or kRefused (logged why).
RunLog OpenRequestedLog(const std::wstring& path);
// The default log alone, its folder made in `programData` (the program data
// folder in a run), else in the temporary folder.
RunLog OpenDefaultLog(const std::wstring& programData);

// "Lumadeck-install-YYYYMMDD-hhmmss.log" for the local time `at`, with
// "-<suffix>" before ".log" when a suffix is given.
std::wstring DefaultLogFileName(const SYSTEMTIME& at, const std::wstring& suffix = L"");

// The folder the default log goes to, made or checked as above and held in
// `folder` (kFailed: none). `parent` is the program data folder in a run.
Utils::PrivateFolderOutcome HoldLogFolder(const std::wstring& parent, Utils::HeldFolder& folder);
