/*
 * Maps a download type number to the downloader that serves it, handing the callback, URL and
 * target path to the chosen constructor.
 */
#include <memory>

#include "download/curl_downloader.h"
#include "download/download_codes.h"
#include "download/mt_curl_downloader.h"
#include "download/winhttp_downloader.h"
#include "install/download_installer.h"

std::unique_ptr<CDownloader> MakeDownloader(int downloadType, DownloadCallback callback,
                                            const std::wstring& url,
                                            const std::wstring& targetPath) {
  switch (downloadType) {
    case Download::kDownloadTypeWinHttp:
      return std::make_unique<WinHttpDownloader>(std::move(callback), url, targetPath);
    case Download::kDownloadTypeMultiPart:
      return std::make_unique<CMTCurlDownloader>(std::move(callback), url, targetPath);
    // A number that matches neither case above ends up here, so the caller gets a downloader for
    // any value.
    default:
      return std::make_unique<CCurlDownloader>(std::move(callback), url, targetPath);
  }
}
