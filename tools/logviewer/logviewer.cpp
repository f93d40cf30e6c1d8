// logviewer: prints the installer's diagnostic records (it has no log file).
//
//   logviewer [--timeout-ms N] [--thread-names] <program> [arguments...]
//   logviewer [--timeout-ms N] [--thread-names] --pid <process id>
//
// Records go to standard output as they arrive, unchanged (UTF-8 when
// redirected); the exit code is the program's own, or one of the viewer's
// own codes below. They are kept apart from the installer's -1, 0 and 1
// (-1 reaches a Unix shell under Wine as 255).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tools/logviewer/debug_event_reader.h"
#include "utils/command_line.h"
#include "utils/system_library.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

enum ViewerExitCode : int {
  kViewerUsage = 250,
  kViewerCannotStart = 251,  // the program could not be started or attached to
  kViewerTimedOut = 252,     // it did not end within --timeout-ms
};

void Write(const std::wstring& text) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  if (::GetConsoleMode(out, &mode)) {
    ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string utf8 = Utils::ToNarrow(text, CP_UTF8);
  ::WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// Quotes one argument by the CommandLineToArgvW rules, where it needs it.
std::wstring Quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  return Utils::QuoteArgument(argument);
}

int Usage() {
  Write(L"usage: logviewer [--timeout-ms N] [--thread-names] (<program> [args...] | --pid N)\n");
  return kViewerUsage;
}

}  // namespace

int wmain() {
  Utils::RestrictDllSearchToSystem32();
  int argc = 0;
  const Utils::unique_hlocal<LPWSTR> arguments(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  LPWSTR* argv = arguments.get();
  DWORD timeoutMs = INFINITE;
  bool threadNames = false;
  DWORD pid = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == L'-'; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--timeout-ms" && i + 1 < argc) {
      timeoutMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
    } else if (option == L"--thread-names") {
      threadNames = true;
    } else if (option == L"--pid" && i + 1 < argc) {
      pid = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
  }
  std::wstring commandLine;
  for (; i < argc; ++i) commandLine += (commandLine.empty() ? L"" : L" ") + Quote(argv[i]);
  if (pid == 0 && commandLine.empty()) return Usage();

  const LogViewer::DebugSink sink = [&](const LogViewer::DebugRecord& record) {
    if (record.kind == LogViewer::DebugRecord::Kind::kOutput) {
      Write(record.text);
    } else if (threadNames) {
      Write(L"[thread " + std::to_wstring(record.threadId) + L" named \"" + record.text +
            L"\"]\n");
    }
  };
  const LogViewer::DebugRunResult result =
      pid != 0 ? LogViewer::AttachDebugger(pid, sink, timeoutMs)
               : LogViewer::RunUnderDebugger(commandLine, sink, timeoutMs);
  if (!result.started) {
    Write(L"logviewer: cannot start or attach (error " + std::to_wstring(::GetLastError()) +
          L")\n");
    return kViewerCannotStart;
  }
  if (!result.finished) {
    Write(L"logviewer: the program did not end within " + std::to_wstring(timeoutMs) +
          L" ms\n");
    return kViewerTimedOut;
  }
  return static_cast<int>(result.exitCode);
}
