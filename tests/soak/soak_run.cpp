/*
 * Serves a package made from the seed with the plan's faults, lets the chosen downloader fetch it
 * into the run's folder and judges what is left there. The downloader's events go to a shared
 * Driver, which starts it again on a retry and keeps the first final code, while the calling
 * thread waits for that code within the bound. The downloader is then destroyed on a second thread
 * with a time limit of its own, so a hanging worker cannot hang the run. ResultLine and
 * ParseResultLine are the two ends of one text format and must change together.
 */
#include "tests/soak/soak_run.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "install/download_installer.h"
#include "install/own_files.h"
#include "tests/download/endpoint_process.h"
#include "utils/text.h"

namespace Soak {

namespace {

constexpr wchar_t kPackageName[] = L"Lumadeck_Setup.exe";

// The final event of a run, as the orchestrator would see it.
class Driver {
 public:
  // The downloader takes the callback when it is made, so its pointer can only follow afterwards.
  // It must be set before Start, because a retry event calls through it.
  void Attach(CDownloader* downloader) { downloader_ = downloader; }

  void OnEvent(int code, const std::wstring& target) {
    if (code == DL_CODE_RETRY) {
      ++retries_;
      downloader_->Start();
      return;
    }
    // Deleted before the final code is published, so the count of leftover files made after
    // WaitForEnd does not race with it.
    if (code == DL_CODE_FAIL) ::DeleteFileW(target.c_str());
    if (code != DL_CODE_FAIL && code != DL_CODE_SUCCESS) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (final_ == 0) final_ = code;
    ended_.notify_all();
  }

  // The final code, or 0 when none came within `ms`.
  int WaitForEnd(unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a code that came before the wait began as well as a spurious wake-up.
    ended_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return final_ != 0; });
    return final_;
  }
  unsigned retries() const { return retries_; }

 private:
  CDownloader* downloader_ = nullptr;
  std::atomic<unsigned> retries_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
  int final_ = 0;
};

std::string ReadAll(const std::wstring& path) {
  // A file that cannot be opened reads as empty, which then differs from any package that has
  // bytes.
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Files in `folder` other than `keep` (empty: none may be there), their
// names added to `names`.
unsigned CountOthers(const std::wstring& folder, const std::wstring& keep, std::string& names) {
  unsigned count = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    // This also drops "." and ".."; subfolders are neither counted nor searched.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (!keep.empty() && ::lstrcmpiW(found.cFileName, keep.c_str()) == 0) continue;
    ++count;
    names += (names.empty() ? "" : ",") + Utils::ToNarrow(found.cFileName, CP_UTF8);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return count;
}

}  // namespace

std::wstring RunFolder(std::uint64_t seed) {
  // GetTempPathW ends the path with a backslash, so the name follows directly: seed 7 gives a
  // folder "lumadeck-soak-7" in it.
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  return std::wstring(temp) + L"lumadeck-soak-" + std::to_wstring(seed);
}

