// Results of one attempt besides 0 (done) and libcurl's own positive codes,
// shared by the libcurl downloaders, and the download types the
// DownloadType setting names.
#pragma once

namespace Download {

constexpr int kBodyTooLong = -992;    // more body than the size announced
constexpr int kProxyRefused = -993;   // the user's proxy answered 407
constexpr int kDiskFull = -994;        // a write found the disk full (ENOSPC)
constexpr int kRenameFailed = -995;    // complete, but not at the target path
constexpr int kPartFileFailed = -996;  // the part file could not be opened
constexpr int kNoHandle = -997;        // libcurl gave no handle
constexpr int kSizeRefused = -998;     // size unknown or below the minimum
constexpr int kTooLarge = -999;        // over the 2 GiB packages are kept under

// Packages stay below 2 GiB (sizes travel as signed 32-bit numbers).
constexpr long long kMaxPackageSize = 0x7FFFFFFFLL;

// DownloadType values (any other value selects the single-stream one).
constexpr int kDownloadTypeWinHttp = 2;
constexpr int kDownloadTypeMultiPart = 3;

}  // namespace Download
