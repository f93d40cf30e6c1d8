// MirroredDownloader: one package from a list of mirrors, each fetched by
// a downloader of the chosen kind, in the order given.
//
// A DownloadUrl of several URLs separated by ';' names the mirrors
// (SplitMirrorUrls). A run starts with the first one; when a mirror's run
// ends with 1004 for any reason but a package that failed its checks (a
// 1006 came before it: a digest or signer mismatch, or no digest and no
// valid signature), the next mirror is started in its place, within the same
// run, and the failure is not reported. The last mirror's 1004 is. A
// package that failed its checks ends the run: the mirrors serve the same
// package, and one that does not match must not be taken from another
// source on the quiet. Every mirror's package passes the checks of its
// downloader, nothing less. The log names each mirror tried.
//
// Events are those of download/downloader.h: the first mirror's 1001 opens
// the run (later mirrors' 1001 are not repeated), 1002, 1006 and the final
// event come from the mirror at work. 1005 asks for Start() again, which
// goes on with that mirror; a Start() after a final event begins again with
// the first one.
//
// Each mirror's downloader lives until this object is destroyed, which
// destroys them newest first (each waits for its threads, as its kind does).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "utils/mutex.h"

namespace Download {

// The URLs of a ';'-separated list, blanks around each trimmed, empty ones
// dropped.
std::vector<std::wstring> SplitMirrorUrls(const std::wstring& urls);

class MirroredDownloader : public CDownloader {
 public:
  // Makes the downloader for one URL.
  using Factory = std::function<std::unique_ptr<CDownloader>(DownloadCallback callback,
                                                             const std::wstring& url)>;

  MirroredDownloader(DownloadCallback callback, std::vector<std::wstring> urls, Factory factory);
  ~MirroredDownloader() override;
  MirroredDownloader(const MirroredDownloader&) = delete;
  MirroredDownloader& operator=(const MirroredDownloader&) = delete;

  void Start() override;
  Utils::unique_hfile TakePackage() override;
  // The record the mirror at work ended its run on.
  std::wstring LastRunEnd() const override;

 private:
  // Makes and starts the downloader of mirror `index`; false when none
  // could be made.
  bool StartMirror(size_t index);
  void OnEvent(size_t index, int code, double value, const wchar_t* text);

  DownloadCallback callback_;
  std::vector<std::wstring> urls_;
  Factory factory_;
  mutable Utils::Mutex lock_;
  std::vector<std::unique_ptr<CDownloader>> downloaders_;  // one per mirror, by index
  size_t current_ = 0;
  bool runEnded_ = true;     // the last run raised its final event
  bool checksFailed_ = false;  // a 1006 came in the current mirror's run
  bool switched_ = false;      // the next mirror's 1001 is not the run's
  bool stopping_ = false;
};

}  // namespace Download