RunResult RunPlan(const Plan& plan, unsigned boundMs) {
  RunResult result;
  const ULONGLONG started = ::GetTickCount64();
  const std::string package =
      TestSupport::PackageBytes(plan.packageBytes, static_cast<unsigned>(plan.seed));
  TestSupport::EndpointServer endpoint;
  endpoint.AddPackage(kPackageName, package);
  const bool up = plan.tls ? endpoint.StartTls(TestSupport::TlsCertificate::kSelfSigned,
                                               plan.endpointOptions)
                           : endpoint.Start(plan.endpointOptions);
  if (!up) {
    result.outcome = "no-endpoint";
    return result;
  }
  const std::wstring url = plan.tls ? endpoint.TlsSoftwareUrl() : endpoint.SoftwareUrl();
  const std::wstring folder = RunFolder(plan.seed);
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring target = OwnFiles::PackagePathIn(folder);

  // The callback holds its own reference, so a worker still running after RunPlan has returned
  // "bound" finds a live Driver.
  auto driver = std::make_shared<Driver>();
  std::unique_ptr<CDownloader> downloader = MakeDownloader(
      plan.downloadType,
      [driver, target](int code, double, const wchar_t*) { driver->OnEvent(code, target); },
      url, target);
  driver->Attach(downloader.get());
  downloader->Start();
  // One bound covers the first attempt and its retries together.
  const int final = driver->WaitForEnd(boundMs);
  result.retries = driver->retries();

  // Destroying the downloader waits for its threads: bounded too. The state
  // is shared, as a stuck release outlives this function.
  struct Release {
    std::unique_ptr<CDownloader> downloader;
    std::atomic<bool> done{false};
  };
  auto release = std::make_shared<Release>();
  release->downloader = std::move(downloader);
  std::thread releaser([release] {
    release->downloader.reset();
    // Set after the destructor has returned, so `done` means that the downloader's threads have
    // ended.
    release->done = true;
  });
  const ULONGLONG releaseBy = ::GetTickCount64() + 10000;
  while (!release->done && ::GetTickCount64() < releaseBy) ::Sleep(20);
  // A final code is not enough: a success whose release takes longer than 10 s still counts as
  // "bound".
  if (final == 0 || !release->done) {
    result.outcome = "bound";
    result.filesLeft = CountOthers(folder, L"", result.leftNames);
    result.ms = static_cast<unsigned>(::GetTickCount64() - started);
    // The worker may never return; the caller ends the process without it.
    releaser.detach();
    return result;
  }
  releaser.join();
  result.ms = static_cast<unsigned>(::GetTickCount64() - started);
  if (final == DL_CODE_SUCCESS) {
    result.outcome = "success";
    // Read after the downloader is gone, so none of its threads is still writing the file.
    result.wrongFile = ReadAll(target) != package;
    result.unverified = plan.wrongDigest;
    const std::wstring packageName = target.substr(target.find_last_of(L'\\') + 1);
    result.filesLeft = CountOthers(folder, packageName, result.leftNames);
  } else {
    result.outcome = "failure";
    result.filesLeft = CountOthers(folder, L"", result.leftNames);
  }
  return result;
}

std::string ResultLine(const Plan& plan, const RunResult& result) {
  std::string faults;
  for (const std::string& fault : plan.faults) faults += (faults.empty() ? "" : ",") + fault;
  if (faults.empty()) faults = "none";
  std::ostringstream line;
  // The two bool fields print as 1 or 0, which is what ParseResultLine compares with.
  line << "RESULT outcome=" << result.outcome << " retries=" << result.retries
       << " wrong=" << result.wrongFile << " unverified=" << result.unverified
       << " left=" << result.filesLeft << " ms=" << result.ms << " type=" << plan.downloadType
       << " bytes=" << plan.packageBytes << " faults=" << faults;
  if (!result.leftNames.empty()) line << " files=" << result.leftNames;
  return line.str();
}

bool ParseResultLine(const std::string& output, RunResult& result) {
  const size_t at = output.find("RESULT ");
  if (at == std::string::npos) return false;
  // The count is the line end less the start and the 7 characters of "RESULT ": a newline at 30
  // after a start at 0 leaves 23. Without a newline the count is huge and substr stops at the end
  // of the text.
  std::istringstream words(output.substr(at + 7, output.find('\n', at) - at - 7));
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    if (key == "outcome") result.outcome = value;
    if (key == "retries") result.retries = static_cast<unsigned>(std::stoul(value));
    if (key == "wrong") result.wrongFile = value == "1";
    if (key == "unverified") result.unverified = value == "1";
    if (key == "left") result.filesLeft = static_cast<unsigned>(std::stoul(value));
    if (key == "ms") result.ms = static_cast<unsigned>(std::stoul(value));
  }
  // Fields whose keys are absent keep the caller's values, so a fresh RunResult without an outcome
  // word stays "crash".
  return true;
}

}  // namespace Soak
