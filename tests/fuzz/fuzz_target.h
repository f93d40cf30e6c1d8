// One fuzz target: a program that feeds one input at a time through a real
// code path of the installer and checks what must always hold for it. The
// shared driver (fuzz_driver.cpp) owns wmain, the seeded mutations, the
// per-input time bound, crash and hang detection and the shrinking; each
// target file defines FuzzTargetDefinition() and nothing else.
//
// All calls happen on the program's main thread, one input after another.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Fuzz {

using Input = std::vector<unsigned char>;

struct Target {
  const char* name;
  // An input that takes longer than this counts as a hang.
  unsigned timeBoundMs = 2000;
  // Inputs are capped at this many bytes after mutation.
  size_t maxInputBytes = 256 * 1024;
  // Once per process, before the first input; may be null.
  void (*setUp)() = nullptr;
  // Runs one input. Reports a broken invariant through Check or Fail.
  void (*runOne)(const Input& input) = nullptr;
};

// Defined by the target's own file.
const Target& FuzzTargetDefinition();

// A broken invariant: the input is reported as a finding (and shrunk) like a
// crash. Never returns.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace Fuzz
