// The fault soak: randomized downloads against the endpoint's faults.
//
//   soak.exe [--runs N] [--seed S] [--jobs J] [--bound-seconds B]
//       runs N runs with seeds S, S+1, ... (J at a time, each in a process
//       of its own, its download bounded by B seconds) and prints one
//       summary line; every run that went wrong is listed with its seed.
//       Exit code 0 when no run went wrong.
//   soak.exe --run SEED [--bound-seconds B]
//       one run (replay a failing one with its seed), prints its RESULT line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/soak/soak_plan.h"
#include "tests/soak/soak_run.h"
#include "tests/support/run_program.h"

namespace {

struct Totals {
  unsigned runs = 0, successes = 0, failures = 0, retries = 0, wrongFiles = 0, unverified = 0,
           pastBound = 0, crashes = 0, filesLeft = 0;
};

bool WentWrong(const Soak::RunResult& r) {
  return r.wrongFile || r.unverified || r.filesLeft > 0 || r.outcome == "bound" ||
         r.outcome == "crash" || r.outcome == "no-endpoint";
}

void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

int RunOne(std::uint64_t seed, unsigned boundSeconds) {
  const Soak::Plan plan = Soak::MakePlan(seed);
  const Soak::RunResult result = Soak::RunPlan(plan, boundSeconds * 1000);
  std::printf("%s\n", Soak::ResultLine(plan, result).c_str());
  std::fflush(stdout);
  RemoveFolder(Soak::RunFolder(seed));
  // A worker stuck past the bound may never return: end without waiting.
  ::TerminateProcess(::GetCurrentProcess(), 0);
  return 0;
}

int Supervise(unsigned runs, std::uint64_t seed, unsigned jobs, unsigned boundSeconds) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::mutex lock;
  Totals totals;
  std::vector<std::string> wrong;
  std::deque<std::uint64_t> queue;
  for (unsigned i = 0; i < runs; ++i) queue.push_back(seed + i);

  const auto work = [&] {
    for (;;) {
      std::uint64_t runSeed = 0;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (queue.empty()) return;
        runSeed = queue.front();
        queue.pop_front();
      }
      const std::wstring line = L"\"" + std::wstring(self) + L"\" --run " +
                                std::to_wstring(runSeed) + L" --bound-seconds " +
                                std::to_wstring(boundSeconds);
      // The run bounds itself; this is for a run that cannot.
      const TestSupport::ProgramRun run =
          TestSupport::RunProgram(line, (boundSeconds + 60) * 1000);
      Soak::RunResult result;
      if (!Soak::ParseResultLine(run.output, result)) {
        result.outcome = run.finished ? "crash" : "bound";
      }
      RemoveFolder(Soak::RunFolder(runSeed));
      std::lock_guard<std::mutex> guard(lock);
      ++totals.runs;
      totals.retries += result.retries;
      totals.successes += result.outcome == "success";
      totals.failures += result.outcome == "failure";
      totals.wrongFiles += result.wrongFile;
      totals.unverified += result.unverified && result.outcome == "success";
      totals.pastBound += result.outcome == "bound";
      totals.crashes += result.outcome == "crash" || result.outcome == "no-endpoint";
      totals.filesLeft += result.filesLeft;
      if (WentWrong(result)) {
        const size_t at = run.output.find("RESULT ");
        wrong.push_back("seed " + std::to_string(runSeed) + ": " +
                        (at == std::string::npos
                             ? result.outcome + " (exit " + std::to_string(run.exitCode) + ")"
                             : run.output.substr(at + 7, run.output.find('\n', at) - at - 7)));
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  for (const std::string& line : wrong) std::printf("  %s\n", line.c_str());
  std::printf(
      "soak: runs %u, successes %u, failures %u, retries %u, wrong files reported as success %u, "
      "successes without a verified digest %u, runs past the bound %u, crashes %u, "
      "files left behind %u\n",
      totals.runs, totals.successes, totals.failures, totals.retries, totals.wrongFiles,
      totals.unverified, totals.pastBound, totals.crashes, totals.filesLeft);
  if (!wrong.empty()) std::printf("soak: replay a run with: scripts/soak --run <seed>\n");
  return wrong.empty() ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  unsigned runs = 200;
  std::uint64_t seed = 1;
  unsigned jobs = 4;
  unsigned boundSeconds = 60;
  bool single = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const std::uint64_t value = std::wcstoull(argv[i + 1], nullptr, 10);
    if (name == L"--runs") runs = static_cast<unsigned>(value);
    if (name == L"--seed") seed = value;
    if (name == L"--jobs") jobs = value > 0 ? static_cast<unsigned>(value) : 1;
    if (name == L"--bound-seconds") boundSeconds = static_cast<unsigned>(value);
    if (name == L"--run") {
      seed = value;
      single = true;
    }
  }
  if (single) return RunOne(seed, boundSeconds);
  return Supervise(runs, seed, jobs, boundSeconds);
}
