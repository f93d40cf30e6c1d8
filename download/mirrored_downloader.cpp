#include "download/mirrored_downloader.h"

#include <mutex>

#include "utils/log.h"
#include "utils/text.h"

namespace Download {

std::vector<std::wstring> SplitMirrorUrls(const std::wstring& urls) {
  std::vector<std::wstring> list;
  size_t begin = 0;
  while (begin <= urls.size()) {
    size_t end = urls.find(L';', begin);
    if (end == std::wstring::npos) end = urls.size();
    const std::wstring url = Utils::Trim(urls.substr(begin, end - begin));
    if (!url.empty()) list.push_back(url);
    begin = end + 1;
  }
  return list;
}

MirroredDownloader::MirroredDownloader(DownloadCallback callback, std::vector<std::wstring> urls,
                                       Factory factory)
    : callback_(std::move(callback)), urls_(std::move(urls)), factory_(std::move(factory)) {
  downloaders_.resize(urls_.size());
}

MirroredDownloader::~MirroredDownloader() {
  std::vector<std::unique_ptr<CDownloader>> downloaders;
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    stopping_ = true;
    downloaders = std::move(downloaders_);
  }
  // Oldest first: a mirror's destruction waits for an event it is
  // delivering, which may be starting the next mirror.
  for (auto& downloader : downloaders) downloader.reset();
}

void MirroredDownloader::Start() {
  size_t index = 0;
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    if (stopping_) return;
    if (runEnded_) current_ = 0;  // a new run; a 1005 goes on with the mirror at work
    runEnded_ = false;
    checksFailed_ = false;
    index = current_;
  }
  if (!StartMirror(index)) {
    LOG_LINE(L"no downloader for %s\r\n", urls_[index].c_str());
    OnEvent(index, DL_CODE_FAIL, 0.0, L"");
  }
}

bool MirroredDownloader::StartMirror(size_t index) {
  CDownloader* downloader = nullptr;
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    if (stopping_ || index >= downloaders_.size()) return true;
    if (!downloaders_[index]) {
      downloaders_[index] = factory_(
          [this, index](int code, double value, const wchar_t* text) {
            OnEvent(index, code, value, text);
          },
          urls_[index]);
    }
    downloader = downloaders_[index].get();
  }
  if (downloader == nullptr) return false;
  LOG_LINE(L"mirror %u of %u: %s\r\n", static_cast<unsigned>(index + 1),
           static_cast<unsigned>(urls_.size()), urls_[index].c_str());
  downloader->Start();
  return true;
}

void MirroredDownloader::OnEvent(size_t index, int code, double value, const wchar_t* text) {
  bool next = false;
  {
    std::lock_guard<Utils::Mutex> lock(lock_);
    if (stopping_ || index != current_) return;
    switch (code) {
      case DL_CODE_START:
        // The run began with an earlier mirror.
        if (index > 0 && switched_) {
          switched_ = false;
          return;
        }
        break;
      case DL_CODE_ERROR:
        checksFailed_ = true;
        break;
      case DL_CODE_FAIL:
        next = !checksFailed_ && index + 1 < urls_.size();
        if (next) {
          current_ = index + 1;
          switched_ = true;
        } else {
          runEnded_ = true;
        }
        break;
      case DL_CODE_SUCCESS:
        runEnded_ = true;
        break;
      default:
        break;
    }
  }
  if (!next) {
    callback_(code, value, text);
    return;
  }
  LOG_LINE(L"mirror %u failed (%d, %.0f): %s\r\n", static_cast<unsigned>(index + 1), code, value,
           urls_[index].c_str());
  if (!StartMirror(index + 1)) {
    LOG_LINE(L"no downloader for %s\r\n", urls_[index + 1].c_str());
    {
      std::lock_guard<Utils::Mutex> lock(lock_);
      switched_ = false;
    }
    OnEvent(index + 1, DL_CODE_FAIL, 0.0, L"");
  }
}

Utils::unique_hfile MirroredDownloader::TakePackage() {
  std::lock_guard<Utils::Mutex> lock(lock_);
  if (current_ >= downloaders_.size() || !downloaders_[current_]) return Utils::unique_hfile();
  return downloaders_[current_]->TakePackage();
}

std::wstring MirroredDownloader::LastRunEnd() const {
  std::lock_guard<Utils::Mutex> lock(lock_);
  if (current_ >= downloaders_.size() || !downloaders_[current_]) return std::wstring();
  return downloaders_[current_]->LastRunEnd();
}

}  // namespace Download
