#include "ui/main_wnd.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>

#include "app/language.h"
#include "app/res/resource.h"
#include "app/settings.h"
#include "ui/message_box_wnd.h"
#include "ui/sequence_controls.h"
#include "utils/log.h"
#include "utils/unique_handle.h"

using namespace DuiLib;

namespace {

template <typename T>
T* FindAs(CPaintManagerUI& manager, const wchar_t* name, const wchar_t* interfaceName) {
  CControlUI* control = manager.FindControl(name);
  return control ? static_cast<T*>(control->GetInterface(interfaceName)) : nullptr;
}

bool IsSequenceLabel(CControlUI* control) {
  return control != nullptr && std::wstring(control->GetClass()) == L"SequenceLabel";
}

// Width of `text` in the control's font and text style.
int MeasureText(CPaintManagerUI& manager, CControlUI* control, const std::wstring& text) {
  auto* label = static_cast<CLabelUI*>(control->GetInterface(L"Label"));
  const Utils::unique_window_dc dc = Utils::GetWindowDc(manager.GetPaintWindow());
  HFONT font = manager.GetFont(label ? label->GetFont() : -1);
  const Utils::unique_selection selected = Utils::SelectInto(dc.get(), font);
  RECT rc = {0, 0, 9999, 100};
  const UINT style = label ? label->GetTextStyle() : DT_SINGLELINE;
  ::DrawTextW(dc.get(), text.c_str(), -1, &rc, (style & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  return rc.right - rc.left;
}

}  // namespace

// --- CMainWnd ----------------------------------------------------------------

static FrameConfig MainWndConfig() {
  FrameConfig config;
  config.resourceKind = UILIB_ZIPRESOURCE;
  config.resourceId = IDR_SKIN_ARCHIVE;
  config.skinFile = L"MainWnd.xml";
  config.windowClassName = L"MainWnd";
  return config;
}

CMainWnd::CMainWnd() : CDuiFrame(MainWndConfig()) {}

CMainWnd::~CMainWnd() {
  // A worker waiting for room in the queue must not hold up the teardown.
  if (relay) relay->Close();
  orchestrator.reset();
  networkCheck.Join();
}

DownloadCallback CMainWnd::WindowCallback() const {
  std::shared_ptr<CInstallEventRelay> target = relay;
  // Runs on whichever worker raised the event: posting is its only work.
  return [target](int code, double value, const wchar_t* text) {
    if (target) target->Post(code, value, text);
  };
}

int CMainWnd::CurrentPage() const { return mainTabLt ? mainTabLt->GetCurSel() : -1; }

CControlUI* CMainWnd::CreateControl(LPCTSTR className) {
  return CreateSequenceControl(className);
}

void CMainWnd::FindControls() {
  CPaintManagerUI& pm = m_PaintManager;
  winCtn = FindAs<CVerticalLayoutUI>(pm, L"winCtn", L"VerticalLayout");
  titleTabLt = FindAs<CTabLayoutUI>(pm, L"titleTabLt", L"TabLayout");
  mainTabLt = FindAs<CTabLayoutUI>(pm, L"mainTabLt", L"TabLayout");
  titleGrpCtn = pm.FindControl(L"titleGrpCtn");
  backBtn = pm.FindControl(L"backBtn");
  defaultInstallBtn = pm.FindControl(L"defaultInstallBtn");
  tipLbl = pm.FindControl(L"tipLbl");
  treatyCb = FindAs<CCheckBoxUI>(pm, L"treatyCb", L"CheckBox");
  treatyBtn = FindAs<CCheckBoxUI>(pm, L"treatyBtn", L"CheckBox");
  serviceCb = FindAs<CCheckBoxUI>(pm, L"serviceCb", L"CheckBox");
  customeBtn = pm.FindControl(L"customeBtn");
  installDirEdit = pm.FindControl(L"installDirEdit");
  chDirBtn = pm.FindControl(L"chDirBtn");
  createDSCb = FindAs<CCheckBoxUI>(pm, L"createDSCb", L"CheckBox");
  createQSCb = FindAs<CCheckBoxUI>(pm, L"createQSCb", L"CheckBox");
  customeInstallBtn = pm.FindControl(L"customeInstallBtn");
  progressAnLb = pm.FindControl(L"progressAnLb");
  finishedLbl = pm.FindControl(L"finishedLbl");
  progressLb = pm.FindControl(L"progressLb");
  installPrg = FindAs<CProgressUI>(pm, L"installPrg", L"Progress");
  openProduceBtn = pm.FindControl(L"openProduceBtn");
  softNameLbl = pm.FindControl(L"softNameLbl");
  installLogo = pm.FindControl(L"installLogo");
  languageCombo = FindAs<CComboUI>(pm, L"languageCombo", L"Combo");
}

void CMainWnd::InitWindow() {
  CDuiFrame::InitWindow();
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style &= ~(WS_CAPTION | WS_MAXIMIZEBOX);
  style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);

  FindControls();
  if (languageCombo != nullptr) InitLanguageSelection();

  for (const wchar_t* name : {L"softNameLbl", L"bTitleLbl1", L"bTitleLbl2", L"bTitleLbl3"}) {
    CControlUI* label = m_PaintManager.FindControl(name);
    if (label == nullptr) continue;
    label->SetFixedWidth(MeasureText(m_PaintManager, label, kProductDisplayName));
    label->SetText(kProductDisplayName);
  }

  relay = std::make_shared<CInstallEventRelay>(m_hWnd);
  const InstallerSettings& settings = Settings();
  OrchestratorOptions options;
  options.downloadType = settings.DownloadType;
  options.insNew = settings.InsNew;
  options.packageArguments = settings.InstCmd;
  orchestrator = std::make_unique<CDownloadInstaller>(WindowCallback(), L"", L"", L"", true, true,
                                                      true, options);

  records.ReadInstallRecord();
  existingInstallFound =
      !records.existingInstallDir.empty() && ::PathFileExistsW(records.existingInstallDir.c_str());
  CenterWindow();
  LOG_LINE(L"main window ready, earlier installation %d\r\n", existingInstallFound ? 1 : 0);
  if (existingInstallFound) {
    // The box asks before the window is ever painted.
    SetIcons();
    AskAboutExistingInstall();
  }
}

void CMainWnd::SetIcons() {
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  bigIcon.reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMADECK), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON),
                                                ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)));
  smallIcon.reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMADECK), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
  if (bigIcon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
  if (smallIcon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
}

void CMainWnd::AskAboutExistingInstall() {
  const int index = ReadInstalledLanguage(records.existingInstallDir);
  if (m_PaintManager.GetRoot() != nullptr) m_PaintManager.GetRoot()->NeedUpdate();
  if (languageCombo != nullptr) languageCombo->SelectItem(index, false);

  const bool productRunning = CDownloadInstaller::FindProcessId(kProductExeName) != 0;
  if (!Settings().InsNew) {
    if (productRunning) {
      ShowNotice(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
      Close(1);
      return;
    }
    const int answer = ShowMessageBox(m_hWnd, BoxConfig(L"InstalledPathTipWnd.xml"), nullptr, nullptr);
    if (answer == kBoxCancel) {
      productExePath = records.existingInstallDir + L"\\" + kProductExeName;
      OpenWithShell(productExePath.c_str(), records.existingInstallDir.c_str(), SW_SHOWNORMAL);
      Close(1);
      return;
    }
    if (answer == kBoxOther) {
      Close(1);
      return;
    }
  }
  StartInstall(records.existingInstallDir, true, true);
}

std::wstring CMainWnd::GetDefaultInstallDir() { return records.GetDefaultInstallDir(); }

std::wstring CMainWnd::GetCustomInstallDir() {
  return records.GetCustomInstallDir(installDirEdit ? installDirEdit->GetText() : std::wstring());
}

void CMainWnd::OpenWithShell(const wchar_t* target, const wchar_t* folder, int show) {
  // The shell may hand the work to extensions through COM. The window thread
  // joins an apartment only here, so the first paint loads none of COM.
  if (!shellApartment) shellApartment = Utils::InitializeComApartment();
  ::ShellExecuteW(m_hWnd, L"open", target, nullptr, folder, show);
}

void CMainWnd::ShowNotice(const wchar_t* layout, const wchar_t* text, const wchar_t* caption) {
  ShowMessageBox(m_hWnd, BoxConfig(layout), text, caption);
}

void CMainWnd::StartInstall(const std::wstring& path, bool createDesktopShortcut,
                            bool createQuickLaunch) {
  LOG_LINE(L"install into %s\r\n", path.c_str());
  const InstallerSettings& settings = Settings();
  const InstallBlock block = CheckInstallStart(path, settings.InsNew, SystemInstallProbes());
  if (block == InstallBlock::kUninstallerRunning || block == InstallBlock::kProductRunning) {
    ShowNotice(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
    if (block == InstallBlock::kProductRunning || existingInstallFound) Close(1);
    return;
  }
  if (customeInstallBtn != nullptr) customeInstallBtn->SetEnabled(false);
  CControlUI* root = m_PaintManager.GetRoot();
  if (block != InstallBlock::kNone) {
    ShowNotice(L"MessageBox2Wnd.xml",
               block == InstallBlock::kInvalidPath ? kInvalidPathText : kLowSpaceText,
               kTipCaption);
    m_PaintManager.SendNotify(root, L"install", 0, 0, false);
    return;
  }
  records.installDir = path;
  const std::wstring oldUninstaller =
      records.KeepsOldVersion(path) ? std::wstring() : records.existingUninstaller;
  if (orchestrator) {
    orchestrator->SetParams(settings.DownloadUrl, oldUninstaller, path, createDesktopShortcut,
                            createQuickLaunch, records.consoleUserIsAdmin, records.processIsAdmin,
                            GetSelectedLanguageCode());
  }
  if (settings.IsCheckNet) {
    // The result comes back the way the orchestrator's events do.
    std::shared_ptr<CInstallEventRelay> target = relay;
    const bool started = networkCheck.Start([target](uint32_t result) {
      if (target) target->Post(NET_CODE_CHECKED, result, L"");
    });
    // No worker: count it as a working network rather than never answer.
    if (!started) m_PaintManager.SendNotify(root, L"checknet", 0, 0, true);
  } else {
    m_PaintManager.SendNotify(root, L"install", 1, 0, true);
  }
}

void CMainWnd::OnNetworkChecked(WPARAM result) {
  const bool online = NetworkCheck::IsOnline(static_cast<uint32_t>(result));
  if (!online) ShowNotice(L"MessageBox2Wnd.xml", kPoorNetworkText, kTipCaption);
  m_PaintManager.SendNotify(m_PaintManager.GetRoot(), L"install", online ? 1 : 0, 0, false);
}

void CMainWnd::BeginInstall(bool networkOk) {
  if (networkOk && mainTabLt != nullptr) {
    installStartPage = mainTabLt->GetCurSel();
    mainTabLt->SelectItem(kProgressPage, true);
    if (orchestrator) orchestrator->Start();
  }
  if (customeInstallBtn != nullptr) customeInstallBtn->SetEnabled(true);
}

void CMainWnd::ShowPageVisuals() {
  const int page = CurrentPage();
  const wchar_t* background = L"res\\mainWnd\\bg1.png";
  int titlePage = 0;
  switch (page) {
    case kWelcomePage:
      titlePage = 1;
      break;
    case kCustomPage:
      background = L"res\\mainWnd\\bg2.png";
      titlePage = 1;
      break;
    case kProgressPage:
      background = L"res\\mainWnd\\bg3.png";
      titlePage = -1;
      if (IsSequenceLabel(progressAnLb)) static_cast<CSequenceLabelUI*>(progressAnLb)->StartSequence();
      break;
    case kFinishedPage:
      background = L"res\\mainWnd\\bg4.png";
      titlePage = 2;
      if (IsSequenceLabel(progressAnLb)) m_PaintManager.KillTimer(progressAnLb, SequenceTimerId);
      if (IsSequenceLabel(finishedLbl)) static_cast<CSequenceLabelUI*>(finishedLbl)->StartSequence();
      break;
    default:
      break;
  }
  if (winCtn != nullptr) {
    winCtn->SetBkImage(background);
    winCtn->Invalidate();
  }
  if (titleTabLt != nullptr && titlePage >= 0) titleTabLt->SelectItem(titlePage, false);
  if (titleGrpCtn != nullptr) titleGrpCtn->SetVisible(page != kProgressPage);
  if (installLogo != nullptr) installLogo->SetVisible(page == kProgressPage);
  if (backBtn != nullptr) backBtn->SetVisible(page == kCustomPage);
}

void CMainWnd::OnSelectChanged(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  if (treatyCb != nullptr && msg.pSender == treatyCb) {
    if (treatyBtn != nullptr) treatyBtn->SetCheck(treatyCb->GetCheck(), true);
    if (treatyCb->GetCheck() && (serviceCb == nullptr || serviceCb->GetCheck())) {
      if (customeBtn != nullptr) customeBtn->SetEnabled(true);
      if (tipLbl != nullptr) tipLbl->SetVisible(false);
    } else if (customeBtn != nullptr) {
      customeBtn->SetEnabled(false);
    }
  } else if (serviceCb != nullptr && msg.pSender == serviceCb) {
    const bool both = serviceCb->GetCheck() && treatyCb != nullptr && treatyCb->GetCheck();
    if (customeBtn != nullptr) customeBtn->SetEnabled(both);
    if (defaultInstallBtn != nullptr) defaultInstallBtn->SetEnabled(both);
  } else if (treatyBtn != nullptr && msg.pSender == treatyBtn && treatyCb != nullptr) {
    if (treatyBtn->GetCheck() != treatyCb->GetCheck()) treatyBtn->SetCheck(treatyCb->GetCheck(), true);
  }
}

void CMainWnd::Notify(TNotifyUI& msg) {
  CControlUI* root = m_PaintManager.GetRoot();
  if (msg.sType == L"selectchanged") {
    OnSelectChanged(msg);
  } else if (msg.sType == L"tabselect") {
    if (msg.pSender != nullptr && (msg.pSender == mainTabLt || msg.pSender == titleTabLt)) {
      ShowPageVisuals();
    }
  } else if (msg.sType == L"install" && msg.pSender == root) {
    BeginInstall(msg.wParam != 0);
  } else if (msg.sType == L"checknet" && msg.pSender == root) {
    OnNetworkChecked(msg.wParam);
  } else if (msg.sType == L"timer" && msg.pSender == root) {
    if (msg.wParam == TopShowTimerId) {
      // A box of ours may be open, the window disabled under it: that box
      // comes to the front, or the window would cover it.
      const HWND front = ::GetLastActivePopup(m_hWnd);
      LOG_LINE(L"to the front%s\r\n", front != m_hWnd ? L": the open box" : L"");
      ::SetForegroundWindow(front != nullptr ? front : m_hWnd);
      m_PaintManager.KillTimer(root, TopShowTimerId);
    } else if (msg.wParam == FinishCloseTimerId) {
      Close(1);
      m_PaintManager.KillTimer(root, FinishCloseTimerId);
    } else if (msg.wParam == AfterFirstPaintTimerId) {
      m_PaintManager.KillTimer(root, AfterFirstPaintTimerId);
      // The skin's files for the other pages and boxes.
      CPaintManagerUI::CompleteCachedArchive();
      // The window has no caption: its icons show only in the task bar.
      if (!bigIcon && !smallIcon) SetIcons();
      // The default folder asks the system probes (user accounts, sessions).
      if (installDirEdit != nullptr) installDirEdit->SetText(GetDefaultInstallDir().c_str());
    }
  } else if (msg.sType == L"itemselect" && languageCombo != nullptr && msg.pSender == languageCombo) {
    ApplyLanguage(languageCombo->GetCurSel());
  }
  CDuiFrame::Notify(msg);
}

void CMainWnd::ChooseFolder() {
  const Utils::unique_ole_apartment ole = Utils::InitializeOleApartment();
  BROWSEINFOW info = {};
  info.hwndOwner = m_hWnd;
  info.lpszTitle = L"选择一个文件夹";
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  const Utils::unique_cotaskmem<ITEMIDLIST> item(::SHBrowseForFolderW(&info));
  if (!item) return;
  wchar_t folder[MAX_PATH] = {};
  if (::SHGetPathFromIDListW(item.get(), folder) && installDirEdit != nullptr) {
    const std::wstring chosen = CombinePath(folder, L"Lumadeck");
    if (!chosen.empty()) installDirEdit->SetText(chosen.c_str());
  }
}

void CMainWnd::OnClick(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (sender == nullptr) return;
  if (sender == defaultInstallBtn) {
    if (treatyCb == nullptr || treatyCb->GetCheck()) {
      StartInstall(GetDefaultInstallDir(), true, true);
    } else if (tipLbl != nullptr) {
      tipLbl->SetVisible(true);
    }
  } else if (sender == customeBtn) {
    if (mainTabLt != nullptr) mainTabLt->SelectItem(kCustomPage, true);
    if (customeInstallBtn != nullptr) customeInstallBtn->SetFocus();
  } else if (sender == treatyBtn) {
    OpenWithShell(kTermsUrl, nullptr, SW_SHOWMAXIMIZED);
  } else if (sender == backBtn) {
    if (mainTabLt != nullptr) mainTabLt->SelectItem(kWelcomePage, true);
  } else if (sender == chDirBtn) {
    ChooseFolder();
  } else if (sender == customeInstallBtn) {
    StartInstall(GetCustomInstallDir(), createDSCb ? createDSCb->GetCheck() : true,
                 createQSCb ? createQSCb->GetCheck() : true);
  } else if (sender == openProduceBtn) {
    if (startupStyle == 2) LaunchProduct();
    Close(1);
  } else if (sender->GetName() == L"closebtn") {
    if (CurrentPage() == kFinishedPage) {
      Close(1);
    } else if (ShowMessageBox(m_hWnd, BoxConfig(L"ExitTipWnd.xml"), nullptr, nullptr) == kBoxOk) {
      Close(1);
    }
  } else {
    CDuiFrame::OnClick(msg);
  }
}

LRESULT CMainWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE && CurrentPage() == kProgressPage) {
    LOG_LINE(L"close refused while installing\r\n");
    return 0;
  }
  if (uMsg == WM_CLOSE) LOG_LINE(L"window closing\r\n");
  if (uMsg == WM_NCDESTROY) LOG_LINE(L"window destroyed\r\n");
  if (uMsg == WM_PAINT && !firstPaintDone) {
    const LRESULT result = CDuiFrame::HandleMessage(uMsg, wParam, lParam);
    firstPaintDone = true;
    LOG_LINE(L"first paint, peak working set %u KiB\r\n", Utils::PeakWorkingSetKiB());
    // A timer message comes only once the queue is empty, so the painted
    // window reaches the screen first.
    if (CControlUI* root = m_PaintManager.GetRoot()) {
      m_PaintManager.SetTimer(root, AfterFirstPaintTimerId, 1);
    }
    return result;
  }
  return CDuiFrame::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMainWnd::OnTimerHook(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (uMsg == WM_INSTALL_EVENT) {
    std::unique_ptr<InstallEventRecord> record(reinterpret_cast<InstallEventRecord*>(lParam));
    if (record && relay) record->value = relay->TakeProgress(record->code, record->value);
    if (record && record->code == NET_CODE_CHECKED) {
      OnNetworkChecked(static_cast<WPARAM>(record->value));
    } else if (record) {
      OnInstallEvent(*record);
    }
    bHandled = true;
    return 0;
  }
  if (uMsg == WM_TIMER) OnTimerHook(uMsg, wParam, lParam);
  return CDuiFrame::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// --- language ----------------------------------------------------------------

void CMainWnd::InitLanguageSelection() {
  int index = Settings().LanguageIndex;
  if (index == -1) index = IndexFromUiLanguage();
  if (languageCombo != nullptr) languageCombo->SelectItem(index, false);
  ApplyLanguage(index);
}

void CMainWnd::ApplyLanguage(int index) {
  const int result = LoadLanguageTexts(index, L"");
  if (m_PaintManager.GetRoot() != nullptr) m_PaintManager.GetRoot()->NeedUpdate();
  FitControlWidth(L"lbLanguage");
  FitControlWidth(L"lbInstallPath");
  FitControlWidth(L"backBtn");
  Settings().LanguageIndex = result;
}

void CMainWnd::FitControlWidth(const wchar_t* name) {
  CControlUI* control = m_PaintManager.FindControl(name);
  if (control == nullptr) return;
  auto* label = static_cast<CLabelUI*>(control->GetInterface(L"Label"));
  const int padding = label ? label->GetTextPadding().left : 0;
  control->SetFixedWidth(MeasureText(m_PaintManager, control, control->GetText()) + padding);
}

std::wstring CMainWnd::GetSelectedLanguageCode() const {
  if (languageCombo == nullptr) return std::wstring();
  return LanguageCodeFor(languageCombo->GetCurSel());
}

void PumpMessagesFor(DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  MSG msg;
  for (;;) {
    const DWORD elapsed = ::GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}
