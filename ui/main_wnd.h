// CMainWnd: the installer's main window and the controller of one
// installation. Four pages in "mainTabLt" (MainPage: welcome, custom settings,
// progress, finished); it checks that an installation may start, configures
// and starts the orchestrator, and reacts to the orchestrator's events; the
// progress text, the bar and the package's facts are its
// CInstallProgressView's (ui/main_wnd_progress.h). It takes its settings at
// construction and reads no global ones.
//
// Every member is for the window thread. Work on other threads (the
// orchestrator's workers, the network check) reaches the window only through
// its CInstallEventRelay, as WM_INSTALL_EVENT records; the toolkit's queue is
// the window thread's own.
#pragma once

#include <memory>
#include <string>

#include "app/settings.h"
#include "install/download_installer.h"
#include "install/install_chain_host.h"
#include "install/install_checks.h"
#include "install/install_records.h"
#include "ui/box_queue.h"
#include "ui/dui_frame.h"
#include "ui/main_wnd_controls.h"
#include "ui/main_wnd_progress.h"
#include "utils/unique_handle.h"

// WM_INSTALL_EVENT and InstallEventRecord: see install/install_event_relay.h.
// The network check's result travels as NET_CODE_CHECKED (install/network_check.h).

// The pages of "mainTabLt", in the layout's order.
enum MainPage : int {
  kWelcomePage = 0,
  kCustomPage = 1,
  kProgressPage = 2,
  kFinishedPage = 3,
};

constexpr UINT TopShowTimerId = 10;
constexpr UINT FinishCloseTimerId = 11;
// Fires once, right after the first paint: start-up work the welcome page
// does not show waits for it.
constexpr UINT AfterFirstPaintTimerId = 12;
// While the orchestrator waits for the running product (InsNew): the close
// button shows until the wait is over.
constexpr UINT ProductWaitTimerId = 13;

// Fixed names.
constexpr const wchar_t* kProductDisplayName = L"Lumadeck AI";
constexpr const wchar_t* kTermsUrl = L"https://www.lumadeck.ai/terms";
// The words the user sees.
constexpr const wchar_t* kTipCaption = L"温馨提示";
constexpr const wchar_t* kProductRunningText = L"安装程序检测到Lumadeck AI\r\n正在运行，请退出程序后再安装";
constexpr const wchar_t* kInvalidPathText = L"无效路径";
constexpr const wchar_t* kLowSpaceText = L"当前磁盘剩余空间低于1GB，请修改安装路径";
constexpr const wchar_t* kPoorNetworkText = L"当前网络环境较差，请在网络通畅时进行安装";
constexpr const wchar_t* kInstallFailedText = L"安装失败";
constexpr const wchar_t* kMessageCaption = L"消息";

// What the window's box question gives when a box of the same layout and
// caption is already open and no second one was shown.
constexpr int kBoxNotShown = -1;

class CMainWnd : public CDuiFrame {
 public:
  // `settings` is copied: the window reads no other.
  explicit CMainWnd(const InstallerSettings& settings);
  // Tears the chain down (CInstallChainHost): the orchestrator's workers
  // and the network check are waited for.
  ~CMainWnd() override;

  // Checks and configures one installation; a stop leaves the page as it is.
  void StartInstall(const std::wstring& path, bool createDesktopShortcut, bool createQuickLaunch);
  // The "install" notification: shows the progress page and starts the
  // orchestrator when `networkOk`; always enables "customeInstallBtn".
  void BeginInstall(bool networkOk);
  // One relayed orchestrator event.
  virtual void OnInstallEvent(const InstallEventRecord& record);

  // The folder the custom page names (its field, or the default folder).
  std::wstring GetCustomInstallDir();
  // The code of the language chosen in "languageCombo"; empty without one.
  std::wstring GetSelectedLanguageCode() const;

  // What tests look at.
  const InstallerSettings& SettingsInUse() const { return settings_; }
  const CInstallProgressView& Progress() const { return progress_; }
  // The chain and what it holds exist once the window has been created.
  CInstallRecords& Records() { return host_->Chain().Records(); }
  int CurrentPage() const;
  CDownloadInstaller* Orchestrator() { return host_ ? host_->Chain().Orchestrator() : nullptr; }
  // Replaces the orchestrator that InitWindow made (null: none).
  void SetOrchestratorForTesting(std::unique_ptr<CDownloadInstaller> replacement) {
    if (host_) host_->Chain().SetOrchestratorForTesting(std::move(replacement));
  }
  // The callback InitWindow gives the orchestrator: posts through the
  // window's CInstallEventRelay.
  DownloadCallback WindowCallback() const { return host_->EventCallback(); }
  CInstallEventRelay* Relay() { return host_->Relay().get(); }

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  virtual LRESULT OnTimerHook(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR className) override;

 private:
  // The big and the small window icon, from the executable's icon.
  void SetIcons();
  void ShowPageVisuals();
  // "titleGrpCtn" (minimise, close): hidden on the progress page, except
  // while the product is waited for.
  void ShowTitleButtons();
  bool WaitingForProduct() const;
  void OnSelectChanged(DuiLib::TNotifyUI& msg);
  void OnTimer(UINT id);
  void OnNetworkChecked(WPARAM result);
  void AskAboutExistingInstall();
  void ChooseFolder();
  // Shows, restores and enables the window again if a system dialog over it
  // left it otherwise.
  void ComeBackAfterDialog();
  void OnDownloadFailed();
  void OnInstallFailed(const std::wstring& text);
  void OnInstallSucceeded();
  void FinishInstall();
  void LaunchProduct();
  // ShowMessageBox over this window, unless a box of the same layout and
  // caption is open (kBoxNotShown).
  int AskBox(const wchar_t* layout, const wchar_t* text, const wchar_t* caption);
  // A notice with `text`: shown now, or, while a box of its layout and
  // caption is open, after that box (a text shown or waiting already is
  // not shown twice).
  void ShowNotice(const wchar_t* layout, const wchar_t* text, const wchar_t* caption);
  // ShellExecuteW "open" of a file or an address, on the window's thread.
  void OpenWithShell(const wchar_t* target, const wchar_t* folder, int show);
  std::wstring GetDefaultInstallDir() const;

  // Interface language.
  void InitLanguageSelection();
  void ApplyLanguage(int index);
  void FitControlWidth(const wchar_t* name);

  InstallerSettings settings_;
  MainWndControls ui_;
  CInstallProgressView progress_;
  Utils::unique_com_apartment shellApartment_;  // joined on the first OpenWithShell
  Utils::unique_ole_apartment oleApartment_;    // joined on the first ChooseFolder
  // The chain (records, checks, the orchestrator), its events and the
  // network check; made by InitWindow.
  std::unique_ptr<CInstallChainHost> host_;
  Utils::unique_hicon bigIcon_;
  Utils::unique_hicon smallIcon_;
  bool firstPaintDone_ = false;
  int installStartPage_ = kWelcomePage;
  CBoxQueue boxes_;
};

// Handles the window's queued messages for about `milliseconds` (a WM_QUIT
// is posted again and ends the wait).
void PumpMessagesFor(DWORD milliseconds);
