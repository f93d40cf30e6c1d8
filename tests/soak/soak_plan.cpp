/*
 * Turns a seed into the plan of one soak run: download type, package size and a mix of endpoint
 * faults. A single generator state, started from the seed, feeds every choice in a fixed order, so
 * the same seed gives the same plan and a failing run can be replayed. Faults come from one table,
 * whose entries write their own endpoint options; MakePlan joins these into one command line and
 * sets flags for two of the faults.
 */
#include "tests/soak/soak_plan.h"

#include <windows.h>

#include <algorithm>

#include "utils/text.h"

namespace Soak {

namespace {

// The SplitMix64 step. The state moves on before it is mixed, so seed 0 works like any other, and
// the unsigned arithmetic is meant to wrap.
std::uint64_t Mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Fault {
  const char* name;
  // The endpoint options for a package of `bytes`, given a random number.
  std::string (*options)(size_t bytes, std::uint64_t random);
};

// Gives 0 to bytes - 2, so a cut there comes before the end: for 300 bytes, 0 to 298. Sizes 0 and
// 1 divide by 1 and give 0.
std::string Within(size_t bytes, std::uint64_t random) {
  return std::to_string(random % (bytes > 1 ? bytes - 1 : 1));
}

// Entries are picked by index, so adding, removing or reordering one changes the plans of existing
// seeds. Fixed options are wrapped in std::string because a lambda returning a bare literal would
// not convert to the function pointer.
const Fault kFaults[] = {
    {"drop-once", [](size_t b, std::uint64_t r) { return "--drop-after " + Within(b, r); }},
    {"drop-always",
     [](size_t b, std::uint64_t r) { return "--drop-after " + Within(b, r) + " --drop-always"; }},
    {"stall", [](size_t b, std::uint64_t r) { return "--stall-after " + Within(b, r); }},
    {"slow", [](size_t, std::uint64_t r) { return "--rate " + std::to_string(1000000 + r % 3000000); }},
    {"no-length", [](size_t, std::uint64_t) { return std::string("--no-length"); }},
    {"404", [](size_t, std::uint64_t) { return std::string("--status 404"); }},
    {"500-once", [](size_t, std::uint64_t) { return std::string("--status 500 --status-count 1"); }},
    {"503-twice", [](size_t, std::uint64_t) { return std::string("--status 503 --status-count 2"); }},
    {"503-retry-after",
     [](size_t, std::uint64_t r) {
       return "--status 503 --status-count 1 --retry-after " + std::to_string(1 + r % 3);
     }},
    {"429-retry-date",
     [](size_t, std::uint64_t r) {
       return "--status 429 --status-count 1 --retry-after-date " + std::to_string(2 + r % 3);
     }},
    {"wrong-digest", [](size_t, std::uint64_t) { return std::string("--wrong-digest"); }},
    {"gzip", [](size_t, std::uint64_t) { return std::string("--gzip"); }},
    {"refuse-head", [](size_t, std::uint64_t) { return std::string("--refuse-head"); }},
    {"ignore-range", [](size_t, std::uint64_t) { return std::string("--ignore-range"); }},
    {"wrong-content-range",
     [](size_t, std::uint64_t) { return std::string("--wrong-content-range"); }},
    {"length-over",
     [](size_t, std::uint64_t r) { return "--length-over " + std::to_string(1 + r % 4096); }},
    {"length-under",
     [](size_t, std::uint64_t r) { return "--length-under " + std::to_string(1 + r % 4096); }},
    {"redirect-loop", [](size_t, std::uint64_t) { return std::string("--redirect-loop"); }},
    // Port 1 on loopback refuses every connection.
    {"redirect-elsewhere",
     [](size_t, std::uint64_t) { return std::string("--redirect-to http://127.0.0.1:1"); }},
    {"never-answer", [](size_t, std::uint64_t) { return std::string("--never-answer"); }},
    {"tls-self-signed", [](size_t, std::uint64_t) { return std::string(); }},
};

}  // namespace

// Built once, on the first call, in table order; the reference stays valid until the program ends.
const std::vector<std::string>& FaultNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Fault& fault : kFaults) all.push_back(fault.name);
    return all;
  }();
  return names;
}

// An added, dropped or moved call to Mix shifts all later draws and so changes what a known seed
// replays.
Plan MakePlan(std::uint64_t seed) {
  Plan plan;
  plan.seed = seed;
  std::uint64_t state = seed;
  plan.downloadType = 1 + static_cast<int>(Mix(state) % 3);
  // From 300 bytes to 300 + 3145727.
  plan.packageBytes = 300 + static_cast<size_t>(Mix(state) % (3u << 20));
  // A run without faults now and then; otherwise one to three, mixed.
  const size_t count = Mix(state) % 8 == 0 ? 0 : 1 + static_cast<size_t>(Mix(state) % 3);
  std::string options;
  const size_t total = sizeof(kFaults) / sizeof(kFaults[0]);
  for (size_t i = 0; i < count; ++i) {
    const Fault& fault = kFaults[Mix(state) % total];
    // A repeated fault is skipped, not drawn again, so a count of 3 can end with one or two
    // faults.
    if (std::find(plan.faults.begin(), plan.faults.end(), fault.name) != plan.faults.end()) {
      continue;
    }
    plan.faults.push_back(fault.name);
    const std::string name = fault.name;
    // This fault adds no option text, so the flag carries it. The names are compared as text and
    // must match the table.
    if (name == "tls-self-signed") plan.tls = true;
    if (name == "wrong-digest") plan.wrongDigest = true;
    // A number is drawn even for faults that ignore it, so the later draws do not depend on which
    // fault came up.
    const std::string text = fault.options(plan.packageBytes, Mix(state));
    if (!text.empty()) options += " " + text;
  }
  plan.endpointOptions = Utils::ToWide(options, CP_UTF8);
  return plan;
}

}  // namespace Soak
