#include "tests/support/run_program.h"

#include <shellapi.h>

#include <atomic>
#include <thread>

#include "utils/unique_handle.h"

namespace TestSupport {

namespace {
constexpr DWORD kPollMs = 10;
// What a process the program started still writes within 2 s of its end.
constexpr int kQuietPollsAfterEnd = 200;
}  // namespace

ProgramRun RunProgram(const std::wstring& commandLine, DWORD timeoutMs,
                      const wchar_t* workingDirectory) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Utils::unique_handle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return run;
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION info{};
  std::wstring line = commandLine;
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        workingDirectory, &startup, &info)) {
    return run;
  }
  run.started = true;
  const Utils::unique_handle process(info.hProcess);
  const Utils::unique_handle thread(info.hThread);
  writeEnd.reset();

  // Read until the pipe closes, or, once the program has ended, until it has
  // been quiet for a while: a process it started may keep the write end for
  // ever (Wine's desktop process, started by the first window on a quiet
  // server, inherits it).
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    char buffer[4096];
    int quietAfterEnd = 0;
    for (;;) {
      DWORD available = 0;
      if (!::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr)) break;
      if (available == 0) {
        if (ended.load() && ++quietAfterEnd > kQuietPollsAfterEnd) break;
        ::Sleep(kPollMs);
        continue;
      }
      quietAfterEnd = 0;
      DWORD read = 0;
      const DWORD want = available < sizeof(buffer) ? available : sizeof(buffer);
      if (!::ReadFile(readEnd.get(), buffer, want, &read, nullptr) || read == 0) break;
      run.output.append(buffer, read);
    }
  });
  if (::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) {
    run.finished = true;
    ::GetExitCodeProcess(process.get(), &run.exitCode);
  } else {
    ::TerminateProcess(process.get(), 1);
  }
  ended = true;
  reader.join();
  return run;
}

std::wstring ThisProgramDirectory() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory = path;
  return directory.substr(0, directory.find_last_of(L'\\'));
}

TempDirectory::TempDirectory() {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  static LONG counter = 0;
  // Wine gives a fresh server's first process the same id every time, so a
  // folder of an earlier, interrupted run may hold this name: take the next.
  for (int tries = 0; tries < 1000; ++tries) {
    path_ = std::wstring(temp) + L"lumadeck-test-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(::InterlockedIncrement(&counter));
    if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

TempDirectory::~TempDirectory() {
  // SHFileOperation wants a double-NUL-terminated list.
  std::wstring from = path_;
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  ::SHFileOperationW(&op);
}

bool WriteTextFile(const std::wstring& path, const std::string& bytes) {
  const Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                             &written, nullptr) &&
         written == bytes.size();
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace TestSupport
