// The entry of every fuzz target program: the in-process loops of the worker,
// shrink and replay modes (the supervising mode is in supervisor.cpp).
#include <windows.h>

#include <cstdio>
#include <exception>

#include "tests/fuzz/fuzz_options.h"
#include "tests/fuzz/input_guard.h"
#include "tests/fuzz/mutator.h"

namespace Fuzz {

namespace {

void RunGuarded(const Target& target, const Input& input, std::uint64_t index) {
  BeginInput(input, index);
  try {
    target.runOne(input);
  } catch (const std::exception& e) {
    Fail(std::string("an exception escaped: ") + e.what());
  } catch (...) {
    Fail("an exception escaped");
  }
  EndInput();
}

int RunWorker(const Target& target, const Options& options) {
  const std::vector<Input> seeds = LoadSeeds(options.seedPaths);
  for (std::uint64_t index = options.from; index < options.count; ++index) {
    const Input input = MakeInput(seeds, options.seed, index, target.maxInputBytes);
    RunGuarded(target, input, index);
  }
  WriteFinalReport();
  return 0;
}

// Tries the input with ever smaller pieces cut out; the first candidate that
// still finds something ends the process through the guard, which keeps it
// as the new input. Returning means no candidate within the budget did.
int RunShrink(const Target& target, const Options& options, unsigned budgetMs) {
  Input current;
  if (!ReadFileBytes(options.shrink, current)) return 2;
  const ULONGLONG deadline = ::GetTickCount64() + budgetMs;
  std::uint64_t candidateNumber = 0;
  for (size_t piece = current.size() / 2; piece >= 1; piece /= 2) {
    for (size_t at = 0; at + piece <= current.size(); at += piece) {
      if (::GetTickCount64() > deadline) return 0;
      Input candidate = current;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at),
                      candidate.begin() + static_cast<std::ptrdiff_t>(at + piece));
      RunGuarded(target, candidate, candidateNumber++);
    }
  }
  WriteFinalReport();
  return 0;
}

int RunReplay(const Target& target, const Options& options) {
  Input input;
  if (!ReadFileBytes(options.replay, input)) {
    std::printf("cannot read the input\n");
    return 2;
  }
  RunGuarded(target, input, 0);
  std::printf("no finding (%u bytes)\n", static_cast<unsigned>(input.size()));
  return 0;
}

}  // namespace

}  // namespace Fuzz

int wmain(int argc, wchar_t** argv) {
  using namespace Fuzz;
  const Target& target = FuzzTargetDefinition();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::printf("%s: %s\n", target.name, error.c_str());
    return 2;
  }
  const unsigned bound = options.timeBoundMs != 0 ? options.timeBoundMs : target.timeBoundMs;
  if (!options.worker && options.shrink.empty() && options.replay.empty()) {
    return Supervise(target, options);
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  InstallGuard(bound, GuardPaths{options.state, options.input, options.slowest});
  if (target.setUp != nullptr) target.setUp();
  if (!options.replay.empty()) return RunReplay(target, options);
  if (!options.shrink.empty()) return RunShrink(target, options, 10000);
  return RunWorker(target, options);
}
