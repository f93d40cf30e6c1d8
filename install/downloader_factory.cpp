#include <memory>

#include "install/download_installer.h"

#ifdef LUMADECK_HAVE_CURL_DOWNLOADER
#include "download/curl_downloader.h"
#endif
#ifdef LUMADECK_HAVE_MT_CURL_DOWNLOADER
#include "download/mt_curl_downloader.h"
#endif
#ifdef LUMADECK_HAVE_WINHTTP_DOWNLOADER
#include "download/winhttp_downloader.h"
#endif

std::unique_ptr<CDownloader> MakeDownloader(int downloadType, DownloadCallback callback,
                                            const std::wstring& url,
                                            const std::wstring& targetPath) {
  (void)callback;
  (void)url;
  (void)targetPath;
  switch (downloadType) {
    case 2:
#ifdef LUMADECK_HAVE_WINHTTP_DOWNLOADER
      return std::make_unique<WinHttpDownloader>(std::move(callback), url, targetPath);
#else
      return nullptr;
#endif
    case 3:
#ifdef LUMADECK_HAVE_MT_CURL_DOWNLOADER
      return std::make_unique<CMTCurlDownloader>(std::move(callback), url, targetPath);
#else
      return nullptr;
#endif
    default:
#ifdef LUMADECK_HAVE_CURL_DOWNLOADER
      return std::make_unique<CCurlDownloader>(std::move(callback), url, targetPath);
#else
      return nullptr;
#endif
  }
}
