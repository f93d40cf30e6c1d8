#include "download/part_files.h"

#include <windows.h>

#include "download/md5.h"
#include "utils/held_folder.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace Download {

const wchar_t kWholeBodyPart[] = L".part";

std::wstring RangePart(int index) { return L"_" + std::to_wstring(index) + kWholeBodyPart; }

std::vector<std::wstring> PartKinds(int ranges) {
  std::vector<std::wstring> kinds{kWholeBodyPart};
  for (int index = 0; index < ranges; ++index) kinds.push_back(RangePart(index));
  return kinds;
}

std::wstring PartFilePath(const std::wstring& target, const std::string& digest,
                          const std::wstring& kind) {
  // The digest comes from the server: only the exact shape goes into a name.
  if (!IsDigestText(digest)) return target + kind;
  return target + L"." + Utils::ToWide(digest, CP_ACP) + kind;
}

void DeleteOtherPartFiles(const std::wstring& target, const std::wstring& kind,
                          const std::wstring& keep) {
  const std::wstring plain = target + kind;
  if (_wcsicmp(plain.c_str(), keep.c_str()) != 0) Utils::DeletePlainFile(plain);
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = target.substr(folder.size());
  WIN32_FIND_DATAW found;
  const Utils::unique_hfind search(::FindFirstFileW((target + L".*" + kind).c_str(), &found));
  if (!search) return;
  do {
    // Only "<name>.<digest><kind>" is ours to delete.
    const std::wstring file = found.cFileName;
    const size_t head = name.size() + 1;
    if (file.size() <= head + kind.size() || file.compare(0, head, name + L".") != 0 ||
        file.compare(file.size() - kind.size(), kind.size(), kind) != 0 ||
        !IsDigestText(Utils::ToNarrow(file.substr(head, file.size() - head - kind.size()),
                                      CP_ACP))) {
      continue;
    }
    const std::wstring path = folder + file;
    if (_wcsicmp(path.c_str(), keep.c_str()) == 0) continue;
    LOG_LINE(L"part file of another package deleted:%s\r\n", file.c_str());
    Utils::DeletePlainFile(path);
  } while (::FindNextFileW(search.get(), &found));
}

}  // namespace Download
