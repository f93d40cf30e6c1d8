// The installer's entry: one installer per logon session, the toolkit's
// set-up, the main window and its message loop, then the teardown in order.
#include <windows.h>

#include <memory>
#include <string>

#include "app/exit_code.h"
#include "app/run_log.h"
#include "app/settings.h"
#include "duilib/UIlib.h"
#include "install/silent_install.h"
#include "ui/main_wnd.h"
#include "ui/skin_archive.h"
#include "ui/wnd_shadow.h"
#include "utils/log.h"
#include "utils/system_library.h"
#include "utils/unique_handle.h"

namespace {

// The named mutex that keeps a second installer of the same session out.
// No namespace prefix: installers in other logon sessions do not see it.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::wstring name) : name_(std::move(name)) {}
  ~SingleInstanceLock() { Release(); }

  void Acquire() {
    if (handle_) return;
    const std::wstring fullName = L"D1A547DB89C0BC61_" + name_;
    handle_.reset(::CreateMutexW(nullptr, TRUE, fullName.c_str()));
    if (handle_ && ::GetLastError() == ERROR_ALREADY_EXISTS) handle_.reset();
  }
  void Release() {
    if (!handle_) return;
    ::ReleaseMutex(handle_.get());
    handle_.reset();
  }
  bool Held() const { return static_cast<bool>(handle_); }

 private:
  std::wstring name_;
  Utils::unique_handle handle_;
};

// Without its layout a window is an empty frame: the user is told, and the
// installer ends rather than show it.
void EndOnMissingLayout(LPCTSTR) {
  ::MessageBoxW(nullptr, L"加载资源文件失败", L"Duilib", MB_OK | MB_ICONERROR);
  ::ExitProcess(static_cast<UINT>(kExitResourceFailure));
}

ExitCode RunSilent(const InstallerSettings& settings) {
  SilentInstallSettings silent;
  silent.chain = InstallChainSettingsFor(settings);
  silent.checkNetwork = settings.IsCheckNet;
  CSilentInstall run(std::move(silent));
  return run.Run();
}

// The run's work is done, recorded and logged (the log is written through):
// the process ends here and waits for nothing. Returning would first run the
// runtime's exit and every library's detach code under the loader's lock,
// while threads the installer does not own may still work there (COM's
// remoting serves screen readers on threads of its own); an end that waits
// on them would keep the next installer out with "another installer runs".
[[noreturn]] void EndProcess(ExitCode code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  Utils::RestrictDllSearchToSystem32();
  SingleInstanceLock lock(L"Installer_Lumadeck");
  lock.Acquire();
  ParseCommandLine();
  const InstallerSettings& settings = Settings();
  if (!lock.Held()) {
    // Whoever asked for a log learns why nothing happened; no default log.
    if (!settings.LogPath.empty() && OpenRequestedLog(settings.LogPath) == RunLog::kOpened) {
      LOG_LINE(L"another installer runs in this session: nothing done\r\n");
    }
    return kExitSecondInstance;
  }
  LOG_LINE(L"installer start\r\n");

  if (!settings.BadOption.empty()) {
    LOG_LINE(L"bad option %s\r\n", settings.BadOption.c_str());
    return kExitBadOption;
  }
  if (OpenRunLog(settings) == RunLog::kRefused) return kExitBadOption;
  LOG_LINE(L"%s run, folder %s\r\n", settings.Silent ? L"silent" : L"window",
           settings.InstallDir.empty() ? L"by default" : settings.InstallDir.c_str());
  if (settings.Silent) {
    const ExitCode code = RunSilent(settings);
    LOG_LINE(L"installer done\r\n");
    lock.Release();
    EndProcess(code);
  }

  DuiLib::CPaintManagerUI::SetInstance(instance);
  DuiLib::WindowImplBase::SetLayoutFailureHandler(EndOnMissingLayout);
  Use7zSkin(true);
  CWndShadow::RegisterShadowClass(instance);

  auto window = std::make_unique<CMainWnd>(Settings());
  window->Create(nullptr, L"Lumadeck AI", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, CW_USEDEFAULT,
                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  window->CenterWindow();
  window->ShowModal();
  // Waits for the orchestrator's workers and the network check.
  window.reset();
  LOG_LINE(L"installer done\r\n");
  lock.Release();
  EndProcess(kExitSuccess);
}
