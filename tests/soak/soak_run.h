// One soak run, in a process of its own: the endpoint with the plan's faults,
// the plan's downloader driven as the orchestrator drives it (Start again on
// 1005; the package deleted on 1004), and what is true afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "tests/soak/soak_plan.h"

namespace Soak {

struct RunResult {
  std::string outcome = "crash";  // success, failure, bound (past the time bound), crash
  unsigned retries = 0;           // 1005 events
  bool wrongFile = false;         // 1003, but the target is not the package
  bool unverified = false;        // 1003 for a package whose URL names another digest
  unsigned filesLeft = 0;         // files in the target folder that should not be there
  std::string leftNames;          // their names
  unsigned ms = 0;
};

// The folder a run downloads into, from its seed; the supervising process
// removes it after the run.
std::wstring RunFolder(std::uint64_t seed);

// Runs the plan with `boundMs` for the download. The result line goes to
// standard output as "RESULT key=value ...".
RunResult RunPlan(const Plan& plan, unsigned boundMs);
std::string ResultLine(const Plan& plan, const RunResult& result);
// Parses a line made by ResultLine; false when there is none.
bool ParseResultLine(const std::string& output, RunResult& result);

}  // namespace Soak
