// The supervising run: runs the inputs in worker processes of this same
// program, so that a crash or a hang ends only a worker; after a finding it
// shrinks the input, keeps it, and goes on with the input after it.
#include <windows.h>

#include <cstdio>

#include "tests/fuzz/fuzz_options.h"
#include "tests/fuzz/input_guard.h"
#include "tests/support/run_program.h"

namespace Fuzz {

namespace {

// Time for shrinking one finding, checked only between workers: one already running is not cut
// short.
constexpr DWORD kShrinkBudgetMs = 30000;

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Adds no escaping, so the text must hold no quote and not end in a backslash, which would escape
// the closing one.
std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

// Turns each char into one wchar_t without a code page, so only ASCII text comes through
// unchanged.
std::wstring Narrowable(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Sums over the main workers; shrink workers are not counted. crashes also includes a worker that
// left no report.
struct Totals {
  std::uint64_t inputs = 0;
  unsigned crashes = 0;
  unsigned hangs = 0;
  unsigned faults = 0;
  double slowestMs = 0;
  std::uint64_t slowestIndex = 0;
  std::uint64_t slowestBytes = 0;
};

// Runs workers one at a time and talks to them through the command line and files. Main and shrink
// workers share state_ and input_, so a finding must be fully handled before the next main worker
// starts.
class Supervisor {
 public:
  Supervisor(const Target& target, const Options& options)
      : target_(target), options_(options) {
    findings_ = options.findings;
    if (findings_.empty()) findings_ = TestSupport::ThisProgramDirectory() + L"\\findings";
    ::CreateDirectoryW(findings_.c_str(), nullptr);
    // Working files carry the process id: two runs of one target may share
    // the folder.
    const std::wstring base = findings_ + L"\\" + Narrowable(target.name);
    work_ = base + L"-" + std::to_wstring(::GetCurrentProcessId());
    state_ = work_ + L".state";
    input_ = work_ + L".input";
    // No process id here: the name stays the same from run to run.
    slowest_ = base + L"-slowest.bin";
    const unsigned bound =
        options.timeBoundMs != 0 ? options.timeBoundMs : target.timeBoundMs;
    // Passed to shrink workers too, so a candidate is judged by the same time bound as the
    // original input.
    common_ = L" --time-bound " + std::to_wstring(bound) + L" --state " + Quote(state_);
    for (const std::wstring& seed : options.seedPaths) common_ += L" " + Quote(seed);
  }

  int Run() {
    const std::wstring slowestPart = work_ + L".part";
    std::uint64_t from = 0;
    while (from < options_.count) {
      ::DeleteFileW(state_.c_str());
      const std::wstring line = Quote(ThisProgram()) + L" --worker --count " +
                                std::to_wstring(options_.count) + L" --seed " +
                                std::to_wstring(options_.seed) + L" --from " +
                                std::to_wstring(from) + L" --input " + Quote(input_) +
                                L" --slowest " + Quote(slowestPart) + common_;
      const TestSupport::ProgramRun run = TestSupport::RunProgram(line, INFINITE);
      const Report report = ReadReport(state_);
      // The state file was deleted before the start, so an earlier worker's report cannot be taken
      // for this one's. Without an index there is nowhere to resume, so the run stops and counts a
      // crash.
      if (report.kind == "missing") {
        std::printf("%s: the worker from input #%llu ended without a report (exit %lu)\n%s",
                    target_.name, static_cast<unsigned long long>(from), run.exitCode,
                    run.output.c_str());
        ++totals_.crashes;
        break;
      }
      totals_.inputs += report.inputs;
      // With >= a first report of 0.0 ms still replaces the initial zero.
      if (report.inputs > 0 && report.slowestMs >= totals_.slowestMs) {
        totals_.slowestMs = report.slowestMs;
        totals_.slowestIndex = report.slowestIndex;
        totals_.slowestBytes = report.slowestBytes;
        ::MoveFileExW(slowestPart.c_str(), slowest_.c_str(), MOVEFILE_REPLACE_EXISTING);
      }
      if (report.kind == "none") break;
      Keep(report);
      // After a finding at #41 the next worker starts at #42; one at the last index ends the loop
      // without another worker.
      from = report.index + 1;
    }
    ::DeleteFileW(state_.c_str());
    ::DeleteFileW(input_.c_str());
    ::DeleteFileW(slowestPart.c_str());
    std::printf(
        "fuzz %s: inputs %llu, crashes %u, hangs %u, broken invariants %u, slowest %.1f ms "
        "(input #%llu, %llu bytes)\n",
        target_.name, static_cast<unsigned long long>(totals_.inputs), totals_.crashes,
        totals_.hangs, totals_.faults, totals_.slowestMs,
        static_cast<unsigned long long>(totals_.slowestIndex),
        static_cast<unsigned long long>(totals_.slowestBytes));
    return totals_.crashes + totals_.hangs + totals_.faults == 0 ? 0 : 1;
  }

 private:
  void Keep(const Report& report) {
    if (report.kind == "crash") ++totals_.crashes;
    if (report.kind == "hang") ++totals_.hangs;
    if (report.kind == "fault") ++totals_.faults;
    Input input;
    // Read before Shrink, whose workers are given the same path for their output.
    ReadFileBytes(input_, input);
    // For example, a crash at #42 is kept under the target's name followed by "-crash-42.bin".
    const std::wstring kept = findings_ + L"\\" + Narrowable(target_.name) + L"-" +
                              Narrowable(report.kind) + L"-" + std::to_wstring(report.index) +
                              L".bin";
    const Input shrunk = Shrink(input);
    WriteFileBytes(kept, shrunk);
    std::printf("%s: %s at input #%llu (%u bytes, shrunk to %u): %s\n  kept as %ls\n",
                target_.name, report.kind.c_str(), static_cast<unsigned long long>(report.index),
                static_cast<unsigned>(input.size()), static_cast<unsigned>(shrunk.size()),
                report.detail.c_str(), kept.c_str());
  }

  // Each shrink worker ends at its first candidate that still finds
  // something, which becomes the input of the next one.
  Input Shrink(Input current) {
    const std::wstring candidate = work_ + L".shrink";
    const ULONGLONG deadline = ::GetTickCount64() + kShrinkBudgetMs;
    // An input of one byte or none is returned as it is.
    while (::GetTickCount64() < deadline && current.size() > 1) {
      WriteFileBytes(candidate, current);
      ::DeleteFileW(state_.c_str());
      const std::wstring line = Quote(ThisProgram()) + L" --shrink " + Quote(candidate) +
                                L" --input " + Quote(input_) + common_;
      TestSupport::RunProgram(line, INFINITE);
      const Report report = ReadReport(state_);
      // Any kind of finding is accepted, so a crash may shrink to an input that hangs; the kept
      // file is still named after the first kind.
      if (report.kind == "none" || report.kind == "missing") break;
      Input smaller;
      // Each round must be strictly smaller: 100 bytes, then 60, then 60 again stops and returns
      // the first 60. This also ends the loop when the file still holds the previous input.
      if (!ReadFileBytes(input_, smaller) || smaller.size() >= current.size()) break;
      current = std::move(smaller);
    }
    ::DeleteFileW(candidate.c_str());
    return current;
  }

  // Held by reference: both must outlive this object, as they do in Supervise, where it lasts for
  // one expression.
  const Target& target_;
  const Options& options_;
  std::wstring findings_;
  std::wstring work_;
  std::wstring state_;
  std::wstring input_;
  std::wstring slowest_;
  std::wstring common_;
  Totals totals_;
};

}  // namespace

int Supervise(const Target& target, const Options& options) {
  return Supervisor(target, options).Run();
}

}  // namespace Fuzz
