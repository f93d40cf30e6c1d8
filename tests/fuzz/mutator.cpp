/*
 * Makes a fuzz input from the seeds, a run seed and an index, keeping no state between calls.
 * MakeInput sets up a generator from the two numbers, copies a seed and sends both through a few
 * mutation helpers, which edit the copy in place. The helpers share that one generator, so the
 * order and number of draws are part of the result: adding or moving a draw changes the bytes an
 * old pair gives.
 */
#include "tests/fuzz/mutator.h"

#include <algorithm>

namespace Fuzz {

std::uint64_t Random::Next() {
  // The step is odd and wraps modulo 2^64, so the state takes every 64-bit value before repeating,
  // even from 0.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

// Bytes that mean something to the formats under test: boundaries of
// integers, XML and JSON punctuation, line ends, NUL, digits, the 7z magic.
const unsigned char kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, '<', '>', '/', '"',
                                      '=', '\n', '\r', ' ', '0', '9', '-', '{', '}', '[',
                                      ']', ',', ':', '\\', '%', 0x37, 0x7A, 0xBC, 0xAF, 0x27};

void FlipBit(Input& data, Random& random) {
  // Below(0) returns 0, which would index past the end of an empty input.
  if (data.empty()) return;
  data[random.Below(data.size())] ^= static_cast<unsigned char>(1u << random.Below(8));
}

void SetByte(Input& data, Random& random) {
  if (data.empty()) return;
  data[random.Below(data.size())] = kInteresting[random.Below(sizeof(kInteresting))];
}

void InsertRandom(Input& data, Random& random) {
  // The + 1 allows appending, and lets an empty input grow again.
  const size_t at = random.Below(data.size() + 1);
  const size_t count = 1 + random.Below(8);
  Input bytes(count);
  for (unsigned char& b : bytes) {
    b = random.Below(2) ? kInteresting[random.Below(sizeof(kInteresting))]
                        : static_cast<unsigned char>(random.Next());
  }
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

// A piece of the input repeated: grows nesting, lists and long values.
void RepeatPiece(Input& data, Random& random) {
  if (data.empty()) return;
  const size_t from = random.Below(data.size());
  // from is below the size, so the bound is at least 1: size 10 and from 7 give a length of 1 to
  // 3.
  const size_t length = 1 + random.Below(std::min<size_t>(64, data.size() - from));
  const Input piece(data.begin() + static_cast<std::ptrdiff_t>(from),
                    data.begin() + static_cast<std::ptrdiff_t>(from + length));
  // One time in four up to 256 copies, otherwise up to 8; the most added is 64 * 256 = 16384
  // bytes.
  const size_t times = 1 + random.Below(random.Below(4) == 0 ? 256 : 8);
  const size_t at = random.Below(data.size() + 1);
  Input grown;
  grown.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) grown.insert(grown.end(), piece.begin(), piece.end());
  data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), grown.begin(), grown.end());
}

void DeleteRange(Input& data, Random& random) {
  if (data.empty()) return;
  const size_t from = random.Below(data.size());
  const size_t length = 1 + random.Below(std::min<size_t>(128, data.size() - from));
  data.erase(data.begin() + static_cast<std::ptrdiff_t>(from),
             data.begin() + static_cast<std::ptrdiff_t>(from + length));
}

void Truncate(Input& data, Random& random) { data.resize(random.Below(data.size() + 1)); }

// The start of this input joined to the rest of another seed.
void Splice(Input& data, const std::vector<Input>& seeds, Random& random) {
  // Needs at least one seed, which MakeInput has checked.
  const Input& other = seeds[random.Below(seeds.size())];
  const size_t keep = random.Below(data.size() + 1);
  const size_t from = random.Below(other.size() + 1);
  data.resize(keep);
  data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
}

}  // namespace

Input MakeInput(const std::vector<Input>& seeds, std::uint64_t seed, std::uint64_t index,
                size_t maxBytes) {
  if (seeds.empty()) return Input();
  if (index < seeds.size()) return seeds[static_cast<size_t>(index)];
  // XOR keeps the indexes of one run apart: seed 1 and index 5 give state 0x100000001B6.
  Random random(seed * 0x100000001B3ull ^ index);
  Input data = seeds[random.Below(seeds.size())];
  const size_t mutations = 1 + random.Below(random.Below(3) == 0 ? 8 : 2);
  for (size_t i = 0; i < mutations; ++i) {
    switch (random.Below(10)) {
      case 0:
      case 1:
        FlipBit(data, random);
        break;
      case 2:
      case 3:
        SetByte(data, random);
        break;
      case 4:
        InsertRandom(data, random);
        break;
      case 5:
        RepeatPiece(data, random);
        break;
      case 6:
      case 7:
        DeleteRange(data, random);
        break;
      case 8:
        Truncate(data, random);
        break;
      default:
        Splice(data, seeds, random);
        break;
    }
    // Capped after each mutation, so repeated pieces cannot pile up across the loop.
    if (data.size() > maxBytes) data.resize(maxBytes);
  }
  return data;
}

}  // namespace Fuzz
