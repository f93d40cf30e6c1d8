// Reads a program's debugger output: runs it (or attaches to it) under the
// Win32 debugging API and hands every OutputDebugString record, wide or
// narrow, to a sink. Every exception is passed back to the program unhandled
// (except the loader's initial break-in), so the program's own handlers run,
// the one that swallows the thread-naming exception included. Thread names
// raised that way are reported too.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace LogViewer {

struct DebugRecord {
  enum class Kind { kOutput, kThreadName };
  Kind kind = Kind::kOutput;
  DWORD processId = 0;
  DWORD threadId = 0;  // the thread that wrote it, or the thread being named
  bool wide = false;   // the record arrived as UTF-16 (else ANSI code page)
  std::wstring text;
};

using DebugSink = std::function<void(const DebugRecord&)>;

struct DebugRunResult {
  bool started = false;   // the program could be started or attached to
  bool finished = false;  // it ended before the time-out
  DWORD exitCode = 0;
};

// Starts `commandLine` as a debuggee and reads its records until it ends or
// `timeoutMs` passes (INFINITE waits for ever); on time-out the program is
// terminated. Runs the debug loop on the calling thread.
DebugRunResult RunUnderDebugger(const std::wstring& commandLine, const DebugSink& sink,
                                DWORD timeoutMs);

// Attaches to a running process and reads its records until it ends or the
// time-out passes; on time-out it detaches and leaves the process running.
DebugRunResult AttachDebugger(DWORD processId, const DebugSink& sink, DWORD timeoutMs);

}  // namespace LogViewer
