// Launching an outside program as a hidden child and reading its output.
//
// ChildProcess is used by one worker thread for one run of one child: build
// the record, Start() it, read what the child writes with ReadOutputLines(),
// then Close() it. The child gets the write end of `outputPipe` as its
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
  // process cannot be created.
  void Start(const std::wstring& commandLine);

  // Closes every handle still held. Harmless when called twice.
  void Close();

  bool HasEnded(DWORD waitMs = 0) const;

  wchar_t commandBuffer[kCommandCapacity] = {};
  Utils::unique_hfile errorSink;  // NUL device, the child's standard error
  Pipe outputPipe;
  Pipe inputPipe;
  Utils::unique_handle process;
  Utils::unique_handle thread;
  DWORD processId = 0;
};

// Starts `commandLine` as a new ChildProcess; null when a pipe or the
// process could not be made (the runners report that as their failure 2).
std::unique_ptr<ChildProcess> LaunchChild(const std::wstring& commandLine);

// A new suspended worker thread `name` running `routine(self)`, resumed;
// null when the thread could not be created.
std::unique_ptr<Utils::Thread> StartRunnerThread(void* self, const wchar_t* name,
                                                 unsigned (*routine)(void*));

// Reads the child's standard output and hands each whole line (bytes up to a
// line feed, the line feed left out; NUL bytes dropped) to `onLine`, also a
// line that reached the end without a line feed. A line split across reads
// is one line. A line longer than kMaxLineBytes keeps its first
// kMaxLineBytes bytes.
//
// Returns once the child has ended and what it wrote until then is read, or
// once every writer has closed the pipe and the child has ended. A program
// that the child started and that inherited the output does not keep this
// waiting after the child's end; what such a program writes later is not
// read. Each read takes at most kReadBytes.
void ReadOutputLines(ChildProcess& child, const std::function<void(const std::string&)>& onLine);

constexpr size_t kReadBytes = 1024;
constexpr size_t kMaxLineBytes = 64 * 1024;

// Gathers bytes into lines; used by ReadOutputLines, public for its tests.
class LineAssembler {
 public:
  explicit LineAssembler(std::function<void(const std::string&)> onLine)
      : onLine_(std::move(onLine)) {}
  void Feed(const char* bytes, size_t count);
  // Delivers an unfinished last line, if any.
  void Finish();

 private:
  std::function<void(const std::string&)> onLine_;
  std::string pending_;
  bool overflowed_ = false;
};
