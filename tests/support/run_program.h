// Test helper: runs a program to its end and returns what it wrote to its
// standard output and error (merged) with its exit code.
#pragma once

#include <windows.h>

#include <string>

namespace TestSupport {

struct ProgramRun {
  bool started = false;
  bool finished = false;  // ended before the time-out (else it was terminated)
  DWORD exitCode = 0;
  std::string output;
};

ProgramRun RunProgram(const std::wstring& commandLine, DWORD timeoutMs = 60000,
                      const wchar_t* workingDirectory = nullptr);

// Directory of the running test program, without a trailing backslash.
std::wstring ThisProgramDirectory();
// A fresh empty directory under %TEMP%, removed with its content by the
// destructor.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

bool WriteTextFile(const std::wstring& path, const std::string& bytes);
std::wstring Quoted(const std::wstring& path);

}  // namespace TestSupport
