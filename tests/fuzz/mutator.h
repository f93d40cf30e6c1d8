// Seeded mutations of fuzz inputs. Input number `index` of a run with
// `seed` is always the same bytes, so any input can be made again from the
// pair alone (a run resumes after a finding, a person replays one).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

namespace Fuzz {

// A small, fast generator (splitmix64); the same sequence on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, bound); 0 when bound is 0.
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

// Inputs 0 .. seeds.size()-1 are the seeds unchanged; every later one is a
// seed with one to eight mutations: bit flips, bytes set to values parsers
// care about, insertions (random bytes or a repeated piece of the input),
// deletions, truncations and splices with another seed. The result holds at
// most `maxBytes` bytes.
Input MakeInput(const std::vector<Input>& seeds, std::uint64_t seed, std::uint64_t index,
                size_t maxBytes);

}  // namespace Fuzz
