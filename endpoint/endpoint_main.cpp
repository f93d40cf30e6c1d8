// endpoint --root DIR [--port N] [--bind ADDR] [--time-limit SEC]
//          [--record FILE] [--watch-stdin] [--software ID=FILE]...
//          [faults: --drop-after N [--drop-always] | --stall-after N |
//           --rate BPS | --no-length | --status CODE [--status-count K]
//           [--retry-after SEC | --retry-after-date SEC] |
//           --wrong-digest | --gzip | --refuse-head | --ignore-range |
//           --wrong-content-range | --length-over N | --length-under N |
//           --head-length N |
//           --redirect-loop | --redirect-to ORIGIN | --never-answer]
//          [--scheme https] [--sha256]
#include <cstdio>

#include "endpoint/endpoint_server.h"

int wmain(int argc, wchar_t** argv) {
  Endpoint::Options options;
  std::string error;
  if (!Endpoint::ParseOptions(argc - 1, argv + 1, options, error)) {
    std::fprintf(stderr, "endpoint: %s\n", error.c_str());
    return 2;
  }
  return Endpoint::RunServer(options);
}
