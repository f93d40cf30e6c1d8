// What the log says when a download fails, as support reads it: every
// failed request names its status or its transport error in words and its
// URL, and the run's last record names the downloader and the cause it
// ended on; a run that succeeds logs no error. One table over the causes
// and the three downloaders, driven to the final failure as the orchestrator
// drives them (one more run on 1005).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "download/curl_client.h"
#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/retry_policy.h"
#include "download/silence_budget.h"
#include "download/winhttp_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"
#include "tests/support/debug_capture.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

enum class Kind { kSingle, kMulti, kWinHttp };

struct Downloader {
  Kind kind;
  const char* name;  // as the records name it
};
const Downloader kDownloaders[] = {
    {Kind::kSingle, "single-stream downloader"},
    {Kind::kMulti, "multi-part downloader"},
    {Kind::kWinHttp, "WinHTTP downloader"},
};

std::unique_ptr<CDownloader> Make(Kind kind, DownloadCallback callback, const std::wstring& url,
                                  const std::wstring& target) {
  switch (kind) {
    case Kind::kSingle: return std::make_unique<CCurlDownloader>(callback, url, target);
    case Kind::kMulti: return std::make_unique<CMTCurlDownloader>(callback, url, target);
    case Kind::kWinHttp: return std::make_unique<WinHttpDownloader>(callback, url, target);
  }
  return nullptr;
}

// The file each downloader writes the body to while it arrives.
std::wstring BodyFile(Kind kind, const std::wstring& target, const std::string& bytes) {
  switch (kind) {
    case Kind::kSingle: return PartFileOf(target, bytes);
    case Kind::kMulti: return PartFileOf(target, bytes, L"_0.part");
    case Kind::kWinHttp: return PartFileOf(target, bytes);
  }
  return L"";
}

enum class Where { kServed, kNothingListens, kNoSuchHost, kSelfSignedTls };

struct Cause {
  const char* name;
  const wchar_t* fault;  // the endpoint's options
  Where where;
  bool unwritable;       // a folder stands at the body's file's name
  const char* words;     // in a failed request's record and in the last one;
                         // null: the run succeeds
  bool requestRecord;    // a request failed (not the package's check)
  bool shortWindows;     // a 1 s stall window and a 2 s silence budget
};

const Cause kCauses[] = {
    {"served", L"", Where::kServed, false, nullptr, false, false},
    {"404", L"--status 404", Where::kServed, false, "HTTP status 404 for http://", true, false},
    {"500 after the retries", L"--status 500", Where::kServed, false,
     "HTTP status 500 for http://", true, false},
    {"connection refused", L"", Where::kNothingListens, false, "connect failed (", true, false},
    {"unresolvable host", L"", Where::kNoSuchHost, false, "resolve failed (", true, false},
    // A certificate nobody vouches for.
    {"TLS", L"", Where::kSelfSignedTls, false, "TLS failed (", true, false},
    // Answers the body's headers, then nothing.
    {"time-out", L"--stall-after 0", Where::kServed, false, "time-out (", true, true},
    {"digest mismatch", L"--wrong-digest", Where::kServed, false, "digest mismatch", false,
     false},
    // A folder where the body's file goes: it cannot be written.
    {"unwritable part file", L"", Where::kServed, true, "disk: ", false, false},
};

void NoPause(DWORD) {}

class FailureLogTest : public ::testing::Test {
 protected:
  void SetUp() override { Download::RetryPolicy::SetSleepForTesting(&NoPause); }
  void TearDown() override {
    ShortWindows(false);
    Download::RetryPolicy::SetSleepForTesting(nullptr);
  }
  static void ShortWindows(bool on) {
    Download::SilenceBudget::SetRunMsForTesting(on ? 2000 : 0);
    CurlClient::SetStallSecondsForTesting(on ? 1 : 0);
    WinHttpDownloader::SetReceiveTimeoutForTesting(on ? 1000 : 0);
  }
};

// The records of the run, without the worker threads' own.
std::vector<std::string> RunRecords(DebugCapture& capture) {
  std::vector<std::string> records;
  for (const auto& record : capture.Records()) {
    const std::string text = Utils::ToNarrow(record.text, CP_UTF8);
    if (text.find("THREAD BEGIN") != std::string::npos ||
        text.find("THREAD END") != std::string::npos) {
      continue;
    }
    records.push_back(text);
  }
  return records;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string all;
  for (const auto& record : records) all += record;
  return all.size() > 8000 ? all.substr(all.size() - 8000) : all;
}

