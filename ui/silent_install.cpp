#include "ui/silent_install.h"

#include "app/exit_code.h"
#include "download/downloader.h"
#include "download/failure_text.h"
#include "install/installer.h"
#include "install/own_files.h"
#include "install/uninstaller.h"
#include "utils/log.h"

namespace {

constexpr wchar_t kWindowClass[] = L"LumadeckSilentInstall";

const wchar_t* ExitCodeName(int code) {
  switch (code) {
    case kExitSuccess: return L"installed";
    case kExitUserEnded: return L"ended from outside";
    case kExitNetworkCheckFailed: return L"no network";
    case kExitOldVersionNotRemoved: return L"old version not removed";
    case kExitDownloadFailed: return L"download failed";
    case kExitPackageFailed: return L"package failed";
    case kExitFolderRefused: return L"folder refused";
    case kExitProductRunning: return L"product running";
    default: return L"other";
  }
}

}  // namespace

CSilentInstall::CSilentInstall(SilentInstallSettings settings) : settings_(std::move(settings)) {}

CSilentInstall::~CSilentInstall() {
  if (relay_) relay_->Close();
  chain_.reset();
  networkCheck_.Join();
  // What is still queued goes down with the window: its records first.
  if (relay_) relay_->CloseAndDrain();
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
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_INSTALL_EVENT: {
      std::unique_ptr<InstallEventRecord> record =
          self->relay_ ? self->relay_->Take(lParam)
                       : std::unique_ptr<InstallEventRecord>(
                             reinterpret_cast<InstallEventRecord*>(lParam));
      if (!record) return 0;
      if (self->relay_) self->relay_->TakeMerged(*record);
      self->OnEvent(*record);
      return 0;
    }
    case WM_CLOSE:
      self->OnCloseRequest(L"close request");
      return 0;
    case WM_QUERYENDSESSION:
      // A package half done is worse than a logoff that waits.
      return self->packageRunning_ ? FALSE : TRUE;
    case WM_ENDSESSION:
      if (wParam) self->OnCloseRequest(L"the session ends");
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

int CSilentInstall::Run() {
  LOG_LINE(L"silent installation\r\n");
  if (!MakeWindow()) {
    LOG_LINE(L"no window for the events (%lu)\r\n", ::GetLastError());
    return kExitResourceFailure;
  }
  relay_ = std::make_shared<CInstallEventRelay>(window_);
  std::shared_ptr<CInstallEventRelay> target = relay_;
  chain_ = std::make_unique<CInstallChain>(
      [target](int code, double value, const wchar_t* text) { target->Post(code, value, text); },
      settings_.chain);

  const int prepared = Prepare();
  if (prepared != kExitSuccess) End(prepared);
  MSG msg;
  while (!ended_) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      End(kExitUserEnded);
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // Workers first, then whatever they posted meanwhile.
  relay_->Close();
  chain_.reset();
  networkCheck_.Join();
  while (::PeekMessageW(&msg, window_, WM_INSTALL_EVENT, WM_INSTALL_EVENT, PM_REMOVE)) {
    delete reinterpret_cast<InstallEventRecord*>(msg.lParam);
  }
  LOG_LINE(L"silent installation ends with %d (%s)\r\n", exitCode_, ExitCodeName(exitCode_));
  return exitCode_;
}

// kExitSuccess when the chain may start (it has been started or the network
// check runs), else the code to end with.
int CSilentInstall::Prepare() {
  const bool earlier = chain_->FindEarlierInstall();
  // Asks who is the administrator, which the package is told, also when an
  // earlier installation decides the folder.
  const std::wstring defaultDir = chain_->DefaultInstallDir();
  const bool insNew = settings_.chain.orchestrator.insNew;
  std::wstring path = defaultDir;
  if (earlier) {
    if (!insNew && CDownloadInstaller::FindProcessId(OwnFiles::kProductExe) != 0) {
      LOG_LINE(L"the product runs from %s\r\n", chain_->Records().existingInstallDir.c_str());
      return kExitProductRunning;
    }
    // As "安装最新版本": over the earlier installation, both shortcuts.
    path = chain_->EarlierInstallTarget();
  }
  LOG_LINE(L"target %s, earlier installation %d\r\n", path.c_str(), earlier ? 1 : 0);
  switch (chain_->Prepare(path, true, true, std::wstring())) {
    case InstallBlock::kNone:
      break;
    case InstallBlock::kUninstallerRunning:
    case InstallBlock::kProductRunning:
      return kExitProductRunning;
    default:
      return kExitFolderRefused;
  }
  if (settings_.checkNetwork) {
    std::shared_ptr<CInstallEventRelay> target = relay_;
    const bool started = networkCheck_.Start([target](uint32_t result) {
      target->Post(NET_CODE_CHECKED, result, L"");
    });
    if (started) return kExitSuccess;
    // As the window does: no worker for the check counts as a network.
    LOG_LINE(L"no worker for the network check\r\n");
  }
  chain_->Start();
  return kExitSuccess;
}

void CSilentInstall::OnEvent(const InstallEventRecord& record) {
  if (ended_) return;
  chain_->Note(record.code, record.text);
  switch (record.code) {
    case NET_CODE_CHECKED: {
      const uint32_t result = static_cast<uint32_t>(record.value);
      if (!NetworkCheck::IsOnline(result)) {
        LOG_LINE(L"network check failed: 0x%08x\r\n", result);
        End(kExitNetworkCheckFailed);
      } else {
        chain_->Start();
      }
      break;
    }
    case DL_CODE_PROGRESS:
      LogProgress(L"download", record.value, downloadTenth_);
      break;
    case DL_CODE_SUCCESS:
      // The orchestrator starts the package right after this event.
      packageRunning_ = true;
      break;
    case DL_CODE_FAIL:
      // The event's text is the protocol's ("LibCurl" from every
      // downloader); the downloader's own last record says which and why.
      LOG_LINE(L"download failed: %.0f: %s\r\n", record.value, DownloadRunEnd().c_str());
      End(kExitDownloadFailed);
      break;
    case IST_CODE_START:
      packageRunning_ = true;
      break;
    case IST_CODE_PROGRESS:
      LogProgress(L"installation", record.value, installTenth_);
      break;
    case IST_CODE_SUCCESS:
      chain_->WriteRecords();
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
  CDownloadInstaller* orchestrator = chain_->Orchestrator();
  std::wstring end = orchestrator != nullptr ? orchestrator->DownloadRunEnd() : std::wstring();
  if (end.empty()) end = Download::DownloaderName(settings_.chain.orchestrator.downloadType);
  return end;
}

void CSilentInstall::OnCloseRequest(const wchar_t* why) {
  if (ended_) return;
  if (packageRunning_) {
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

void CSilentInstall::End(int exitCode) {
  if (ended_) return;
  ended_ = true;
  exitCode_ = exitCode;
}
