// A target with known faults, for the driver's own test: an input holding
// "boom" writes through a null pointer, "deep" recurses without end, "wait"
// never returns and "bad" breaks an invariant. The driver must report each
// once, shrunk to the word.
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_target.h"

namespace {

volatile int* g_nowhere = nullptr;
volatile bool g_deeper = true;

int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return g_deeper ? Recurse(depth + 1) + frame[0] : 0;
}

void RunOne(const Fuzz::Input& input) {
  const std::string text(input.begin(), input.end());
  if (text.find("boom") != std::string::npos) *g_nowhere = 1;
  if (text.find("deep") != std::string::npos) Recurse(0);
  if (text.find("wait") != std::string::npos) {
    for (volatile bool forever = true; forever;) {
    }
  }
  Fuzz::Check(text.find("bad") == std::string::npos, "a bad input");
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"driver_check", 1000, 64, nullptr, RunOne};
  return target;
}
