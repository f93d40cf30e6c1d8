/*
 * Starts a process under the debugger, or attaches to a running one, and turns its debug strings
 * and thread-name exceptions into records for a caller's sink. Both entry points end in
 * DebugLoop::Run, which waits for an event, handles it and continues the debuggee until it exits
 * or the time is up. Text arrives as an address in the debuggee, so it is copied out while that
 * process stands stopped. Windows delivers debug events to the thread that attached or created the
 * process, so everything runs synchronously on the caller's thread.
 */
#include "tools/logviewer/debug_event_reader.h"

#include <algorithm>
#include <vector>

#include "utils/system_library.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace LogViewer {
namespace {

constexpr DWORD kThreadNameException = 0x406D1388;
// A record longer than this is cut: the debuggee's memory is not ours to trust.
constexpr SIZE_T kMaxRecordBytes = 4 * 1024 * 1024;

using WaitForDebugEventExFn = BOOL(WINAPI*)(LPDEBUG_EVENT, DWORD);

// Windows 10 delivers wide records only to WaitForDebugEventEx.
WaitForDebugEventExFn WideAwareWait() {
  return Utils::ModuleFunction<WaitForDebugEventExFn>(::GetModuleHandleW(L"kernel32.dll"),
                                                      "WaitForDebugEventEx");
}

// Reads a NUL-terminated string of `unit`-byte characters from the debuggee.
std::vector<char> ReadRemoteString(HANDLE process, const void* address, size_t unit,
                                   size_t lengthHint) {
  // The result excludes the NUL. An unreadable address yields what was gathered so far, possibly
  // nothing.
  std::vector<char> bytes;
  const auto* cursor = static_cast<const char*>(address);
  size_t chunk = lengthHint > 0 ? lengthHint * unit : 4096;
  while (bytes.size() < kMaxRecordBytes) {
    chunk = std::min<size_t>(chunk, kMaxRecordBytes - bytes.size());
    std::vector<char> part(chunk);
    SIZE_T read = 0;
    if (!::ReadProcessMemory(process, cursor, part.data(), chunk, &read) || read == 0) {
      // Near the end of a page: fall back to one character at a time.
      if (chunk == unit) break;
      // With a string ending 10 bytes before an unreadable page, the 4096-byte read fails, one
      // character is read, and the size returns to 4096; this alternates until the NUL is found. A
      // failure at one character ends the reading.
      chunk = unit;
      continue;
    }
    // Keep whole characters only, so that part[i + b] below stays in bounds.
    part.resize(read - read % unit);
    for (size_t i = 0; i < part.size(); i += unit) {
      bool nul = true;
      for (size_t b = 0; b < unit; ++b) nul = nul && part[i + b] == 0;
      if (nul) {
        bytes.insert(bytes.end(), part.begin(), part.begin() + static_cast<long>(i));
        return bytes;
      }
    }
    bytes.insert(bytes.end(), part.begin(), part.end());
    cursor += part.size();
    chunk = 4096;
  }
  return bytes;
}

class DebugLoop {
 public:
  // The sink is held by reference and must outlive the loop.
  DebugLoop(const DebugSink& sink, DWORD processId) : sink_(sink), processId_(processId) {}

  DebugRunResult Run(DWORD timeoutMs, HANDLE ownedProcess) {
    DebugRunResult result;
    result.started = true;
    const WaitForDebugEventExFn waitEx = WideAwareWait();
    const DWORD start = ::GetTickCount();
    for (;;) {
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
      // 32.
      const DWORD elapsed = ::GetTickCount() - start;
      if (timeoutMs != INFINITE && elapsed >= timeoutMs) break;
      // The last wait is shortened to fit the limit: with 500 ms allowed and 450 gone, it is 50.
      const DWORD slice = timeoutMs == INFINITE ? 200 : std::min<DWORD>(200, timeoutMs - elapsed);
      DEBUG_EVENT event{};
      const BOOL got = waitEx != nullptr ? waitEx(&event, slice) : ::WaitForDebugEvent(&event, slice);
      if (!got) continue;
      const DWORD status = Handle(event);
      const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT &&
                          event.dwProcessId == processId_;
      if (exited) result.exitCode = event.u.ExitProcess.dwExitCode;
      ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
      // Return only after the exit event has been continued, or the process could not finish
      // ending.
      if (exited) {
        result.finished = true;
        return result;
      }
    }
    // Time is up: a process started here is ended, while an attached one is released and keeps
    // running.
    if (ownedProcess != nullptr) {
      ::TerminateProcess(ownedProcess, 1);
    } else {
      ::DebugActiveProcessStop(processId_);
    }
    return result;
  }

