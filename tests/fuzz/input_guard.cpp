#include "tests/fuzz/input_guard.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "utils/unique_handle.h"

namespace Fuzz {

namespace {

unsigned g_boundMs = 2000;
GuardPaths g_paths;
std::atomic<const Input*> g_input{nullptr};
std::atomic<std::uint64_t> g_index{0};
std::atomic<std::uint64_t> g_startTick{0};
std::atomic<bool> g_busy{false};
std::atomic<bool> g_reporting{false};
HANDLE g_crashEvent = nullptr;
char g_crashDetail[128] = "";

// Statistics, written by the input thread only; read by the reporter once
// that thread is stuck or finished.
std::uint64_t g_inputs = 0;
double g_slowestMs = 0;
std::uint64_t g_slowestIndex = 0;
Input g_slowest;
LARGE_INTEGER g_frequency;
LARGE_INTEGER g_started;

bool WriteBytes(const std::wstring& path, const void* data, size_t size) {
  if (path.empty()) return false;
  Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
         written == size;
}

void Print(const std::string& line) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

void WriteReport(const char* kind, const std::string& detail) {
  const Input* input = g_busy.load() ? g_input.load() : nullptr;
  if (input != nullptr) WriteBytes(g_paths.finding, input->data(), input->size());
  if (!g_paths.slowest.empty()) WriteBytes(g_paths.slowest, g_slowest.data(), g_slowest.size());
  char text[512];
  std::snprintf(text, sizeof(text),
                "kind=%s\nindex=%llu\nbytes=%llu\ninputs=%llu\nslowest_ms=%.1f\n"
                "slowest_index=%llu\nslowest_bytes=%llu\ndetail=",
                kind, static_cast<unsigned long long>(g_index.load()),
                static_cast<unsigned long long>(input != nullptr ? input->size() : 0),
                static_cast<unsigned long long>(g_inputs), g_slowestMs,
                static_cast<unsigned long long>(g_slowestIndex),
                static_cast<unsigned long long>(g_slowest.size()));
  const std::string report = text + detail + "\n";
  WriteBytes(g_paths.state, report.data(), report.size());
}

[[noreturn]] void EndWithFinding(const char* kind, const std::string& detail) {
  bool first = false;
  // One reporter only; a second fault while reporting waits to be ended.
  if (!g_reporting.compare_exchange_strong(first, true)) {
    for (;;) ::Sleep(INFINITE);
  }
  if (g_busy.load()) ++g_inputs;  // the input that found it counts
  WriteReport(kind, detail);
  Print(std::string("finding: ") + kind + " at input #" + std::to_string(g_index.load()) + ": " +
        detail + "\n");
  // Not ExitProcess: a thread of the code under test may hold the loader or
  // heap lock, and its stack may be gone.
  ::TerminateProcess(::GetCurrentProcess(), kFindingExitCode);
  for (;;) ::Sleep(INFINITE);
}

// Runs on the thread that crashed: as little as possible, then wait for the
// watchdog to end the process.
[[noreturn]] void SignalCrash() {
  ::SetEvent(g_crashEvent);
  for (;;) ::Sleep(INFINITE);
}

LONG CALLBACK OnStackOverflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // No formatting here: the stack is nearly gone.
  std::memcpy(g_crashDetail, "stack overflow", sizeof("stack overflow"));
  SignalCrash();
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  std::snprintf(g_crashDetail, sizeof(g_crashDetail), "exception 0x%08lX at %p",
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                info->ExceptionRecord->ExceptionAddress);
  SignalCrash();
}

void OnAbort(int) {
  std::snprintf(g_crashDetail, sizeof(g_crashDetail), "abort");
  SignalCrash();
}

void OnTerminate() {
  std::snprintf(g_crashDetail, sizeof(g_crashDetail), "std::terminate");
  SignalCrash();
}

DWORD WINAPI Watchdog(void*) {
  for (;;) {
    if (::WaitForSingleObject(g_crashEvent, 20) == WAIT_OBJECT_0) {
      EndWithFinding("crash", g_crashDetail);
    }
    if (!g_busy.load()) continue;
    const std::uint64_t elapsed = ::GetTickCount64() - g_startTick.load();
    if (elapsed > g_boundMs) {
      EndWithFinding("hang", "still running after " + std::to_string(g_boundMs) + " ms");
    }
  }
}

}  // namespace

void InstallGuard(unsigned boundMs, const GuardPaths& paths) {
  g_boundMs = boundMs;
  g_paths = paths;
  ::QueryPerformanceFrequency(&g_frequency);
  // Never closed: the watchdog waits on it until the process is gone, and a
  // closed handle's value may come back as another, signalled object.
  g_crashEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::AddVectoredExceptionHandler(1, OnStackOverflow);
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
  std::set_terminate(OnTerminate);
  // A stack of its own, so it still runs when the input thread's is gone.
  const Utils::unique_handle thread(
      ::CreateThread(nullptr, 256 * 1024, Watchdog, nullptr, 0, nullptr));
}

void BeginInput(const Input& input, std::uint64_t index) {
  g_input.store(&input);
  g_index.store(index);
  g_startTick.store(::GetTickCount64());
  ::QueryPerformanceCounter(&g_started);
  g_busy.store(true);
}

void EndInput() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  g_busy.store(false);
  ++g_inputs;
  const double ms = 1000.0 * static_cast<double>(now.QuadPart - g_started.QuadPart) /
                    static_cast<double>(g_frequency.QuadPart);
  if (ms > g_slowestMs || g_inputs == 1) {
    g_slowestMs = ms;
    g_slowestIndex = g_index.load();
    g_slowest = *g_input.load();
  }
}

void WriteFinalReport() {
  bool first = false;
  // From here on the watchdog reports nothing: the run is over.
  if (g_reporting.compare_exchange_strong(first, true)) WriteReport("none", "");
}

void ReportFinding(const char* kind, const std::string& detail) {
  EndWithFinding(kind, detail);
}

void Fail(const std::string& what) { ReportFinding("fault", what); }

}  // namespace Fuzz
