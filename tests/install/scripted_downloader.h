// A downloader that stands in for the network in tests of the orchestrator
// and the window: each run copies the sample package to the target and
// reports like a real downloader, on its own thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "utils/unique_handle.h"
#include "tests/install/install_test_support.h"

namespace InstallTest {

// What one run of the scripted downloader does.
enum class Script { kSuccess, kFail, kRetryThenSuccess };

class ScriptedDownloader : public CDownloader {
 public:
  ScriptedDownloader(Script script, DownloadCallback callback, std::wstring target,
                     std::atomic<int>* starts)
      : script_(script), callback_(std::move(callback)), target_(std::move(target)),
        starts_(starts) {}
  ~ScriptedDownloader() override {
    for (;;) {
      std::thread run;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (runs_.empty()) return;
        run = std::move(runs_.front());
        runs_.erase(runs_.begin());
      }
      run.join();
    }
  }
  void Start() override {
    const int number = ++*starts_;
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.emplace_back([this, number] { RunOnce(number); });
  }
  Utils::unique_hfile TakePackage() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(held_);
  }

 private:
  void RunOnce(int number) {
    callback_(DL_CODE_START, 1.0, L"");
    ::CopyFileW(SampleProgram(L"sample_package.exe").c_str(), target_.c_str(), FALSE);
    callback_(DL_CODE_PROGRESS, 0.5, L"");
    if (script_ == Script::kFail) {
      callback_(DL_CODE_FAIL, 28, L"LibCurl");
    } else if (script_ == Script::kRetryThenSuccess && number == 1) {
      callback_(DL_CODE_RETRY, 0, L"LibCurl");
    } else {
      callback_(DL_CODE_PROGRESS, 1.0, L"");
      {
        // Held as a real downloader hands its package over.
        std::lock_guard<std::mutex> lock(mutex_);
        held_.reset(::CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      }
      callback_(DL_CODE_SUCCESS, 0, L"LibCurl");
    }
  }

  Script script_;
  DownloadCallback callback_;
  std::wstring target_;
  std::atomic<int>* starts_;
  std::mutex mutex_;
  std::vector<std::thread> runs_;
  Utils::unique_hfile held_;
};

}  // namespace InstallTest
