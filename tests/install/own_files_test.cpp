// The names the installer gives, as the code that makes each gives it, fit
// below a folder of the longest length their owner allows for its place.
#include "install/own_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_log.h"
#include "download/content_digest.h"
#include "download/part_files.h"
#include "install/uninstaller_copy.h"
#include "install/working_folder.h"
#include "tests/support/run_program.h"
#include "utils/probes.h"

namespace {

using OwnFiles::Place;
using TestSupport::TempDirectory;

// `path` below `folder`, with its leading backslash.
std::wstring Below(const std::wstring& folder, const std::wstring& path) {
  EXPECT_EQ(path.compare(0, folder.size(), folder), 0) << path;
  return path.substr(folder.size());
}

void ExpectFits(Place place, const std::wstring& name) {
  EXPECT_LE(name.size(), OwnFiles::LongestNameIn(place)) << name;
}

std::string DigestOf(Download::DigestKind kind) {
  Download::ContentDigest digest(kind);
  digest.Update("x", 1);
  return digest.Text();
}

// A working folder made beside a stranger's, with everything the run puts
// in it: the package, each downloader's part files for both digests and
// none, the uninstaller copy; and the logs beside it.
TEST(OwnFilesTest, EveryNameMadeInTheProgramDataFolderFitsItsPlace) {
  TempDirectory temp;
  ASSERT_TRUE(TestSupport::WriteTextFile(temp.path() + L"\\" + OwnFiles::kWorkingFolder, "x"));
  WorkingFolder working;
  ASSERT_TRUE(working.Prepare(temp.path()));
  ASSERT_NE(working.Path(), temp.path() + L"\\" + OwnFiles::kWorkingFolder) << "made beside";
  const std::wstring folder = Below(temp.path(), working.Path());

  std::vector<std::wstring> made{working.PackagePath()};
  for (const std::string& digest : {DigestOf(Download::DigestKind::kSha256),
                                    DigestOf(Download::DigestKind::kMd5), std::string()}) {
    for (const std::wstring& kind : Download::PartKinds()) {
      made.push_back(Download::PartFilePath(working.PackagePath(), digest, kind));
    }
  }
  const std::wstring source = temp.path() + L"\\old_uninstaller.exe";
  ASSERT_TRUE(TestSupport::WriteTextFile(source, "MZ"));
  CUninstallerCopy copy;
  made.push_back(copy.Make(source, working.Path()));
  ASSERT_FALSE(made.back().empty());
  for (const std::wstring& path : made) {
    ExpectFits(Place::kWorkingFolder, Below(working.Path(), path));
    ExpectFits(Place::kProgramData, folder + Below(working.Path(), path));
  }

  Utils::HeldFolder logs;
  ASSERT_TRUE(TestSupport::WriteTextFile(temp.path() + L"\\" + kLogFolderName, "x"));
  ASSERT_EQ(HoldLogFolder(temp.path(), logs), Utils::PrivateFolderOutcome::kMadeBeside);
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  ExpectFits(Place::kProgramData,
             Below(temp.path(), logs.Path()) + L"\\" + DefaultLogFileName(now));
  ExpectFits(Place::kTempFolder, L"\\" + DefaultLogFileName(now, Utils::NewGuidText()));
}

// Where the run puts them, all of them fit.
TEST(OwnFilesTest, TheSystemsFoldersHoldEveryName) {
  const std::wstring programData = WorkingFolderParent();
  ASSERT_FALSE(programData.empty());
  EXPECT_LE(programData.size(), OwnFiles::MaxFolderLength(Place::kProgramData)) << programData;
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(length, 0u);
  EXPECT_LE(length - 1, OwnFiles::MaxFolderLength(Place::kTempFolder)) << temp;
}

}  // namespace