 private:
  DWORD Handle(const DEBUG_EVENT& event) {
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // This event precedes the others, so process_ is set before any string is read.
        process_ = event.u.CreateProcessInfo.hProcess;  // the system closes it
        Utils::unique_hfile(event.u.CreateProcessInfo.hFile).reset();
        return DBG_CONTINUE;
      case LOAD_DLL_DEBUG_EVENT:
        Utils::unique_hfile(event.u.LoadDll.hFile).reset();
        return DBG_CONTINUE;
      case OUTPUT_DEBUG_STRING_EVENT:
        Output(event);
        return DBG_CONTINUE;
      case EXCEPTION_DEBUG_EVENT:
        return Exception(event);
      default:
        return DBG_CONTINUE;
    }
  }

  void Output(const DEBUG_EVENT& event) {
    const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
    DebugRecord record;
    record.processId = event.dwProcessId;
    record.threadId = event.dwThreadId;
    record.wide = info.fUnicode != 0;
    const size_t unit = record.wide ? sizeof(wchar_t) : 1;
    const std::vector<char> bytes =
        ReadRemoteString(process_, info.lpDebugStringData, unit, info.nDebugStringLength);
    if (record.wide) {
      record.text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    } else {
      record.text = Utils::ToWide(std::string(bytes.begin(), bytes.end()), CP_ACP);
    }
    // The debuggee stays stopped until the sink returns.
    sink_(record);
  }

  DWORD Exception(const DEBUG_EVENT& event) {
    const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
    // Only the first breakpoint is swallowed; later ones go to the program's own handlers.
    if (exception.ExceptionCode == EXCEPTION_BREAKPOINT && !sawInitialBreakpoint_) {
      sawInitialBreakpoint_ = true;  // the loader's break-in
      return DBG_CONTINUE;
    }
    if (exception.ExceptionCode == kThreadNameException && event.u.Exception.dwFirstChance &&
        exception.NumberParameters >= 3 && exception.ExceptionInformation[0] == 0x1000) {
      DebugRecord record;
      record.kind = DebugRecord::Kind::kThreadName;
      record.processId = event.dwProcessId;
      // The cast keeps the low 32 bits, because in a 64-bit process the flags share this slot with
      // the thread id. An id of -1 means the raising thread.
      const DWORD named = static_cast<DWORD>(exception.ExceptionInformation[2]);
      record.threadId = named == 0xFFFFFFFFu ? event.dwThreadId : named;
      const std::vector<char> bytes = ReadRemoteString(
          process_, reinterpret_cast<const void*>(exception.ExceptionInformation[1]), 1, 0);
      record.text = Utils::ToWide(std::string(bytes.begin(), bytes.end()), CP_ACP);
      sink_(record);
    }
    // Named threads come here too: the code that raised the exception expects to catch it itself.
    return DBG_EXCEPTION_NOT_HANDLED;
  }

  const DebugSink& sink_;
  DWORD processId_;
  HANDLE process_ = nullptr;
  bool sawInitialBreakpoint_ = false;
};

}  // namespace

DebugRunResult RunUnderDebugger(const std::wstring& commandLine, const DebugSink& sink,
                                DWORD timeoutMs) {
  // CreateProcessW may write to its command line, so it gets a modifiable copy.
  std::wstring mutableLine = commandLine;
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &info)) {
    return DebugRunResult{};
  }
  const Utils::unique_handle process(info.hProcess);
  const Utils::unique_handle thread(info.hThread);
  DebugLoop loop(sink, info.dwProcessId);
  return loop.Run(timeoutMs, process.get());
}

DebugRunResult AttachDebugger(DWORD processId, const DebugSink& sink, DWORD timeoutMs) {
  if (!::DebugActiveProcess(processId)) return DebugRunResult{};
  ::DebugSetProcessKillOnExit(FALSE);
  // No process handle is owned here, hence the nullptr that makes Run detach on timeout.
  DebugLoop loop(sink, processId);
  return loop.Run(timeoutMs, nullptr);
}

}  // namespace LogViewer
