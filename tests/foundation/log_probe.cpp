// Writes known diagnostic records, for the log viewer's tests:
//   log_probe        records from the main thread and two worker threads
//   log_probe -1     ends at once with exit code -1
//   log_probe wait   waits 30 s before it ends
#include <windows.h>

#include <cwchar>

#include "utils/log.h"
#include "utils/thread.h"

struct CDownloadInstaller {
  static void Start() { LOG_LINE(L"DL_TYPE=%d\r\n", 1); }
};

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"-1") == 0) return -1;
  if (argc > 1 && std::wcscmp(argv[1], L"wait") == 0) ::Sleep(30000);
  CDownloadInstaller::Start();
  LOG_LINE(L"ExePath: %s", L"C:\\Program Files\\Lumadeck\\100%\\Lumadeck.exe");
  LOG_LINE(L"\u4E2D\u6587 text\r\n");
  {
    Utils::Thread named(nullptr, L"ABDEF", [](void*) { return 0u; });
    Utils::Thread unnamed(nullptr, L"", [](void*) { return 0u; });
    ::ResumeThread(named.handle.get());
    named.Join();
    ::ResumeThread(unnamed.handle.get());
  }
  return 42;
}
