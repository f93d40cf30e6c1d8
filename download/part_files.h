// Names of the part files a package is downloaded into, beside its target,
// shared by every downloader so that a download whose process died (a
// crash, a power cut, the task manager) resumes in the next process.
//
// A part file's name says which package it holds: "<target>.<digest><kind>",
// with the digest the effective URL names (kind ".part" for a whole body,
// "_<offset>.part" for the range of the multi-part downloader that starts at
// that offset of the package, in decimal: the ranges found beside the target
// tell where each one's bytes belong, however the package was split). Without a
// digest in the URL it is "<target><kind>", which no other process resumes:
// its owner deletes it when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Download {

// The kinds of part file: a whole body's (the single-stream and WinHTTP
// downloaders) and that of the multi-part downloader's range from `offset`.
extern const wchar_t kWholeBodyPart[];  // ".part"
std::wstring RangePart(int64_t offset);  // "_<offset>.part"
// Every kind, a range's at its shortest and at its longest (the last offset
// a package may have).
std::vector<std::wstring> PartKinds();

// The part file of `target` for `kind` while the URL names `digest` (any
// text: only a digest's exact shape goes into a name).
std::wstring PartFilePath(const std::wstring& target, const std::string& digest,
                          const std::wstring& kind);

// Deletes the part files of `kind` beside `target` that belong to another
// package or to none ("<target><kind>", "<target>.<other digest><kind>"),
// keeping `keep`. Never opens them to read or write, and deletes only plain
// files (a link stays, and what it leads to).
void DeleteOtherPartFiles(const std::wstring& target, const std::wstring& kind,
                          const std::wstring& keep);

// The offsets of the range part files of `target` for `digest`, in no order.
std::vector<int64_t> RangePartOffsets(const std::wstring& target, const std::string& digest);
// Deletes the range part files of `target` for `digest` (kOwn), or those of
// other packages or of none (kOthers). Plain files only, never opened.
enum class RangeFiles { kOwn, kOthers };
void DeleteRangePartFiles(const std::wstring& target, const std::string& digest, RangeFiles which);

}  // namespace Download
