// Diagnostic records on the debugger output channel.
//
// Every record is one OutputDebugStringW call with a fixed prefix:
//   <P%05d><T%05d><YYYY-MM-DD hh:mm:ss.mmm>(Qualified::Function)<%04d>: message
// The caller's format is appended to the prefix format at compile time and the
// whole text is formatted once, so a literal '%' in a format is written "%%",
// while '%' inside an argument is harmless. Formats follow the msvcrt wide
// rules: %s takes a const wchar_t*. No line terminator is added.
// Any thread may log; logging never fails its caller.
//
// A log file (OpenLogFile) receives every record as well, in UTF-8, one
// record a line: its own line breaks are dropped at the end and become
// blanks inside, and each line ends in CR LF. A record is one WriteFile (the
// only lock of the log: records of two threads must not overwrite each
// other) on a handle opened for appending, without buffering of ours, so
// what was logged survives a crash of the process; others may open and read
// the file while it is written.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "utils/unique_handle.h"

namespace Utils {

// Formats `format` with its arguments and writes the text as one record.
// A record whose buffer cannot be allocated is dropped.
void WriteLog(const wchar_t* format, ...);

// From now on every record also goes to `path`, created when missing and
// appended to otherwise. Opened as Utils::OpenPlainFile opens a file: a link
// at that name is never followed nor created through, and what was opened
// must be a plain file with one link, else it is refused (GetLastError()
// kNotWhatWasAsked). False (and the file in use, if any, kept) when it
// cannot be opened; GetLastError tells why. Call before the workers start:
// switching files while another thread logs is not supported.
bool OpenLogFile(const std::wstring& path);
// The same for a file the caller opened for appending (an invalid handle
// changes nothing).
void UseLogFile(unique_hfile file);
// Ends the file output; the same caveat as OpenLogFile.
void CloseLogFile();
// The line a record becomes in the log file, before its UTF-8 conversion.
std::wstring LogFileLine(const std::wstring& record);

namespace LogDetail {

// A compile-time wide copy of the qualified function name taken from GCC's
// __PRETTY_FUNCTION__ ("static unsigned int Utils::Thread::CallBack(void*)"
// becomes "Utils::Thread::CallBack"). __FUNCTION__ only gives the bare name.
template <std::size_t N>
struct FunctionName {
  wchar_t text[N] = {};
  constexpr const wchar_t* data() const { return text; }
};

constexpr bool IsOpen(char c) { return c == '(' || c == '<' || c == '['; }
constexpr bool IsClose(char c) { return c == ')' || c == '>' || c == ']'; }

// Index of the bracket that opens the one closing at `close`, or npos.
constexpr std::size_t MatchBackward(const char* s, std::size_t close) {
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (IsClose(s[i])) ++depth;
    if (IsOpen(s[i]) && --depth == 0) return i;
  }
  return static_cast<std::size_t>(-1);
}

template <std::size_t N>
constexpr FunctionName<N> QualifiedName(const char (&pretty)[N]) {
  std::size_t end = N - 1;
  // Drop " [with T = ...]" of templates.
  if (end > 0 && pretty[end - 1] == ']') {
    const std::size_t open = MatchBackward(pretty, end - 1);
    if (open != static_cast<std::size_t>(-1)) end = open;
  }
  while (end > 0 && pretty[end - 1] == ' ') --end;
  // Drop trailing qualifiers such as " const" and " noexcept" after ")".
  std::size_t last = end;
  while (last > 0 && pretty[last - 1] != ')' && pretty[last - 1] != '>') --last;
  if (last > 0 && pretty[last - 1] == ')') {
    end = MatchBackward(pretty, last - 1);
  }
  // The name starts after the last blank outside brackets: that blank ends
  // the return type.
  std::size_t begin = 0;
  int depth = 0;
  for (std::size_t i = end; i-- > 0;) {
    if (IsClose(pretty[i])) ++depth;
    if (IsOpen(pretty[i])) --depth;
    if (depth == 0 && pretty[i] == ' ') {
      begin = i + 1;
      break;
    }
  }
  FunctionName<N> result{};
  std::size_t out = 0;
  int level = 0;
  for (std::size_t i = begin; i < end; ++i) {
    // "Outer::Method()::<lambda(int)>" reads better as
    // "Outer::Method::<lambda(int)>": drop a parameter list before "::".
    if (pretty[i] == '(' && level == 0) {
      const std::size_t close = [&] {
        int d = 0;
        for (std::size_t j = i; j < end; ++j) {
          if (IsOpen(pretty[j])) ++d;
          if (IsClose(pretty[j]) && --d == 0) return j;
        }
        return end;
      }();
      if (close + 2 < end && pretty[close + 1] == ':' && pretty[close + 2] == ':') {
        i = close;
        continue;
      }
    }
    if (IsOpen(pretty[i])) ++level;
    if (IsClose(pretty[i])) --level;
    result.text[out++] = static_cast<wchar_t>(static_cast<unsigned char>(pretty[i]));
  }
  result.text[out] = L'\0';
  return result;
}

}  // namespace LogDetail
}  // namespace Utils

#define LUMADECK_LOG_PREFIX \
  L"<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: "

// LOG_LINE(L"DL_TYPE=%d\r\n", type): `format` must be a wide literal.
#define LOG_LINE(format, ...)                                                   \
  do {                                                                          \
    static constexpr auto lumadeckLogFunction_ =                                \
        ::Utils::LogDetail::QualifiedName(__PRETTY_FUNCTION__);                 \
    SYSTEMTIME lumadeckLogTime_;                                                \
    ::GetLocalTime(&lumadeckLogTime_);                                          \
    const int lumadeckLogThread_ = static_cast<int>(::GetCurrentThreadId());    \
    const int lumadeckLogProcess_ = static_cast<int>(::GetCurrentProcessId());  \
    ::Utils::WriteLog(LUMADECK_LOG_PREFIX format, lumadeckLogProcess_,          \
                      lumadeckLogThread_, int{lumadeckLogTime_.wYear},          \
                      int{lumadeckLogTime_.wMonth}, int{lumadeckLogTime_.wDay}, \
                      int{lumadeckLogTime_.wHour}, int{lumadeckLogTime_.wMinute}, \
                      int{lumadeckLogTime_.wSecond},                            \
                      int{lumadeckLogTime_.wMilliseconds},                      \
                      lumadeckLogFunction_.data(), int{__LINE__},               \
                      ##__VA_ARGS__);                                           \
  } while (0)
