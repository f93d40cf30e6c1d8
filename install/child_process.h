// Launching an outside program as a hidden child and reading its output.
//
// ChildProcess is used by one worker thread for one run of one child: build
// the record, Start() it, read what the child writes with ReadOutputLines(),
// then Close() it. The child runs in a job object of its own when the system
// allows one, so that it can be ended together with what it started. The
// child gets the write end of `outputPipe` as its
// standard output, the read end of `inputPipe` as its standard input (the
// parent's end is closed at once, so a child that reads its input sees the
// end instead of waiting) and the NUL device as its standard error (nobody
// reads it, and a pipe that nobody reads would block a chatty child).
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utils/thread.h"
#include "utils/unique_handle.h"

namespace Utils {

// Thrown by the child-process record when a child cannot be started; caught
// by the worker that started it and never passed further.
class Exception : public std::exception {
 public:
  explicit Exception(const std::wstring& message = std::wstring());
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;  // system ANSI code page
};

}  // namespace Utils

// One anonymous pipe with inheritable ends. Throws Utils::Exception when the
// pipe cannot be created.
struct Pipe {
  Pipe();
  Utils::unique_handle writeEnd;
  Utils::unique_handle readEnd;
};

struct ChildProcess {
  // Command lines hold at most kCommandCapacity - 1 characters.
  static constexpr size_t kCommandCapacity = 1024;

  ChildProcess();  // throws Utils::Exception when a pipe cannot be made

  // Starts `commandLine` hidden, with the handles above and nothing else
  // inherited from the parent's own ends. The program is the first token of
  // the command line, so a path with blanks must be quoted. Throws
  // Utils::Exception when the line is 1024 characters or longer or the
  // process cannot be created. `stillVerified`, when set, is asked right
  // before the process is created and again before it runs (it is created
  // suspended); false throws, and a created process is ended unrun.
  void Start(const std::wstring& commandLine,
             const std::function<bool()>& stillVerified = std::function<bool()>());

  // Closes every handle still held. Harmless when called twice.
  void Close();

  bool HasEnded(DWORD waitMs = 0) const;

  // Ends the child and every process it started: the whole job, or, where
  // the child could not be given a job, the child and the descendants a
  // process snapshot names (see DescendantsByParent). Waits up to a few
  // seconds for the child's end.
  void TerminateTree();

  wchar_t commandBuffer[kCommandCapacity] = {};
  Utils::unique_hfile errorSink;  // NUL device, the child's standard error
  Pipe outputPipe;
  Pipe inputPipe;
  Utils::unique_handle process;
  Utils::unique_handle thread;
  Utils::unique_handle job;  // null when the child runs outside a job
  DWORD processId = 0;
};

// One process of a snapshot.
struct ProcessEntry {
  DWORD id;
  DWORD parentId;
};
// The descendants of `root` (created at `rootCreated`, FILETIME units) among
// `all`, children before their own. Windows reuses process ids, and a
// process keeps the id of a parent that has ended: a candidate counts only
// when `createdAt` gives it a creation time not before its parent's, and
// `createdAt` answers 0 when it cannot tell, which leaves it out too.
std::vector<DWORD> DescendantsByParent(DWORD root, ULONGLONG rootCreated,
                                       const std::vector<ProcessEntry>& all,
                                       const std::function<ULONGLONG(DWORD id)>& createdAt);
// Children are started outside any job while set, as where the system
// refuses one; false restores the normal start.
void SetChildJobsDisabledForTesting(bool disabled);

// Starts `commandLine` as a new ChildProcess; null when a pipe or the
// process could not be made (the runners report that as their failure 2).
std::unique_ptr<ChildProcess> LaunchChild(
    const std::wstring& commandLine,
    const std::function<bool()>& stillVerified = std::function<bool()>());

// A new suspended worker thread `name` running `routine(self)`, resumed;
// null when the thread could not be created. `onFailure` runs on the worker
// when the routine throws (see Utils::Thread).
std::unique_ptr<Utils::Thread> StartRunnerThread(void* self, const wchar_t* name,
                                                 unsigned (*routine)(void*),
                                                 Utils::Thread::FailureHandler onFailure);

// How ReadOutputLines ended.
enum class ReadEnd {
  kEnded,   // the child ended and its output is read
  kSilent,  // no whole line and no end for the silence limit: tree ended
};

// Reads the child's standard output and hands each whole line (bytes up to a
// line feed, the line feed left out; NUL bytes dropped) to `onLine`, also a
// line that reached the end without a line feed. A line split across reads
// is one line. A line longer than kMaxLineBytes keeps its first
// kMaxLineBytes bytes.
//
// Returns kEnded once the child has ended and what it wrote until then is
// read, or once every writer has closed the pipe and the child has ended. A
// program that the child started and that inherited the output does not
// keep this waiting after the child's end; what such a program writes later
// is not read. Each read takes at most kReadBytes.
//
// A child that for ChildSilenceLimitMs() neither completes a line nor ends
// is ended with its process tree (TerminateTree) and kSilent is returned;
// the lines delivered until then stand.
ReadEnd ReadOutputLines(ChildProcess& child, const std::function<void(const std::string&)>& onLine);
// The same, also telling for each line the number of the read (from 1) that
// completed it, so that lines which arrived together can be told apart from
// later ones. A last line without a line feed counts to the last read.
ReadEnd ReadOutputLines(ChildProcess& child,
                        const std::function<void(const std::string&, unsigned read)>& onLine);

// Ten minutes: packages and uninstallers that work for long report progress
// lines meanwhile.
constexpr DWORD kDefaultChildSilenceLimitMs = 10 * 60 * 1000;
DWORD ChildSilenceLimitMs();
// Process-wide; 0 restores the default.
void SetChildSilenceLimitForTesting(DWORD milliseconds);

constexpr size_t kReadBytes = 1024;
constexpr size_t kMaxLineBytes = 64 * 1024;

// Gathers bytes into lines; used by ReadOutputLines, public for its tests.
class LineAssembler {
 public:
  explicit LineAssembler(std::function<void(const std::string&)> onLine)
      : onLine_(std::move(onLine)) {}
  // Returns how many lines it completed.
  size_t Feed(const char* bytes, size_t count);
  // Delivers an unfinished last line, if any.
  void Finish();

 private:
  std::function<void(const std::string&)> onLine_;
  std::string pending_;
  bool overflowed_ = false;
};
