// Small file helpers shared by the download tests.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "download/md5.h"
#include "tests/download/endpoint_process.h"
#include "utils/text.h"

namespace TestSupport {

inline std::string ReadAll(const std::wstring& path) {
  // By the wide path: a folder outside the code page has no ANSI name.
  std::string bytes;
  FILE* in = _wfopen(path.c_str(), L"rb");
  if (in == nullptr) return bytes;
  char block[65536];
  for (size_t got; (got = std::fread(block, 1, sizeof(block), in)) > 0;) bytes.append(block, got);
  std::fclose(in);
  return bytes;
}

inline bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The part file of `target` while it holds the package `bytes`, whose
// digest the URL names: the single-stream and WinHTTP one (".part"), or a
// multi-part range's ("_<first offset>.part").
inline std::wstring PartFileOf(const std::wstring& target, const std::string& bytes,
                               const std::wstring& kind = L".part") {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  MD5Final(&context);
  return target + L"." + Utils::ToWide(Md5DigestText(context.digest), CP_ACP) + kind;
}

// The package GETs the endpoint saw (probes are HEAD).
inline std::vector<EndpointRequest> PackageGets(const EndpointServer& endpoint) {
  std::vector<EndpointRequest> gets;
  for (const auto& r : endpoint.Requests()) {
    if (r.method == "GET" && r.target.compare(0, 7, "/files/") == 0) gets.push_back(r);
  }
  return gets;
}

}  // namespace TestSupport
