#include "download/winhttp_api.h"

#include <atomic>

#include "utils/log.h"
#include "utils/system_library.h"

namespace Download {

namespace {

WinHttpApi* LoadApi() {
  static Utils::unique_hmodule module = Utils::LoadSystemLibrary(L"winhttp.dll");
  if (!module) {
    LOG_LINE(L"winhttp.dll unavailable:%lu\r\n", ::GetLastError());
    return nullptr;
  }
  static WinHttpApi api;
  const HMODULE m = module.get();
  using Utils::FindModuleFunction;
  const bool ok = FindModuleFunction(m, "WinHttpOpen", api.Open) &&
                  FindModuleFunction(m, "WinHttpCloseHandle", api.CloseHandle) &&
                  FindModuleFunction(m, "WinHttpSetTimeouts", api.SetTimeouts) &&
                  FindModuleFunction(m, "WinHttpCrackUrl", api.CrackUrl) &&
                  FindModuleFunction(m, "WinHttpConnect", api.Connect) &&
                  FindModuleFunction(m, "WinHttpOpenRequest", api.OpenRequest) &&
                  FindModuleFunction(m, "WinHttpSendRequest", api.SendRequest) &&
                  FindModuleFunction(m, "WinHttpReceiveResponse", api.ReceiveResponse) &&
                  FindModuleFunction(m, "WinHttpQueryHeaders", api.QueryHeaders) &&
                  FindModuleFunction(m, "WinHttpQueryDataAvailable", api.QueryDataAvailable) &&
                  FindModuleFunction(m, "WinHttpReadData", api.ReadData) &&
                  FindModuleFunction(m, "WinHttpQueryOption", api.QueryOption) &&
                  FindModuleFunction(m, "WinHttpSetOption", api.SetOption) &&
                  FindModuleFunction(m, "WinHttpSetStatusCallback", api.SetStatusCallback) &&
                  FindModuleFunction(m, "WinHttpGetIEProxyConfigForCurrentUser",
                                     api.GetIEProxyConfigForCurrentUser) &&
                  FindModuleFunction(m, "WinHttpGetProxyForUrl", api.GetProxyForUrl) &&
                  FindModuleFunction(m, "WinHttpGetDefaultProxyConfiguration",
                                     api.GetDefaultProxyConfiguration);
  if (!ok) {
    LOG_LINE(L"winhttp.dll lacks an entry point\r\n");
    return nullptr;
  }
  return &api;
}

std::atomic<const WinHttpApi*> g_testApi{nullptr};

}  // namespace

const WinHttpApi* GetWinHttpApi() {
  if (const WinHttpApi* test = g_testApi.load()) return test;
  static WinHttpApi* api = LoadApi();
  return api;
}

void SetWinHttpApiForTesting(const WinHttpApi* api) { g_testApi = api; }

void HandleTraits::Internet::close(pointer handle) noexcept {
  if (const WinHttpApi* api = GetWinHttpApi()) api->CloseHandle(handle);
}

}  // namespace Download
