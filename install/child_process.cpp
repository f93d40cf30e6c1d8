#include "install/child_process.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <vector>

#include "utils/log.h"
#include "utils/text.h"

namespace Utils {

Exception::Exception(const std::wstring& message) : message_(ToNarrow(message, CP_ACP)) {}

}  // namespace Utils

namespace {

SECURITY_ATTRIBUTES InheritableAttributes() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = nullptr;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

// How long one pass waits for the child to end while its output is quiet.
constexpr DWORD kPollMs = 20;

std::atomic<DWORD> g_silenceLimitMs{0};

// A job of our own for the child, or null: inside a job that forbids
// nesting or breaking away (older systems) a child cannot get one.
Utils::unique_handle JobFor(HANDLE process) {
  Utils::unique_handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  if (!::AssignProcessToJobObject(job.get(), process)) {
    LOG_LINE(L"child runs without a job, code=%lu\r\n", ::GetLastError());
    job.reset();
  }
  return job;
}

// Ids of the processes descending from `root`, children before their own.
std::vector<DWORD> DescendantsOf(DWORD root) {
  std::vector<PROCESSENTRY32W> all;
  const Utils::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    all.push_back(entry);
  }
  std::vector<DWORD> found{root};
  for (size_t i = 0; i < found.size(); ++i) {
    for (const auto& e : all) {
      if (e.th32ParentProcessID == found[i] && e.th32ProcessID != root &&
          std::find(found.begin(), found.end(), e.th32ProcessID) == found.end()) {
        found.push_back(e.th32ProcessID);
      }
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace

Pipe::Pipe() {
  SECURITY_ATTRIBUTES attributes = InheritableAttributes();
  HANDLE readHandle = nullptr;
  HANDLE writeHandle = nullptr;
  if (!::CreatePipe(&readHandle, &writeHandle, &attributes, 0)) {
    throw Utils::Exception();
  }
  readEnd.reset(readHandle);
  writeEnd.reset(writeHandle);
}

ChildProcess::ChildProcess() {
  SECURITY_ATTRIBUTES attributes = InheritableAttributes();
  errorSink.reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &attributes, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!errorSink) throw Utils::Exception();
}

void ChildProcess::Start(const std::wstring& commandLine) {
  if (commandLine.size() >= kCommandCapacity) throw Utils::Exception();
  std::fill(std::begin(commandBuffer), std::end(commandBuffer), L'\0');
  std::copy(commandLine.begin(), commandLine.end(), commandBuffer);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  // The parent's own ends must not leak into the child, or the pipes would
  // never break.
  ::SetHandleInformation(outputPipe.readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(inputPipe.writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
  startup.hStdInput = inputPipe.readEnd.get();
  startup.hStdOutput = outputPipe.writeEnd.get();
  startup.hStdError = errorSink.get();

  PROCESS_INFORMATION info{};
  // Suspended until it is in its job, so that nothing it starts escapes.
  if (!::CreateProcessW(nullptr, commandBuffer, nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &info)) {
    LOG_LINE(L"CreateProcessW failed code=%lu\r\n", ::GetLastError());
    throw Utils::Exception();
  }
  process.reset(info.hProcess);
  thread.reset(info.hThread);
  processId = info.dwProcessId;
  job = JobFor(process.get());
  ::ResumeThread(thread.get());
  outputPipe.writeEnd.reset();
  errorSink.reset();
  inputPipe.readEnd.reset();
  // Nothing is ever written to the child: its input ends here.
  inputPipe.writeEnd.reset();
}

void ChildProcess::Close() {
  thread.reset();
  process.reset();
  job.reset();  // what the child started goes on running
  inputPipe.writeEnd.reset();
  inputPipe.readEnd.reset();
  outputPipe.writeEnd.reset();
  outputPipe.readEnd.reset();
  errorSink.reset();
}

bool ChildProcess::HasEnded(DWORD waitMs) const {
  // The exit code cannot tell: a child may itself end with 259.
  return !process || ::WaitForSingleObject(process.get(), waitMs) != WAIT_TIMEOUT;
}

void ChildProcess::TerminateTree() {
  if (!process) return;
  if (job) {
    ::TerminateJobObject(job.get(), ERROR_TIMEOUT);
  } else {
    for (DWORD id : DescendantsOf(processId)) {
      const Utils::unique_handle other(::OpenProcess(PROCESS_TERMINATE, FALSE, id));
      if (other) ::TerminateProcess(other.get(), ERROR_TIMEOUT);
    }
    ::TerminateProcess(process.get(), ERROR_TIMEOUT);
  }
  ::WaitForSingleObject(process.get(), 5000);
}

DWORD ChildSilenceLimitMs() {
  const DWORD limit = g_silenceLimitMs.load();
  return limit != 0 ? limit : kDefaultChildSilenceLimitMs;
}

void SetChildSilenceLimitForTesting(DWORD milliseconds) { g_silenceLimitMs = milliseconds; }

size_t LineAssembler::Feed(const char* bytes, size_t count) {
  size_t lines = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      onLine_(pending_);
      pending_.clear();
      overflowed_ = false;
      ++lines;
    } else if (c == '\0') {
      continue;
    } else if (pending_.size() < kMaxLineBytes) {
      pending_.push_back(c);
    } else if (!overflowed_) {
      overflowed_ = true;
      LOG_LINE(L"output line longer than %u bytes, rest dropped\r\n",
               static_cast<unsigned>(kMaxLineBytes));
    }
  }
  return lines;
}

void LineAssembler::Finish() {
  if (!pending_.empty()) onLine_(pending_);
  pending_.clear();
  overflowed_ = false;
}

ReadEnd ReadOutputLines(ChildProcess& child,
                        const std::function<void(const std::string&)>& onLine) {
  LineAssembler lines(onLine);
  char buffer[kReadBytes];
  const HANDLE pipe = child.outputPipe.readEnd.get();
  const DWORD silenceLimit = ChildSilenceLimitMs();
  DWORD lastSign = ::GetTickCount();  // the last whole line, or the start
  const auto feed = [&](DWORD count) {
    if (lines.Feed(buffer, count) > 0) lastSign = ::GetTickCount();
  };
  const auto silentFor = [&] { return ::GetTickCount() - lastSign; };
  const auto giveUp = [&] {
    LOG_LINE(L"child %lu silent for %lu ms: ending it and what it started\r\n",
             child.processId, silentFor());
    child.TerminateTree();
    return ReadEnd::kSilent;
  };
  bool ended = false;
  // Once the child has ended, only what was waiting in the pipe at that
  // moment is read, so a grandchild that keeps writing cannot hold us here.
  DWORD leftAfterEnd = 0;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      // Every writer is gone: what is left can be read without blocking.
      DWORD read = 0;
      while (::ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) feed(read);
      break;
    }
    if (ended) available = std::min(available, leftAfterEnd);
    if (available > 0) {
      DWORD read = 0;
      const DWORD want = std::min<DWORD>(available, sizeof(buffer));
      if (!::ReadFile(pipe, buffer, want, &read, nullptr) || read == 0) break;
      feed(read);
      if (ended) leftAfterEnd -= std::min(leftAfterEnd, read);
      // A flood of bytes without line feeds is no sign of life either.
      if (!ended && silentFor() >= silenceLimit) return giveUp();
      continue;
    }
    if (ended) break;
    if (child.HasEnded(kPollMs)) {
      ended = true;
      // The child's last writes are all in the pipe now: read just those. A
      // broken pipe is drained at the top of the loop.
      if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &leftAfterEnd, nullptr)) leftAfterEnd = 0;
    } else if (silentFor() >= silenceLimit) {
      return giveUp();
    }
  }
  // The child may have closed its output and still run.
  while (!child.HasEnded(kPollMs * 5)) {
    if (silentFor() >= silenceLimit) {
      lines.Finish();
      return giveUp();
    }
  }
  lines.Finish();
  return ReadEnd::kEnded;
}

std::unique_ptr<ChildProcess> LaunchChild(const std::wstring& commandLine) {
  try {
    auto child = std::make_unique<ChildProcess>();
    child->Start(commandLine);
    return child;
  } catch (const Utils::Exception&) {
    return nullptr;
  }
}

std::unique_ptr<Utils::Thread> StartRunnerThread(void* self, const wchar_t* name,
                                                 unsigned (*routine)(void*)) {
  auto worker = std::make_unique<Utils::Thread>(self, name, routine);
  if (!worker->handle) return nullptr;
  ::ResumeThread(worker->handle.get());
  return worker;
}
