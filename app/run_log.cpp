/*
 * Chooses where a run's records go and hands the opened file to the logger. A -log path wins;
 * without one, a silent run tries the folder under program data and then the temporary folder,
 * while a window run gets no file. Failed opens pass through SayWhyNot, which logs the reason and
 * tells a refused kind of file from an ordinary error.
 */
#include "app/run_log.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "utils/held_folder.h"
#include "utils/log.h"
#include "utils/private_folder.h"
#include "utils/probes.h"

const wchar_t kLogFolderName[] = L"LumadeckInstallerLogs";

namespace {

// Append access without FILE_WRITE_DATA puts each write at the end of the file, so earlier records
// are not overwritten.
constexpr DWORD kLogAccess = FILE_APPEND_DATA | SYNCHRONIZE;
// Others may read the log while it is written.
constexpr DWORD kLogShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring ProgramDataFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                path))) {
    return std::wstring();
  }
  return path;
}

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  // On success the length leaves out the terminating null; a larger value is the size needed, and
  // temp then holds no path.
  if (length == 0 || length > MAX_PATH) return std::wstring();
  return std::wstring(temp, length);
}

// Logs why `path` could not be a log file; true when it was refused for
// what it turned out to be.
bool SayWhyNot(const std::wstring& path, DWORD error) {
  if (error == Utils::kNotWhatWasAsked) {
    LOG_LINE(L"log file %s refused: a link, a folder, a device or a file with a second link\r\n",
             path.c_str());
    return true;
  }
  LOG_LINE(L"cannot open the log file %s (%lu)\r\n", path.c_str(), error);
  return false;
}

// An ordinary open error gives kNone and lets the run go on without a file; only a wrong kind of
// file gives kRefused, which ends the run in wWinMain.
RunLog Outcome(Utils::OpenedFile file, const std::wstring& path) {
  if (!file) return SayWhyNot(path, ::GetLastError()) ? RunLog::kRefused : RunLog::kNone;
  Utils::UseLogFile(std::move(file.handle));
  LOG_LINE(L"log file %s\r\n", path.c_str());
  return RunLog::kOpened;
}

}  // namespace

RunLog OpenDefaultLog(const std::wstring& programData) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  Utils::HeldFolder folder;
  const Utils::PrivateFolderOutcome held = HoldLogFolder(programData, folder);
  // Once a folder is held, its outcome is final: a file that cannot be opened in it does not lead
  // to the temporary folder.
  if (held != Utils::PrivateFolderOutcome::kFailed) {
    const std::wstring name = DefaultLogFileName(now);
    const RunLog outcome =
        Outcome(folder.OpenFile(name, kLogAccess, kLogShare, Utils::OpenMode::kAlways),
                folder.Path() + L"\\" + name);
    // Logged after Outcome has attached the file, so that the file can receive this record too.
    if (held == Utils::PrivateFolderOutcome::kMadeBeside) {
      LOG_LINE(L"%s\\%s is not the administrators' own: left alone\r\n", programData.c_str(),
               kLogFolderName);
    }
    return outcome;
  }
  LOG_LINE(L"no log folder of the administrators (%lu)\r\n", ::GetLastError());
  const std::wstring temp = TempFolder();
  const std::wstring suffix = Utils::NewGuidText();
  // Without a suffix the name would be predictable from the clock, so no log is made.
  if (temp.empty() || suffix.empty()) return RunLog::kNone;
  const std::wstring path = temp + DefaultLogFileName(now, suffix);
  return Outcome(Utils::OpenPlainFile(path, kLogAccess, kLogShare, Utils::OpenMode::kNew), path);
}

std::wstring DefaultLogFileName(const SYSTEMTIME& at, const std::wstring& suffix) {
  wchar_t name[40] = {};
  // The text takes 32 characters for a four-digit year; the limit of 39 leaves the last element
  // zero.
  _snwprintf(name, 39, L"Lumadeck-install-%04u%02u%02u-%02u%02u%02u", at.wYear, at.wMonth, at.wDay,
             at.wHour, at.wMinute, at.wSecond);
  return std::wstring(name) + (suffix.empty() ? L"" : L"-" + suffix) + L".log";
}

Utils::PrivateFolderOutcome HoldLogFolder(const std::wstring& parent, Utils::HeldFolder& folder) {
  if (parent.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return Utils::PrivateFolderOutcome::kFailed;
  }
  return Utils::MakePrivateFolder(parent, kLogFolderName, folder);
}

RunLog OpenRequestedLog(const std::wstring& path) {
  if (Utils::OpenLogFile(path)) return RunLog::kOpened;
  // The result is ignored because any failure of a path the user asked for is a refusal, unlike in
  // Outcome.
  SayWhyNot(path, ::GetLastError());
  return RunLog::kRefused;
}

RunLog OpenRunLog(const InstallerSettings& settings) {
  if (!settings.LogPath.empty()) return OpenRequestedLog(settings.LogPath);
  return settings.Silent ? OpenDefaultLog(ProgramDataFolder()) : RunLog::kNone;
}
