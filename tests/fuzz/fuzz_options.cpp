/*
 * Turns the command line into an Options record and moves whole files between disk and byte
 * buffers. ParseOptions comes first and collects plain words as seed paths; LoadSeeds later
 * expands these into files and reads each through ReadFileBytes. ReadReport uses the same reader
 * to turn "key=value" lines back into a Report. A seed that cannot be read is skipped and a report
 * that cannot be read comes back with its defaults, so callers learn of such failures only from
 * the result.
 */
#include "tests/fuzz/fuzz_options.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "utils/unique_handle.h"

namespace Fuzz {

bool ParseOptions(int argc, wchar_t** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    // Advances the loop's own index, so the value is not looked at again as an option. Null means
    // the option was the last word.
    const auto value = [&]() -> const wchar_t* {
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    const auto number = [&](std::uint64_t& out) {
      const wchar_t* text = value();
      if (text == nullptr) return false;
      // Text that does not start with a number gives 0, and "12x" gives 12; only an absent value
      // is an error.
      out = std::wcstoull(text, nullptr, 10);
      return true;
    };
    const auto path = [&](std::wstring& out) {
      const wchar_t* text = value();
      if (text == nullptr) return false;
      out = text;
      return true;
    };
    bool ok = true;
    if (name == L"--count") {
      ok = number(options.count);
    } else if (name == L"--seed") {
      ok = number(options.seed);
    } else if (name == L"--from") {
      ok = number(options.from);
    } else if (name == L"--time-bound") {
      std::uint64_t ms = 0;
      ok = number(ms);
      options.timeBoundMs = static_cast<unsigned>(ms);
    } else if (name == L"--findings") {
      ok = path(options.findings);
    } else if (name == L"--worker") {
      options.worker = true;
    } else if (name == L"--shrink") {
      ok = path(options.shrink);
    } else if (name == L"--replay") {
      ok = path(options.replay);
    } else if (name == L"--state") {
      ok = path(options.state);
    } else if (name == L"--input") {
      ok = path(options.input);
    } else if (name == L"--slowest") {
      // A search from the end limited to position 0 can match only at the start, so this tests the
      // prefix. A word with a single dash falls through and becomes a seed path.
      ok = path(options.slowest);
    } else if (name.rfind(L"--", 0) == 0) {
      error = "unknown option";
      return false;
    } else {
      options.seedPaths.push_back(name);
    }
    if (!ok) {
      error = "an option lacks its value";
      return false;
    }
  }
  return true;
}

bool ReadFileBytes(const std::wstring& path, Input& bytes) {
  Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  // The limit is 64 MiB, with exactly 67108864 bytes still accepted, so the casts to DWORD below
  // lose nothing.
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20)) return false;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // An empty file is a success, with the caller's buffer already emptied by the resize.
  if (bytes.empty()) return true;
  // A short read counts as a failure. The buffer then has the file's size but not its content, so
  // callers must not use it after false.
  return ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
         read == bytes.size();
}

bool WriteFileBytes(const std::wstring& path, const Input& bytes) {
  // CREATE_ALWAYS cuts an existing file to nothing first, so a shorter input leaves no tail of a
  // longer one.
  Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

namespace {

void AddSeedPath(const std::wstring& path, std::vector<std::wstring>& files) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    files.push_back(path);
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Skipping directories also drops the "." and ".." entries.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files.push_back(path + L"\\" + found.cFileName);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace

std::vector<Input> LoadSeeds(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> files;
  for (const std::wstring& path : paths) AddSeedPath(path, files);
  // The search reports names in an order that depends on the file system.
  std::sort(files.begin(), files.end());
  std::vector<Input> seeds;
  for (const std::wstring& file : files) {
    Input bytes;
    if (ReadFileBytes(file, bytes)) seeds.push_back(std::move(bytes));
  }
  // The list is never empty: without a readable seed it holds one input of zero bytes.
  if (seeds.empty()) seeds.emplace_back();
  return seeds;
}

Report ReadReport(const std::wstring& path) {
  Report report;
  Input bytes;
  // The kind stays "missing", which tells an absent report from one that was written.
  if (!ReadFileBytes(path, bytes)) return report;
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first '=' splits, so "detail=a=b" keeps "a=b" as its value.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    const auto u = [&] { return std::strtoull(value.c_str(), nullptr, 10); };
    // Unknown keys are ignored, and of two lines with the same key the later one wins.
    if (key == "kind") report.kind = value;
    if (key == "index") report.index = u();
    if (key == "bytes") report.bytes = u();
    if (key == "inputs") report.inputs = u();
    if (key == "slowest_ms") report.slowestMs = std::strtod(value.c_str(), nullptr);
    if (key == "slowest_index") report.slowestIndex = u();
    if (key == "slowest_bytes") report.slowestBytes = u();
    if (key == "detail") report.detail = value;
  }
  return report;
}

}  // namespace Fuzz
