// The downloaders' records carry the function names support searches for,
// read back as a user would: through the log viewer, around a real download
// that needs one retry.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/download/endpoint_process.h"
#include "tests/support/run_program.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

std::wstring BuildProgram(const wchar_t* relative) {
  return ThisProgramDirectory() + L"\\..\\..\\" + relative;
}

// The function names of every record the viewer printed.
std::set<std::string> Origins(const std::string& output) {
  static const std::regex prefix(R"(<P\d{5,}><T\d{5,}><[^>]*>\(([^)]*)\)<\d{4,}>: )");
  std::set<std::string> origins;
  for (std::sregex_iterator it(output.begin(), output.end(), prefix), end; it != end; ++it) {
    origins.insert((*it)[1].str());
  }
  return origins;
}

TEST(LogOriginsTest, DownloadersLogUnderTheirNamedFunctions) {
  const struct {
    const wchar_t* program;
    std::set<std::string> expected;
  } cases[] = {
      {L"bench\\bench_download_single.exe", {"CCurlDownloader::dlThreadFun", "CurlClient::Start"}},
      {L"bench\\bench_download_mt.exe",
       {"CMTCurlDownloader::Start_Down", "CMTCurlDownloader::getRealDownloadUrl",
        "CMTCurlDownloader::downloadExe", "CMTCurlDownloader::downloadThreadFun",
        "CMTCurlDownloader::waitForFinishThreadFun"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::ToNarrow(c.program, CP_UTF8));
    EndpointServer endpoint;
    endpoint.AddPackage(L"pkg.exe", PackageBytes(1100000, 91));
    // One dropped body: the retry is logged too.
    ASSERT_TRUE(endpoint.Start(L"--drop-after 300000"));
    TempDirectory work;
    const ProgramRun run =
        RunProgram(Quoted(BuildProgram(L"tools\\logviewer.exe")) + L" --timeout-ms 60000 " +
                       Quoted(BuildProgram(c.program)) + L" " + endpoint.SoftwareUrl() + L" " +
                       Quoted(work.path() + L"\\pkg.exe"),
                   90000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const std::set<std::string> origins = Origins(run.output);
    for (const std::string& name : c.expected) {
      EXPECT_TRUE(origins.count(name)) << name << " in:\n" << run.output.substr(0, 4000);
    }
    EXPECT_NE(run.output.find("CurlDownLoader Code=18"), std::string::npos);
  }
}

}  // namespace
