// Questions the installer asks the machine about itself. Plain functions
// without shared state or cache, safe on any thread; each reports failure
// through its result and never throws.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

// Network List Manager connectivity: bits 0..15 the NLM_CONNECTIVITY flags
// (0 when unread), bits 16..31 the verdict: 0 Internet (or the manager could
// not be asked), 1 no connectivity at all, 2 connectivity without Internet.
// 0x10000 or more means a poor network. COM must be initialised on the
// calling thread; without it the result is 0.
uint32_t CheckNetwork();

class HardDiskManager {
 public:
  virtual ~HardDiskManager() = default;
  // Fills the counters for `directory` (a drive such as L"C:" or a folder).
  // False (logged with the system error code) leaves them as they were.
  bool CheckFreeSpace(const std::wstring& directory);

  uint64_t freeBytesAvailable = 0;  // for the calling user, quotas applied
  uint64_t totalBytes = 0;
  uint64_t totalFreeBytes = 0;
};

// This process's token is in the built-in Administrators group.
bool IsProcessInAdminGroup();
// The local account `name` has administrator privilege (NetUserGetInfo level
// 1). False for user and guest level, unknown or empty names and failures.
bool IsUserAccountAdmin(const std::wstring& name);
// The user name of the active console session (empty when nobody is logged
// on). False, with `name` untouched, when it cannot be read.
bool GetConsoleSessionUserName(std::wstring& name);

// 32 hex digits, upper case except the third group (characters 13..16).
std::wstring NewGuidText();

// Creates `path` and every missing parent. 1 on success (existing
// directories count), 0 on failure or for a path longer than 260 characters.
int CreateDirectoryTree(const std::wstring& path);
// The same, adding to `made` each folder this call created (without a
// trailing backslash), parents before their children; on a failure the
// folders made until then are listed too.
int CreateDirectoryTree(const std::wstring& path, std::vector<std::wstring>* made);

struct Stopwatch {
  DWORD startTick = 0;
  bool started = false;
};
void StartStopwatch(Stopwatch& watch);
// Seconds since the start, 0 for a stopwatch never started. One wrap of the
// tick counter between start and reading is harmless.
float ElapsedSeconds(const Stopwatch& watch);
float ElapsedSecondsAt(const Stopwatch& watch, DWORD nowTick);

// The most memory this process has held in its working set so far, in KiB;
// 0 when the system does not say.
unsigned PeakWorkingSetKiB();

}  // namespace Utils
