// The download endpoint: a small HTTP server that serves a folder of packages
// in the URL shape the installer expects, with faults for the tests.
//
//   GET|HEAD /[route/]software/<id>   302 to /files/<digest>/<name>
//   GET|HEAD /files/<digest>/<name>   the file; Content-Length, Accept-Ranges,
//                                     one byte range (206), 416 when unsatisfiable
// The digest is the file's MD5 (32 hex digits), or its SHA-256 (64) with
// --sha256.
//
// Every request is appended to the record file (when one is given) as one
// tab-separated line, flushed at once so a test can read it while the server
// runs:
//   REQ  <method> <target> <Range or -> <Accept-Encoding or ->
//   SENT <target> <first offset> <body bytes written>   (when a body ends)
#pragma once

#include <map>
#include <string>

namespace Endpoint {

struct Options {
  std::wstring root;                       // folder of packages
  std::string bind = "127.0.0.1";
  int port = 0;                            // 0: any free port
  int timeLimitSeconds = 300;              // the server always stops by then
  std::wstring recordPath;                 // empty: no record
  bool watchStdin = false;                 // stop when standard input closes
  std::map<std::string, std::string> software;  // id -> file name (else the first file)

  // Faults. Byte counts are per response body.
  long long dropAfter = -1;   // close the connection after N body bytes
  bool dropAlways = false;    // ... on every response, not only the first
  long long stallAfter = -1;  // stop sending after N bytes, keep the connection
  long long rate = 0;         // bytes per second, 0: unlimited
  bool noLength = false;      // chunked bodies, no Content-Length
  int status = 0;             // answer /files requests with this status
  int statusCount = -1;       // ... for this many requests (-1: all)
  long long retryAfter = -1;  // ... with a Retry-After of this many seconds
  bool retryAfterAsDate = false;  // ... written as the date that far ahead
  bool sha256 = false;        // name packages by SHA-256 (64 hex digits), not MD5
  bool wrongDigest = false;   // redirect to (and serve under) a wrong digest
  bool gzip = false;          // gzip GET bodies when the client accepts gzip
  bool refuseHead = false;    // answer HEAD on /files with 405
  bool ignoreRange = false;   // 200 with the whole body whatever Range asks
  bool wrongContentRange = false;  // 206 for another range than the one asked
  long long lengthOver = 0;   // Content-Length this much larger than the body
  long long lengthUnder = 0;  // Content-Length this much smaller than the body
  long long headLength = -1;  // HEAD on /files names this length, GET unchanged
  bool redirectLoop = false;  // /software/<id> redirects to itself
  std::string redirectTo;     // /software/<id> redirects to this origin ("http://host:port")
  std::string scheme = "http";  // of the URLs clients see (https behind tls_front.py)
  bool neverAnswer = false;   // read requests, never answer them
};

// Parses the command line (without the program name). False with a message
// in `error` on an unknown or malformed option.
bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error);

// Binds, prints "PORT <n>" on standard output, serves until the time limit
// (or the end of standard input) and returns the process exit code.
int RunServer(const Options& options);

}  // namespace Endpoint
