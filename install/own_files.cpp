#include "install/own_files.h"

#include <windows.h>

#include <algorithm>

#include "app/run_log.h"
#include "download/part_files.h"

namespace OwnFiles {

namespace {

// What Utils::NewGuidText gives: a folder made beside a stranger's, the
// uninstaller copy's folder, a temporary log's suffix.
const std::wstring kGuidText(32, L'F');
// The longest digest a URL can name, SHA-256's.
const std::string kLongestDigest(64, 'f');

std::wstring Below(const std::wstring& name) { return L"\\" + name; }

std::vector<std::wstring> WorkingFolderNames() {
  const std::wstring package = Below(kPackage);
  std::vector<std::wstring> names{package, Below(kGuidText) + Below(kUninstallerCopy)};
  for (const std::wstring& kind : Download::PartKinds()) {
    names.push_back(Download::PartFilePath(package, kLongestDigest, kind));
  }
  return names;
}

// A log's name at its longest: every field of the time at its widest.
std::wstring LongestLogName(const std::wstring& suffix) {
  const SYSTEMTIME at{9999, 12, 0, 31, 23, 59, 59, 0};
  return Below(DefaultLogFileName(at, suffix));
}

}  // namespace

std::wstring PackagePathIn(const std::wstring& folder) { return folder + Below(kPackage); }

std::vector<std::wstring> NamesIn(Place place) {
  switch (place) {
    case Place::kProgramData: {
      std::vector<std::wstring> names;
      const std::wstring working = Below(kWorkingFolder) + L"." + kGuidText;
      for (const std::wstring& name : WorkingFolderNames()) names.push_back(working + name);
      names.push_back(Below(kLogFolderName) + L"." + kGuidText + LongestLogName(L""));
      return names;
    }
    case Place::kWorkingFolder:
      return WorkingFolderNames();
    case Place::kInstallFolder:
      return {Below(kProductIni), Below(kProductExe), Below(kProductUninstaller)};
    case Place::kTempFolder:
      return {LongestLogName(kGuidText)};
  }
  return {};
}

size_t LongestNameIn(Place place) {
  size_t longest = 0;
  for (const std::wstring& name : NamesIn(place)) longest = std::max(longest, name.size());
  return longest;
}

size_t MaxFolderLength(Place place) { return MAX_PATH - 1 - LongestNameIn(place); }

}  // namespace OwnFiles
