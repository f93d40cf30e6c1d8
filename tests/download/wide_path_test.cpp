// Downloads into a folder whose name the system's ANSI code page cannot
// write: every file operation of the downloaders goes through the wide
// path, so they work there and leave nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "tests/download/test_files.h"

namespace {

using TestSupport::EventRecorder;
using TestSupport::FileExists;
using TestSupport::PackageBytes;

// Each downloader is made for the target as the orchestrator makes it.
using Make = std::unique_ptr<CDownloader> (*)(DownloadCallback, const std::wstring& url,
                                              const std::wstring& target);

std::unique_ptr<CDownloader> SingleStream(DownloadCallback callback, const std::wstring& url,
                                          const std::wstring& target) {
  return std::make_unique<CCurlDownloader>(std::move(callback), url, target);
}

std::unique_ptr<CDownloader> MultiPart(DownloadCallback callback, const std::wstring& url,
                                       const std::wstring& target) {
  return std::make_unique<CMTCurlDownloader>(std::move(callback), url, target);
}

// Files left in `folder` (names only).
std::vector<std::wstring> Listed(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const Utils::unique_hfind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find.get(), &found));
  return names;
}

TEST(WidePaths, DownloadsInAFolderOutsideTheCodePage) {
  TestSupport::TempDirectory temp;
  // Japanese and Chinese with a blank: no Western code page has them.
  const std::wstring folder = temp.path() + L"\\\u65e5\u672c \u8f6f\u4ef6";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::string bytes = PackageBytes(21 * 1024 * 1024, 41);  // two parts
  TestSupport::EndpointServer endpoint;
  endpoint.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(endpoint.Start());
  TestSupport::EndpointServer missing;
  ASSERT_TRUE(missing.Start(L"--status 404"));
  struct Case {
    const char* name;
    Make make;
  };
  for (const Case& c : {Case{"single-stream", SingleStream}, Case{"multi-part", MultiPart}}) {
    SCOPED_TRACE(c.name);
    const std::wstring target = folder + L"\\__Package_Lumadeck.exe";
    {
      EventRecorder events;
      auto downloader = c.make(events.Callback(), endpoint.SoftwareUrl(), target);
      downloader->Start();
      ASSERT_TRUE(events.WaitFinals(1, 120000));
      EXPECT_EQ(events.Codes().back(), DL_CODE_SUCCESS);
    }
    EXPECT_TRUE(TestSupport::ReadFileBytes(target) == bytes);
    ASSERT_TRUE(::DeleteFileW(target.c_str()));
    {
      EventRecorder events;
      auto downloader = c.make(events.Callback(), missing.SoftwareUrl(), target);
      downloader->Start();
      ASSERT_TRUE(events.WaitFinals(1, 120000));
      EXPECT_EQ(events.Codes().back(), DL_CODE_FAIL);
    }
    EXPECT_TRUE(Listed(folder).empty()) << "a failed run leaves no part file";
  }
}

}  // namespace
