// Test helpers of the downloader tests: a recorder of a downloader's events
// from whatever thread raises them, which waits, bounded in time, for its
// final events; file reads; the digest URLs carry.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <cstdio>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "download/md5.h"
#include "utils/text.h"

namespace TestSupport {

struct DownloadEvent {
  int code;
  double value;
  std::wstring text;
};

inline bool IsFinal(int code) {
  return code == DL_CODE_SUCCESS || code == DL_CODE_FAIL || code == DL_CODE_RETRY;
}

class EventRecorder {
 public:
  // `react` runs on the raising thread after the event is recorded, outside
  // the recorder's lock (it may call Start() again).
  DownloadCallback Callback(std::function<void(int code)> react = {}) {
    return [this, react](int code, double value, const wchar_t* text) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({code, value, text});
      }
      if (react) react(code);
      std::lock_guard<std::mutex> lock(mutex_);
      if (IsFinal(code)) ++finals_;
      changed_.notify_all();
    };
  }

  // True when `count` final events arrived within `ms`.
  bool WaitFinals(int count, DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return finals_ >= count; });
  }

  std::vector<DownloadEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // The codes in order, progress left out.
  std::vector<int> Codes() {
    std::vector<int> codes;
    for (const auto& e : Events()) {
      if (e.code != DL_CODE_PROGRESS) codes.push_back(e.code);
    }
    return codes;
  }

  std::vector<double> Progress() {
    std::vector<double> values;
    for (const auto& e : Events()) {
      if (e.code == DL_CODE_PROGRESS) values.push_back(e.value);
    }
    return values;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DownloadEvent> events_;
  int finals_ = 0;
};

inline std::string ReadFileBytes(const std::wstring& path) {
  // By the wide path: a folder outside the code page has no ANSI name.
  std::string bytes;
  FILE* in = _wfopen(path.c_str(), L"rb");
  if (in == nullptr) return bytes;
  char block[65536];
  for (size_t got; (got = std::fread(block, 1, sizeof(block), in)) > 0;) bytes.append(block, got);
  std::fclose(in);
  return bytes;
}

inline bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The lower-case hexadecimal MD5 digest of `bytes`, as URLs carry it.
inline std::string DigestOf(const std::string& bytes) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  MD5Final(&context);
  return Md5DigestText(context.digest);
}

}  // namespace TestSupport
