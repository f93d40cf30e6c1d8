// Names of the part files a package is downloaded into, beside its target,
// shared by every downloader so that a download whose process died (a
// crash, a power cut, the task manager) resumes in the next process.
//
// A part file's name says which package it holds: "<target>.<digest><kind>",
// with the digest the effective URL names (kind ".part" for a whole body,
// "_<index>.part" for one range of the multi-part downloader). Without a
// digest in the URL it is "<target><kind>", which no other process resumes:
// its owner deletes it when it starts.
#pragma once

#include <string>
#include <vector>

namespace Download {

// The kinds of part file: a whole body's (the single-stream and WinHTTP
// downloaders) and range `index`'s of the multi-part downloader.
extern const wchar_t kWholeBodyPart[];  // ".part"
std::wstring RangePart(int index);      // "_<index>.part"
// Every kind: the whole body's and those of `ranges` ranges.
std::vector<std::wstring> PartKinds(int ranges);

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

}  // namespace Download
