#include "utils/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "utils/file_system.h"
#include "utils/held_folder.h"
#include "utils/mutex.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace Utils {

namespace {

// Set before the workers start and left alone while they run.
unique_hfile g_logFile;
// Appending is one piece per WriteFile on Windows, not under Wine: records
// written at once by two threads overwrote each other there.
Mutex g_logFileWrites;

void WriteToLogFile(const wchar_t* record) {
  const HANDLE file = g_logFile.get();
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = ToNarrow(LogFileLine(record), CP_UTF8);
  DWORD written = 0;
  const std::lock_guard<Mutex> hold(g_logFileWrites);
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

std::wstring LogFileLine(const std::wstring& record) {
  size_t end = record.size();
  while (end > 0 && (record[end - 1] == L'\r' || record[end - 1] == L'\n')) --end;
  std::wstring line = record.substr(0, end);
  for (wchar_t& c : line) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  line += L"\r\n";
  return line;
}

bool OpenLogFile(const std::wstring& path) {
  // Appending only: a second run with the same path adds to the file. The
  // checked open wants the file's folder: "run.log" is below the current one.
  OpenedFile file = OpenPlainFile(FullPathName(path), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  OpenMode::kAlways);
  if (!file) return false;
  UseLogFile(std::move(file.handle));
  return true;
}

void UseLogFile(unique_hfile file) {
  if (file) g_logFile = std::move(file);
}

void CloseLogFile() { g_logFile.reset(); }

void WriteLog(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  va_list counting;
  va_copy(counting, args);
  const int count = _vscwprintf(format, counting);
  va_end(counting);
  if (count < 0) {
    va_end(args);
    return;
  }
  // count + 2 characters, saturating instead of wrapping.
  constexpr size_t kMaxChars = std::numeric_limits<size_t>::max() / sizeof(wchar_t);
  const size_t chars = static_cast<size_t>(count) > kMaxChars - 2
                           ? kMaxChars
                           : static_cast<size_t>(count) + 2;
  auto* buffer = static_cast<wchar_t*>(std::malloc(chars * sizeof(wchar_t)));
  if (buffer == nullptr) {
    va_end(args);
    return;
  }
  _vsnwprintf(buffer, chars, format, args);
  buffer[chars - 1] = L'\0';
  va_end(args);
  ::OutputDebugStringW(buffer);
  WriteToLogFile(buffer);
  std::free(buffer);
}

}  // namespace Utils