TEST_F(FailureLogTest, EveryFailureSaysWhyAndSuccessLogsNoError) {
  const std::string bytes = PackageBytes(1100000, 61);
  for (const Cause& cause : kCauses) {
    for (const Downloader& d : kDownloaders) {
      SCOPED_TRACE(std::string(d.name) + ", " + cause.name);
      ShortWindows(cause.shortWindows);
      EndpointServer endpoint;
      endpoint.AddPackage(L"pkg.exe", bytes);
      if (cause.where == Where::kSelfSignedTls) {
        ASSERT_TRUE(endpoint.StartTls(TlsCertificate::kSelfSigned));
      } else {
        ASSERT_TRUE(endpoint.Start(cause.fault));
      }
      std::wstring url = cause.where == Where::kSelfSignedTls ? endpoint.TlsSoftwareUrl()
                                                               : endpoint.SoftwareUrl();
      if (cause.where == Where::kNothingListens) {
        url = L"http://127.0.0.1:1/software/1";  // nothing listens on port 1
      } else if (cause.where == Where::kNoSuchHost) {
        // A label longer than DNS allows (63): it fails without asking any
        // server, whatever network the machine has.
        url = L"http://" + std::wstring(64, L'n') + L".invalid:" +
              std::to_wstring(endpoint.port()) + L"/software/1";
      }
      // A folder of its own: nothing of one row is left for the next.
      TempDirectory work;
      const std::wstring target = work.path() + L"\\package.exe";
      std::vector<std::string> records;
      std::vector<int> codes;
      std::string runEnd;  // what the downloader keeps for a summary
      {
        DebugCapture capture;
        EventRecorder events;
        std::unique_ptr<CDownloader> downloader;
        // As the orchestrator does: one more run for each 1005.
        downloader = Make(d.kind, events.Callback([&downloader](int code) {
                            if (code == DL_CODE_RETRY) downloader->Start();
                          }),
                          url, target);
        if (cause.unwritable) {
          ASSERT_TRUE(::CreateDirectoryW(BodyFile(d.kind, target, bytes).c_str(), nullptr));
        }
        downloader->Start();
        bool ended = false;
        for (int finals = 1; finals <= 2 && !ended; ++finals) {
          ASSERT_TRUE(events.WaitFinals(finals, 60000));
          const auto all = events.Events();
          ended = all.back().code != DL_CODE_RETRY;
        }
        // The final event comes after the run's last record.
        records = RunRecords(capture);
        runEnd = Utils::ToNarrow(downloader->LastRunEnd(), CP_UTF8);
        downloader.reset();
        codes = events.Codes();
      }
      ASSERT_FALSE(records.empty());
      const std::string& last = records.back();
      EXPECT_FALSE(runEnd.empty());
      EXPECT_NE(last.find(runEnd), std::string::npos) << runEnd << " / " << last;
      if (cause.words == nullptr) {
        EXPECT_EQ(codes.back(), DL_CODE_SUCCESS);
        EXPECT_NE(last.find(std::string(d.name) + " done"), std::string::npos) << Joined(records);
        for (const auto& record : records) {
          for (const char* error : {"error", "failed", "No error"}) {
            EXPECT_EQ(record.find(error), std::string::npos) << record;
          }
        }
        continue;
      }
      EXPECT_EQ(codes.back(), DL_CODE_FAIL);
      EXPECT_NE(last.find(std::string(d.name) + " failed"), std::string::npos) << Joined(records);
      EXPECT_NE(last.find(cause.words), std::string::npos) << last;
      EXPECT_EQ(last.find("LibCurl"), std::string::npos) << last;
      if (!cause.requestRecord) continue;
      int failedRequests = 0;
      for (const auto& record : records) {
        failedRequests += record.find("request failed") != std::string::npos &&
                          record.find(cause.words) != std::string::npos &&
                          record.find(" for ") != std::string::npos;
      }
      EXPECT_GE(failedRequests, 1) << Joined(records);
    }
  }
}

}  // namespace
