#include "install/silent_install.h"

#include "download/downloader.h"
#include "download/failure_text.h"
#include "install/installer.h"
#include "install/own_files.h"
#include "install/uninstaller.h"
#include "utils/log.h"

namespace {

constexpr wchar_t kWindowClass[] = L"LumadeckSilentInstall";

}  // namespace

CSilentInstall::CSilentInstall(SilentInstallSettings settings) : settings_(std::move(settings)) {}

CSilentInstall::~CSilentInstall() {
  host_.reset();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

bool CSilentInstall::MakeWindow() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &CSilentInstall::WindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  ::RegisterClassExW(&wc);
  // A top-level window that is never shown: it has no pixels, but a plain
  // taskkill and the session's end find it, as they find a window. Where no
  // display can take one, a message-only window still carries the events.
  window_ = ::CreateWindowExW(0, kWindowClass, L"Lumadeck AI", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                              nullptr, wc.hInstance, this);
  if (window_ == nullptr) {
    LOG_LINE(L"no hidden window (%lu), a message-only one instead\r\n", ::GetLastError());
    window_ = ::CreateWindowExW(0, kWindowClass, L"Lumadeck AI", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, wc.hInstance, this);
  }
  return window_ != nullptr;
}

LRESULT CALLBACK CSilentInstall::WindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CSilentInstall*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || !self->host_) return ::DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_INSTALL_EVENT: {
      const std::unique_ptr<InstallEventRecord> record = self->host_->TakeEvent(lParam);
      if (record) self->OnEvent(*record);
      return 0;
    }
    case WM_CLOSE:
      self->OnCloseRequest(L"close request");
      return 0;
    case WM_QUERYENDSESSION:
      return self->host_->MaySessionEnd() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wParam) self->OnCloseRequest(L"the session ends");
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

ExitCode CSilentInstall::Run() {
  LOG_LINE(L"silent installation\r\n");
  if (!MakeWindow()) {
    LOG_LINE(L"no window for the events (%lu)\r\n", ::GetLastError());
    return kExitResourceFailure;
  }
  host_ = std::make_unique<CInstallChainHost>(window_, settings_.chain);
  if (chainMadeHook_) chainMadeHook_(*host_, window_);

  if (const std::optional<ExitCode> refused = Prepare()) End(*refused);
  MSG msg;
  while (!end_) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      End(kExitUserEnded);
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // Workers first, then whatever they posted meanwhile.
  host_.reset();
  LOG_LINE(L"silent installation ends with %d (%s)\r\n", static_cast<int>(*end_),
           ExitCodeName(*end_));
  return *end_;
}

std::optional<ExitCode> CSilentInstall::Prepare() {
  CInstallChain& chain = host_->Chain();
  const bool earlier = chain.FindEarlierInstall();
  // The package is told who is the administrator, also when an earlier
  // installation decides the folder.
  chain.LearnAdministratorFacts();
  InstallChoices choices;  // both shortcuts, the package's own language
  choices.installDir = chain.DefaultInstallDir();
  if (earlier) {
    if (!settings_.chain.orchestrator.insNew &&
        CDownloadInstaller::FindProcessId(OwnFiles::kProductExe) != 0) {
      LOG_LINE(L"the product runs from %s\r\n", chain.Records().existingInstallDir.c_str());
      return kExitProductRunning;
    }
    // As "安装最新版本": over the earlier installation, both shortcuts.
    choices.installDir = chain.EarlierInstallTarget();
  }
  LOG_LINE(L"target %s, earlier installation %d\r\n", choices.installDir.c_str(), earlier ? 1 : 0);
  switch (chain.Prepare(choices)) {
    case InstallBlock::kNone:
      break;
    case InstallBlock::kUninstallerRunning:
    case InstallBlock::kProductRunning:
      return kExitProductRunning;
    default:
      return kExitFolderRefused;
  }
  if (settings_.checkNetwork) {
    if (host_->StartNetworkCheck()) return std::nullopt;
    // As the window does: no worker for the check counts as a network.
    LOG_LINE(L"no worker for the network check\r\n");
  }
  chain.Start();
  return std::nullopt;
}

void CSilentInstall::OnEvent(const InstallEventRecord& record) {
  if (end_) return;
  switch (record.code) {
    case NET_CODE_CHECKED: {
      const uint32_t result = static_cast<uint32_t>(record.value);
      if (!NetworkCheck::IsOnline(result)) {
        LOG_LINE(L"network check failed: 0x%08x\r\n", result);
        End(kExitNetworkCheckFailed);
      } else {
        host_->Chain().Start();
      }
      break;
    }
    case DL_CODE_PROGRESS:
      LogProgress(L"download", record.value, downloadTenth_);
      break;
    case DL_CODE_FAIL:
      // The event's text is the protocol's ("LibCurl" from every
      // downloader); the downloader's own last record says which and why.
      LOG_LINE(L"download failed: %.0f: %s\r\n", record.value, DownloadRunEnd().c_str());
      End(kExitDownloadFailed);
      break;
    case IST_CODE_PROGRESS:
      LogProgress(L"installation", record.value, installTenth_);
      break;
    case IST_CODE_SUCCESS:
      host_->Chain().WriteInstalledRecords();
      End(kExitSuccess);
      break;
    case IST_CODE_FAIL:
      LOG_LINE(L"package failed: %s\r\n", record.text.c_str());
      End(kExitPackageFailed);
      break;
    case IST_INFO_MESSAGE:
      // The window shows it in a box; here it is only logged.
      LOG_LINE(L"package message: %s\r\n", record.text.c_str());
      break;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      LOG_LINE(L"old version not removed: %s\r\n", record.text.c_str());
      End(kExitOldVersionNotRemoved);
      break;
    default:
      break;
  }
}

std::wstring CSilentInstall::DownloadRunEnd() {
  CDownloadInstaller* orchestrator = host_->Chain().Orchestrator();
  std::wstring end = orchestrator != nullptr ? orchestrator->DownloadRunEnd() : std::wstring();
  if (end.empty()) end = Download::DownloaderName(settings_.chain.orchestrator.downloadType);
  return end;
}

void CSilentInstall::OnCloseRequest(const wchar_t* why) {
  if (end_) return;
  if (host_->PackageRunning()) {
    // As the progress page refuses a close: the package is left to finish.
    LOG_LINE(L"%s refused while the package runs\r\n", why);
    return;
  }
  LOG_LINE(L"%s: the installation is ended\r\n", why);
  End(kExitUserEnded);
}

void CSilentInstall::LogProgress(const wchar_t* phase, double share, int& lastTenth) {
  const int tenth = share <= 0 ? 0 : share >= 1 ? 10 : static_cast<int>(share * 10);
  if (tenth == lastTenth) return;
  lastTenth = tenth;
  LOG_LINE(L"%s %d%%\r\n", phase, tenth * 10);
}

void CSilentInstall::End(ExitCode code) {
  if (!end_) end_ = code;
}
