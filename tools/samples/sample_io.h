// What the sample package and the sample uninstaller share: flushed writes
// to the standard output (the protocol pipe) and error, and their scenario
// switches. Not part of the installer.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <set>
#include <string>
#include <vector>

namespace Sample {

// The "bytewise" scenario: every byte is a write of its own.
inline bool& Bytewise() {
  static bool on = false;
  return on;
}

// One write, flushed, so that each call reaches the reader by itself.
inline void Write(const std::string& bytes) {
  DWORD written = 0;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (Bytewise()) {
    for (char c : bytes) {
      ::WriteFile(out, &c, 1, &written, nullptr);
      ::FlushFileBuffers(out);
    }
    return;
  }
  ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::FlushFileBuffers(out);
}

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], n, nullptr, nullptr);
  result.resize(static_cast<size_t>(n) - 1);
  return result;
}

inline void Line(const std::string& line) { Write(line + "\r\n"); }

// 1 MiB to standard error: blocks for ever if the error output is a pipe
// that nobody reads.
inline void FloodStandardError() {
  const std::string block(64 * 1024, 'E');
  DWORD written = 0;
  for (int i = 0; i < 16; ++i) {
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), block.data(), static_cast<DWORD>(block.size()),
                &written, nullptr);
  }
}

// "Message=arg:<element>" for each element of the whole command line as
// CommandLineToArgvW splits it (the program first), then "Message=tail:"
// with the raw text after `tailMarker`; UTF-8.
inline void PrintArguments(const wchar_t* tailMarker) {
  Line("Encode=UTF8");
  int count = 0;
  wchar_t** items = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; items != nullptr && i < count; ++i) Line("Message=arg:" + Utf8(items[i]));
  ::LocalFree(items);
  const std::wstring line = ::GetCommandLineW();
  const size_t at = line.rfind(tailMarker);
  Line("Message=tail:" +
       (at == std::wstring::npos ? std::string() : Utf8(line.substr(at + wcslen(tailMarker)))));
}

// `count` progress lines as fast as the pipe takes them.
inline void Flood(int count) {
  std::string block;
  for (int i = 0; i < 100; ++i) block += "Progress=0.5\r\n";
  for (int i = 0; i < count / 100; ++i) Write(block);
}

// The elements of the command line before `tail` (" /D=" or " _?="), and
// the text after it, which is the last argument and unquoted.
struct Arguments {
  std::vector<std::wstring> items;
  std::wstring tail;
  std::set<std::wstring> scenarios;  // every "-scenario=NAME"

  std::wstring Value(const std::wstring& key) const {  // "-key=" gives its value
    for (const auto& item : items) {
      if (item.compare(0, key.size() + 1, key + L"=") == 0) return item.substr(key.size() + 1);
    }
    return std::wstring();
  }
  bool Has(const std::wstring& item) const {
    for (const auto& i : items) {
      if (i == item) return true;
    }
    return false;
  }
  bool Scenario(const wchar_t* name) const { return scenarios.count(name) != 0; }
};

inline Arguments ParseArguments(const wchar_t* tailMarker) {
  Arguments arguments;
  std::wstring line = ::GetCommandLineW();
  const size_t at = line.rfind(tailMarker);
  if (at != std::wstring::npos) {
    arguments.tail = line.substr(at + wcslen(tailMarker));
    line.resize(at);
  }
  int count = 0;
  wchar_t** items = ::CommandLineToArgvW(line.c_str(), &count);
  for (int i = 1; items != nullptr && i < count; ++i) arguments.items.push_back(items[i]);
  ::LocalFree(items);
  // Started from a shell, the last argument may arrive quoted.
  const std::wstring bare = tailMarker + 1;
  if (arguments.tail.empty() && !arguments.items.empty() &&
      arguments.items.back().compare(0, bare.size(), bare) == 0) {
    arguments.tail = arguments.items.back().substr(bare.size());
    arguments.items.pop_back();
  }
  for (const auto& item : arguments.items) {
    if (item.compare(0, 10, L"-scenario=") == 0) arguments.scenarios.insert(item.substr(10));
  }
  return arguments;
}

// Starts this program again with `arguments`, inheriting every inheritable
// handle (the protocol pipe included); returns its process id, or 0.
inline DWORD StartInheritingCopy(const std::wstring& arguments) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return 0;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return info.dwProcessId;
}

// Starts this program again with `arguments`, inheriting nothing, outside
// the job it runs in; 0, or the code of the failure.
inline DWORD StartOutsideJob(const std::wstring& arguments) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB,
                        nullptr, nullptr, &startup, &info)) {
    return ::GetLastError();
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return 0;
}

// Starts a copy that holds the output for ten minutes, tells its id
// ("Message=grandchild <pid>"), then neither writes nor ends.
[[noreturn]] inline void Hang() {
  const DWORD pid = StartInheritingCopy(L"-linger=600000");
  Line("Message=grandchild " + std::to_string(pid));
  for (;;) ::Sleep(INFINITE);
}

}  // namespace Sample
