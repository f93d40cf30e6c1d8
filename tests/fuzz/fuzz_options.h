// The command line of a fuzz target program and the files it shares between
// the supervising run and its worker processes.
//
//   fuzz_<target>.exe [--count N] [--seed S] [--time-bound MS]
//                     [--findings DIR] SEED-FILE-OR-DIR...
//       runs inputs 0..N-1 of seed S in worker processes, shrinks and keeps
//       every finding in DIR, prints one summary line; exit code 0 when
//       nothing was found, 1 otherwise
//   fuzz_<target>.exe --replay FILE     runs one input, says what it did
//
// Internal modes (started by the supervising run):
//   --worker --from I --state F --input F --slowest F   inputs I..N-1
//   --shrink FILE --state F --input F                   smaller candidates
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

namespace Fuzz {

struct Options {
  std::uint64_t count = 1000;
  std::uint64_t seed = 1;
  std::uint64_t from = 0;
  unsigned timeBoundMs = 0;  // 0: the target's own bound
  std::wstring findings;
  std::vector<std::wstring> seedPaths;
  bool worker = false;
  std::wstring shrink;  // input to shrink
  std::wstring replay;
  std::wstring state;
  std::wstring input;
  std::wstring slowest;
};

// False with a message in `error` on an unknown option or a missing value.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error);

// Every seed file named, directories read one level deep, sorted by path so
// that a seed value always means the same inputs.
std::vector<Input> LoadSeeds(const std::vector<std::wstring>& paths);

bool ReadFileBytes(const std::wstring& path, Input& bytes);
bool WriteFileBytes(const std::wstring& path, const Input& bytes);

// The "key=value" lines of a report (input_guard.h).
struct Report {
  std::string kind = "missing";
  std::uint64_t index = 0;
  std::uint64_t bytes = 0;
  std::uint64_t inputs = 0;
  double slowestMs = 0;
  std::uint64_t slowestIndex = 0;
  std::uint64_t slowestBytes = 0;
  std::string detail;
};
Report ReadReport(const std::wstring& path);

// Runs the supervising mode; returns the exit code.
int Supervise(const Target& target, const Options& options);

}  // namespace Fuzz
