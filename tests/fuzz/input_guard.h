// Watches the input that the fuzz loop is running. A crash (an exception
// nobody handles, a stack overflow, abort), a hang (the input runs longer
// than its bound) or a broken invariant (Fail) ends the process with exit
// code kFindingExitCode after writing
//   - the input's bytes to the finding path, and
//   - a report to the state path: "key=value" lines with kind (crash, hang,
//     fault or none), index, detail, inputs, slowest_ms, slowest_index and
//     slowest_bytes,
//   - the slowest input so far to the slowest path (when one is given).
// Under Wine a thread whose stack overflowed may never run again; the
// watchdog thread, with a stack of its own, writes the report and ends the
// process either way.
#pragma once

#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_target.h"

namespace Fuzz {

constexpr unsigned kFindingExitCode = 3;

struct GuardPaths {
  std::wstring state;
  std::wstring finding;
  std::wstring slowest;  // may be empty
};

// Once, on the thread that runs the inputs, before the first one.
void InstallGuard(unsigned boundMs, const GuardPaths& paths);

// Around each input; `input` must stay alive until EndInput.
void BeginInput(const Input& input, std::uint64_t index);
void EndInput();

// Writes the report of a run without a finding ("kind=none").
void WriteFinalReport();
// Ends the process as a finding of `kind` for the running input.
[[noreturn]] void ReportFinding(const char* kind, const std::string& detail);

}  // namespace Fuzz
