/*
 * Builds the names under which a package's unfinished downloads lie beside their target, and finds
 * or deletes such files by taking those names apart again. Nothing is remembered between calls:
 * the names in the folder are the only record. Searches use wildcards wider than the naming
 * scheme, so each name found is checked against the exact form before it is reported or deleted.
 * Text that lacks a digest's shape counts as no digest throughout.
 */
#include "download/part_files.h"

#include <windows.h>

#include "download/download_codes.h"
#include "download/md5.h"
#include "utils/held_folder.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace Download {

const wchar_t kWholeBodyPart[] = L".part";

// The offset is written without leading zeros, the only form RangeOffsetOf() reads back: 4096
// gives "_4096.part".
std::wstring RangePart(int64_t offset) { return L"_" + std::to_wstring(offset) + kWholeBodyPart; }

std::vector<std::wstring> PartKinds() {
  return {kWholeBodyPart, RangePart(0), RangePart(kMaxPackageSize - 1)};
}

// An empty `kind` gives the stem that a package's part files share; the range functions below rely
// on that.
std::wstring PartFilePath(const std::wstring& target, const std::string& digest,
                          const std::wstring& kind) {
  // The digest comes from the server: only the exact shape goes into a name.
  if (!IsDigestText(digest)) return target + kind;
  return target + L"." + Utils::ToWide(digest, CP_ACP) + kind;
}

void DeleteOtherPartFiles(const std::wstring& target, const std::wstring& kind,
                          const std::wstring& keep) {
  const std::wstring plain = target + kind;
  // Whole paths are compared as text, without regard to case, so `keep` must spell the folder just
  // as `target` does.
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
    // `head` counts the name and its dot. For "a.exe" it is 6, so a 43-character
    // "a.exe.<digest>.part" leaves 43 - 6 - 5 = 32 characters for the digest test.
    const size_t head = name.size() + 1;
    // The length test must come first: on a shorter name the unsigned subtractions after it would
    // wrap.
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

namespace {


// The offset a range part file's name ends with ("_<offset>.part" after
// `head`), or -1: not such a name. Only the canonical decimal form counts.
int64_t RangeOffsetOf(const std::wstring& file, const std::wstring& head) {
  // sizeof works here because the array is defined above; the header's declaration has no size.
  // Six characters less the terminator make 5.
  const size_t suffix = sizeof(kWholeBodyPart) / sizeof(wchar_t) - 1;
  // The 2 stands for the underscore and at least one digit, which also keeps the index and the
  // subtraction below in range.
  if (file.size() < head.size() + 2 + suffix || file.compare(0, head.size(), head) != 0 ||
      file[head.size()] != L'_' ||
      file.compare(file.size() - suffix, suffix, kWholeBodyPart) != 0) {
    return -1;
  }
  const std::wstring digits = file.substr(head.size() + 1, file.size() - head.size() - 1 - suffix);
  // Twelve digits cannot overflow the sum below. "_07" is refused because RangePart(7) would name
  // another file, while a single "0" passes.
  if (digits.empty() || digits.size() > 12 || (digits.size() > 1 && digits[0] == L'0')) return -1;
  int64_t offset = 0;
  for (const wchar_t c : digits) {
    if (c < L'0' || c > L'9') return -1;
    offset = offset * 10 + (c - L'0');
  }
  return offset;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

// Calls `found(name, offset)` for each "<head>_<offset>.part" beside
// `pattern`'s folder matching `pattern`.
template <typename Found>
void ForEachRangeFile(const std::wstring& pattern, const std::wstring& head, Found&& found) {
  WIN32_FIND_DATAW data;
  const Utils::unique_hfind search(::FindFirstFileW(pattern.c_str(), &data));
  if (!search) return;
  do {
    // A folder of that name is nobody's part: opening it fails the range.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring file = data.cFileName;
    const int64_t offset = RangeOffsetOf(file, head);
    if (offset >= 0) found(file, offset);
  } while (::FindNextFileW(search.get(), &data));
}

}  // namespace


std::vector<int64_t> RangePartOffsets(const std::wstring& target, const std::string& digest) {
  std::vector<int64_t> offsets;
  // The name of this package's part files without their kind.
  const std::wstring base = PartFilePath(target, digest, L"");
  // A search returns bare file names, so the folder must come off before they are compared.
  const std::wstring head = base.substr(FolderOf(base).size());
  ForEachRangeFile(base + L"_*" + kWholeBodyPart, head,
                   [&](const std::wstring&, int64_t offset) { offsets.push_back(offset); });
  return offsets;
}

// Works in two passes, first over names without a digest, then over names with one. `own` equals
// `name` exactly when `digest` has no digest's shape.
void DeleteRangePartFiles(const std::wstring& target, const std::string& digest, RangeFiles which) {
  const bool others = which == RangeFiles::kOthers;
  const std::wstring folder = FolderOf(target);
  const std::wstring name = target.substr(folder.size());
  const std::wstring own = PartFilePath(target, digest, L"").substr(folder.size());
  // "<name>_<offset>.part": no digest.
  ForEachRangeFile(target + L"_*" + kWholeBodyPart, name, [&](const std::wstring& file, int64_t) {
    // With a digest, the files without one belong to others and go for kOthers; without a digest
    // they are this target's own and go for kOwn.
    if (others != (own == name)) Utils::DeletePlainFile(folder + file);
  });
  // "<name>.<digest>_<offset>.part".
  const std::wstring dotted = name + L".";
  WIN32_FIND_DATAW data;
  const Utils::unique_hfind search(::FindFirstFileW((target + L".*_*" + kWholeBodyPart).c_str(), &data));
  if (!search) return;
  do {
    const std::wstring file = data.cFileName;
    // The last underscore is the one before the offset, since the target's own name may hold
    // others.
    const size_t underscore = file.rfind(L'_');
    // At least one character must stand between the dot and the underscore, or there is no digest
    // to test.
    if (underscore == std::wstring::npos || underscore <= dotted.size()) continue;
    const std::wstring head = file.substr(0, underscore);
    if (head.compare(0, dotted.size(), dotted) != 0 || RangeOffsetOf(file, head) < 0 ||
        !IsDigestText(Utils::ToNarrow(head.substr(dotted.size()), CP_ACP))) {
      continue;
    }
    // Without a digest `own` has no dot part and equals no `head` here, so kOwn deletes nothing in
    // this pass and kOthers deletes each match.
    const bool mine = head == own;
    if (mine == others) continue;
    if (!mine) LOG_LINE(L"part file of another package deleted:%s\r\n", file.c_str());
    Utils::DeletePlainFile(folder + file);
  } while (::FindNextFileW(search.get(), &data));
}

}  // namespace Download
