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
std::atomic<bool> g_jobsDisabled{false};

// A job of our own for the child, or null: inside a job that forbids
// nesting or breaking away (older systems) a child cannot get one.
Utils::unique_handle JobFor(HANDLE process) {
  if (g_jobsDisabled) return Utils::unique_handle();
  Utils::unique_handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  // What the package starts for the user (the product) may leave the job
  // for one of its own: Windows 7 nests no jobs.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
    LOG_LINE(L"job limits not set, code=%lu\r\n", ::GetLastError());
  }
  if (!::AssignProcessToJobObject(job.get(), process)) {
    LOG_LINE(L"child runs without a job, code=%lu\r\n", ::GetLastError());
    job.reset();
  }
  return job;
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::vector<ProcessEntry> ProcessSnapshot() {
  std::vector<ProcessEntry> all;
  const Utils::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return all;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    all.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  }
  return all;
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

void ChildProcess::Start(const std::wstring& commandLine,
                         const std::function<bool()>& stillVerified) {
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

  if (stillVerified && !stillVerified()) throw Utils::Exception();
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
  if (stillVerified && !stillVerified()) {
    ::TerminateProcess(process.get(), ERROR_FILE_INVALID);
    ::WaitForSingleObject(process.get(), 5000);
    Close();
    throw Utils::Exception();
  }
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
    // Each candidate is opened once, its age read and the same handle used to
    // end it, so an id reused in between cannot be hit.
    std::vector<std::pair<DWORD, Utils::unique_handle>> opened;
    const auto createdAt = [&opened](DWORD id) -> ULONGLONG {
      Utils::unique_handle other(
          ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id));
      if (!other) return 0;
      const ULONGLONG created = CreationTime(other.get());
      opened.emplace_back(id, std::move(other));
      return created;
    };
    const std::vector<DWORD> tree =
        DescendantsByParent(processId, CreationTime(process.get()), ProcessSnapshot(), createdAt);
    for (DWORD id : tree) {
      for (const auto& [openedId, handle] : opened) {
        if (openedId == id) ::TerminateProcess(handle.get(), ERROR_TIMEOUT);
      }
    }
    ::TerminateProcess(process.get(), ERROR_TIMEOUT);
  }
  ::WaitForSingleObject(process.get(), 5000);
}

std::vector<DWORD> DescendantsByParent(DWORD root, ULONGLONG rootCreated,
                                       const std::vector<ProcessEntry>& all,
                                       const std::function<ULONGLONG(DWORD id)>& createdAt) {
  struct Found {
    DWORD id;
    ULONGLONG created;
  };
  std::vector<Found> found{{root, rootCreated}};
  std::vector<DWORD> refused;
  const auto known = [&](DWORD id) {
    return std::any_of(found.begin(), found.end(), [id](const Found& f) { return f.id == id; }) ||
           std::find(refused.begin(), refused.end(), id) != refused.end();
  };
  if (rootCreated == 0) return {};
  for (size_t i = 0; i < found.size(); ++i) {
    const Found parent = found[i];
    for (const ProcessEntry& e : all) {
      if (e.parentId != parent.id || e.id == root || known(e.id)) continue;
      const ULONGLONG created = createdAt(e.id);
      if (created == 0 || created < parent.created) {
        refused.push_back(e.id);  // an older process: its parent was another
        continue;
      }
      found.push_back({e.id, created});
    }
  }
  std::vector<DWORD> ids;
  for (size_t i = 1; i < found.size(); ++i) ids.push_back(found[i].id);
  return ids;
}

void SetChildJobsDisabledForTesting(bool disabled) { g_jobsDisabled = disabled; }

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
  return ReadOutputLines(child, [&onLine](const std::string& line, unsigned) { onLine(line); });
}

ReadEnd ReadOutputLines(ChildProcess& child,
                        const std::function<void(const std::string&, unsigned read)>& onLine) {
  unsigned reads = 0;
  LineAssembler lines([&](const std::string& line) { onLine(line, reads); });
  char buffer[kReadBytes];
  const HANDLE pipe = child.outputPipe.readEnd.get();
  const DWORD silenceLimit = ChildSilenceLimitMs();
  DWORD lastSign = ::GetTickCount();  // the last whole line, or the start
  const auto feed = [&](DWORD count) {
    ++reads;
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

std::unique_ptr<ChildProcess> LaunchChild(const std::wstring& commandLine,
                                          const std::function<bool()>& stillVerified) {
  try {
    auto child = std::make_unique<ChildProcess>();
    child->Start(commandLine, stillVerified);
    return child;
  } catch (const Utils::Exception&) {
    return nullptr;
  }
}

std::unique_ptr<Utils::Thread> StartRunnerThread(void* self, const wchar_t* name,
                                                 unsigned (*routine)(void*),
                                                 Utils::Thread::FailureHandler onFailure) {
  auto worker = std::make_unique<Utils::Thread>(self, name, routine);
  if (!worker->handle) return nullptr;
  worker->onFailure = std::move(onFailure);
  ::ResumeThread(worker->handle.get());
  return worker;
}
