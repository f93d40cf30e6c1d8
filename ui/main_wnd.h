// CMainWnd: the installer's main window and the controller of one
// installation. Four pages in "mainTabLt" (MainPage: welcome, custom settings,
// progress, finished); it checks that an installation may start,
// configures and starts the orchestrator, and shows the orchestrator's
// events (main_wnd_progress.cpp). Every member is for the window thread.
// Work on other threads (the orchestrator's workers, the network check)
// reaches the window only through its CInstallEventRelay, as WM_INSTALL_EVENT
// records; the toolkit's queue is the window thread's own.
#pragma once

#include <memory>
#include <string>

#include "duilib/ui_combo.h"
#include "install/download_installer.h"
#include "ui/dui_frame.h"
#include "ui/install_checks.h"
#include "ui/install_event_relay.h"
#include "ui/install_records.h"
#include "ui/network_check.h"
#include "utils/probes.h"
#include "utils/thread.h"
#include "utils/unique_handle.h"

// WM_INSTALL_EVENT and InstallEventRecord: see ui/install_event_relay.h.
// The network check's result travels as NET_CODE_CHECKED (ui/network_check.h).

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

class CMainWnd : public CDuiFrame {
 public:
  CMainWnd();
  // Destroys the orchestrator (which waits for its workers), then waits for
  // the network check.
  ~CMainWnd() override;

  // Checks and configures one installation; a stop leaves the page as it is.
  void StartInstall(const std::wstring& path, bool createDesktopShortcut, bool createQuickLaunch);
  // The "install" notification: shows the progress page and starts the
  // orchestrator when `networkOk`; always enables "customeInstallBtn".
  void BeginInstall(bool networkOk);
  // One relayed orchestrator event (main_wnd_progress.cpp).
  virtual void OnInstallEvent(const InstallEventRecord& record);
  void FinishInstall();
  void LaunchProduct();

  // Interface language.
  void InitLanguageSelection();
  void ApplyLanguage(int index);
  std::wstring GetSelectedLanguageCode() const;
  void FitControlWidth(const wchar_t* name);

  // Install location.
  std::wstring GetDefaultInstallDir();
  std::wstring GetCustomInstallDir();

  // What tests look at.
  CInstallRecords& Records() { return records; }
  int CurrentPage() const;
  CDownloadInstaller* Orchestrator() { return orchestrator.get(); }
  // Replaces the orchestrator that InitWindow made (null: none).
  void SetOrchestratorForTesting(std::unique_ptr<CDownloadInstaller> replacement) {
    orchestrator = std::move(replacement);
  }
  // The callback InitWindow gives the orchestrator: posts through the
  // window's CInstallEventRelay.
  DownloadCallback WindowCallback() const;
  CInstallEventRelay* Relay() { return relay.get(); }

  bool existingInstallFound = false;
  bool firstPaintDone = false;
  int installStartPage = kWelcomePage;
  Utils::Stopwatch downloadStopwatch;
  double installFraction = 0.0;
  std::wstring productExePath;
  std::wstring startUrl;
  int startupStyle = 0;
  UINT topShowDelay = 3000;
  UINT finishCloseDelay = 0xFFFFFFFF;

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  virtual LRESULT OnTimerHook(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR className) override;

 private:
  void FindControls();
  // The big and the small window icon, from the executable's icon.
  void SetIcons();
  void ShowPageVisuals();
  void OnSelectChanged(DuiLib::TNotifyUI& msg);
  void OnNetworkChecked(WPARAM result);
  void AskAboutExistingInstall();
  void ChooseFolder();
  void ShowPercent(int percent);
  void OnDownloadFailed();
  void OnInstallFailed(const std::wstring& text);
  void OnInstallSucceeded();
  void ShowNotice(const wchar_t* layout, const wchar_t* text, const wchar_t* caption);
  // ShellExecuteW "open" of a file or an address, on the window's thread.
  void OpenWithShell(const wchar_t* target, const wchar_t* folder, int show);

  Utils::unique_com_apartment shellApartment;  // joined on the first OpenWithShell
  CInstallRecords records;
  std::shared_ptr<CInstallEventRelay> relay;  // made by InitWindow
  std::unique_ptr<CDownloadInstaller> orchestrator;
  NetworkCheck networkCheck;
  Utils::unique_hicon bigIcon;
  Utils::unique_hicon smallIcon;

  DuiLib::CVerticalLayoutUI* winCtn = nullptr;
  DuiLib::CTabLayoutUI* titleTabLt = nullptr;
  DuiLib::CTabLayoutUI* mainTabLt = nullptr;
  DuiLib::CControlUI* titleGrpCtn = nullptr;
  DuiLib::CControlUI* backBtn = nullptr;
  DuiLib::CControlUI* defaultInstallBtn = nullptr;
  DuiLib::CControlUI* tipLbl = nullptr;
  DuiLib::CCheckBoxUI* treatyCb = nullptr;
  DuiLib::CCheckBoxUI* treatyBtn = nullptr;
  DuiLib::CCheckBoxUI* serviceCb = nullptr;
  DuiLib::CControlUI* customeBtn = nullptr;
  DuiLib::CControlUI* installDirEdit = nullptr;
  DuiLib::CControlUI* chDirBtn = nullptr;
  DuiLib::CCheckBoxUI* createDSCb = nullptr;
  DuiLib::CCheckBoxUI* createQSCb = nullptr;
  DuiLib::CControlUI* customeInstallBtn = nullptr;
  DuiLib::CControlUI* progressAnLb = nullptr;
  DuiLib::CControlUI* finishedLbl = nullptr;
  DuiLib::CControlUI* progressLb = nullptr;
  DuiLib::CProgressUI* installPrg = nullptr;
  DuiLib::CControlUI* openProduceBtn = nullptr;
  DuiLib::CControlUI* softNameLbl = nullptr;
  DuiLib::CControlUI* installLogo = nullptr;
  DuiLib::CComboUI* languageCombo = nullptr;
};

// Handles the window's queued messages for about `milliseconds` (a WM_QUIT
// is posted again and ends the wait).
void PumpMessagesFor(DWORD milliseconds);
