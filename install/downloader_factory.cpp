#include <memory>
#include <vector>

#include "download/curl_downloader.h"
#include "download/download_codes.h"
#include "download/mirrored_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include "install/download_installer.h"

namespace {

std::unique_ptr<CDownloader> MakeOne(int downloadType, DownloadCallback callback,
                                     const std::wstring& url, const std::wstring& targetPath) {
  switch (downloadType) {
    case Download::kDownloadTypeWinHttp:
      return std::make_unique<WinHttpDownloader>(std::move(callback), url, targetPath);
    case Download::kDownloadTypeMultiPart:
      return std::make_unique<CMTCurlDownloader>(std::move(callback), url, targetPath);
    default:
      return std::make_unique<CCurlDownloader>(std::move(callback), url, targetPath);
  }
}

}  // namespace

std::unique_ptr<CDownloader> MakeDownloader(int downloadType, DownloadCallback callback,
                                            const std::wstring& url,
                                            const std::wstring& targetPath) {
  std::vector<std::wstring> mirrors = Download::SplitMirrorUrls(url);
  if (mirrors.size() <= 1) return MakeOne(downloadType, std::move(callback), url, targetPath);
  return std::make_unique<Download::MirroredDownloader>(
      std::move(callback), std::move(mirrors),
      [downloadType, targetPath](DownloadCallback one, const std::wstring& mirror) {
        return MakeOne(downloadType, std::move(one), mirror, targetPath);
      });
}
