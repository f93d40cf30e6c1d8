// What one soak run does, made from its seed alone: which downloader, how
// large a package, and which of the endpoint's faults, mixed at random.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Soak {

struct Plan {
  std::uint64_t seed = 0;
  int downloadType = 1;      // 1 single-stream, 2 WinHTTP, 3 multi-part
  size_t packageBytes = 0;
  std::vector<std::string> faults;  // names, for the report
  std::wstring endpointOptions;     // the faults as endpoint options
  bool tls = false;                 // behind the TLS front (self-signed)
  bool wrongDigest = false;         // the URL names a digest the file lacks
};

Plan MakePlan(std::uint64_t seed);

// The faults a plan may draw from, by name.
const std::vector<std::string>& FaultNames();

}  // namespace Soak
