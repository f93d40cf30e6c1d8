// The running Windows version as a short name ("XP", "7", "10", ...).
#pragma once

#include <string>

namespace Utils {

// `system` becomes "Windows"; `version` the short name of the table below,
// read from ntdll's RtlGetNtVersionNumbers on every call:
//   <=4.x "XP-", 5.0 "2K", 5.1 "XP", 5.2 "Server 2003" / "Server 2003 R2",
//   5.3+ "XP+", 6.0 "Vista", 6.1 "7", 6.2 "8", 6.3 "8.1", 6.4+ "8.1+",
//   10.0 "10", 10.1+ "10+", anything else "major.minor.build".
// "XP-" also when ntdll.dll cannot be loaded.
void GetOsVersionName(std::wstring& system, std::wstring& version);

// The name for given version numbers; `serverR2` is GetSystemMetrics(SM_SERVERR2).
std::wstring OsVersionNameFor(unsigned major, unsigned minor, unsigned build,
                              bool serverR2);

}  // namespace Utils
