// The WinHTTP entry points of the installer, for the WinHTTP client and the
// proxy look-up alike: winhttp.dll is not a known DLL, so it is loaded from
// the system directory only, on first use, and kept for the life of the
// process (handles may outlive any owner). Any thread.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include "utils/unique_handle.h"

namespace Download {

struct WinHttpApi {
  decltype(&::WinHttpOpen) Open;
  decltype(&::WinHttpCloseHandle) CloseHandle;
  decltype(&::WinHttpSetTimeouts) SetTimeouts;
  decltype(&::WinHttpCrackUrl) CrackUrl;
  decltype(&::WinHttpConnect) Connect;
  decltype(&::WinHttpOpenRequest) OpenRequest;
  decltype(&::WinHttpSendRequest) SendRequest;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse;
  decltype(&::WinHttpQueryHeaders) QueryHeaders;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable;
  decltype(&::WinHttpReadData) ReadData;
  decltype(&::WinHttpQueryOption) QueryOption;
  decltype(&::WinHttpSetOption) SetOption;
  decltype(&::WinHttpSetStatusCallback) SetStatusCallback;
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser;
  decltype(&::WinHttpGetProxyForUrl) GetProxyForUrl;
  decltype(&::WinHttpGetDefaultProxyConfiguration) GetDefaultProxyConfiguration;
};

// Null (logged once) when winhttp.dll or one of the entry points is missing.
const WinHttpApi* GetWinHttpApi();
// Replaces the table GetWinHttpApi gives (null: winhttp.dll's again), so a
// test can play the system's settings. Any thread.
void SetWinHttpApiForTesting(const WinHttpApi* api);

namespace HandleTraits {
struct Internet {
  using pointer = void*;  // HINTERNET
  static pointer invalid() noexcept { return nullptr; }
  static void close(pointer handle) noexcept;
};
}  // namespace HandleTraits
// A session, connection or request handle, closed with WinHttpCloseHandle.
using unique_hinternet = Utils::UniqueResource<HandleTraits::Internet>;

}  // namespace Download
