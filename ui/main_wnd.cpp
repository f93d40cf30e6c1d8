#include "ui/main_wnd.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>

#include "app/language.h"
#include "app/res/resource.h"
#include "download/downloader.h"
#include "install/installer.h"
#include "install/own_files.h"
#include "install/uninstaller.h"
#include "ui/message_box_wnd.h"
#include "ui/sequence_controls.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/unique_handle.h"

using namespace DuiLib;

namespace {

// Guards the casts to CSequenceLabelUI in ShowPageVisuals: a layout may give the same name to a
// plain label, or lack the control, and both give false here.
bool IsSequenceLabel(CControlUI* control) {
  return control != nullptr && std::wstring(control->GetClass()) == L"SequenceLabel";
}

// Width of `text` in the control's font and text style, as a layout length
// (96 DPI) that the window's scale takes to at least the measured width.
int MeasureText(CPaintManagerUI& manager, CControlUI* control, const std::wstring& text) {
  // Null for a control that is not a label; the font index then falls to -1, the toolkit's default
  // font, and the style to a single line.
  auto* label = static_cast<CLabelUI*>(control->GetInterface(L"Label"));
  // The order of the declarations matters: locals are destroyed in reverse, so the font selection
  // ends while the device context still exists.
  const Utils::unique_window_dc dc = Utils::GetWindowDc(manager.GetPaintWindow());
  HFONT font = manager.GetFont(label ? label->GetFont() : -1);
  const Utils::unique_selection selected = Utils::SelectInto(dc.get(), font);
  RECT rc = {0, 0, 9999, 100};
  // The alignment bits are taken out for the measurement, as only the extent of the text counts.
  // DT_CALCRECT draws nothing and shrinks or widens rc to the text.
  const UINT style = label ? label->GetTextStyle() : DT_SINGLELINE;
  ::DrawTextW(dc.get(), text.c_str(), -1, &rc, (style & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  // Rounded up so that the text is not cut: at 144 DPI, 101 measured pixels are 67.3 layout units;
  // 68 scale back to 102 pixels, while 67 would give only 100.
  return UnscaleForDpiCeil(rc.right - rc.left, manager.GetDpi());
}

// The folder the folder dialog opens at: the deepest folder of `path` (the
// field's text) that exists, empty when none does.
std::wstring ExistingFolderOf(std::wstring path) {
  while (!path.empty()) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return path;
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    path.resize(slash);
  }
  return path;
}

// A box's kind: its layout and caption.
std::wstring BoxKind(const wchar_t* layout, const wchar_t* caption) {
  return std::wstring(layout) + L"|" + (caption ? caption : L"");
}

bool QuitPending() {
  MSG msg;
  return ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// The dialog's callback: once it is up, it shows the folder `data` names.
int CALLBACK SelectStartFolder(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  }
  return 0;
}

}  // namespace

// --- CMainWnd ----------------------------------------------------------------

static FrameConfig MainWndConfig() {
  // The skin comes from an archive in the executable's resources, and skinFile is a name inside
  // that archive.
  FrameConfig config;
  config.resourceKind = UILIB_ZIPRESOURCE;
  config.resourceId = IDR_SKIN_ARCHIVE;
  config.skinFile = L"MainWnd.xml";
  config.windowClassName = L"MainWnd";
  return config;
}

CMainWnd::CMainWnd(const InstallerSettings& settings)
    : CDuiFrame(MainWndConfig()), settings_(settings), progress_(settings.DownloadScale) {}

CMainWnd::~CMainWnd() = default;

// Without the tab control the result is -1, which equals no MainPage value, so tests for a
// particular page fail.
int CMainWnd::CurrentPage() const { return ui_.mainTabLt ? ui_.mainTabLt->GetCurSel() : -1; }

CControlUI* CMainWnd::CreateControl(LPCTSTR className) {
  return CreateSequenceControl(className);
}

void CMainWnd::InitWindow() {
  CDuiFrame::InitWindow();
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style &= ~(WS_CAPTION | WS_MAXIMIZEBOX);
  style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);

  const std::vector<std::wstring> missing = FindMainWndControls(m_PaintManager, ui_);
  for (const std::wstring& name : missing) LOG_LINE(L"layout lacks %s\r\n", name.c_str());
  progress_.Bind(ui_.progressLb, ui_.installPrg);
  if (ui_.languageCombo != nullptr) InitLanguageSelection();

  for (const wchar_t* name : {L"softNameLbl", L"bTitleLbl1", L"bTitleLbl2", L"bTitleLbl3"}) {
    CControlUI* label = m_PaintManager.FindControl(name);
    if (label == nullptr) continue;
    label->SetFixedWidth(MeasureText(m_PaintManager, label, kProductDisplayName));
    label->SetText(kProductDisplayName);
  }

  host_ = std::make_unique<CInstallChainHost>(m_hWnd, InstallChainSettingsFor(settings_));
  const bool earlier = host_->Chain().FindEarlierInstall();
  CenterWindow();
  LOG_LINE(L"main window ready, earlier installation %d\r\n", earlier ? 1 : 0);
  if (earlier) {
    // The box asks before the window is ever painted.
    SetIcons();
    AskAboutExistingInstall();
  }
}

void CMainWnd::SetIcons() {
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  // Loaded without LR_SHARED, so the icons belong to this window and are kept in members: the
  // window goes on using the handles after WM_SETICON. An icon that fails to load stays null and
  // is not sent.
  bigIcon_.reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMADECK), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON),
                                                ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR)));
  smallIcon_.reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMADECK), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
  if (bigIcon_) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  if (smallIcon_) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
}

void CMainWnd::AskAboutExistingInstall() {
  CInstallChain& chain = host_->Chain();
  const CInstallRecords& records = chain.Records();
  const int index = ReadInstalledLanguage(records.existingInstallDir);
  if (m_PaintManager.GetRoot() != nullptr) m_PaintManager.GetRoot()->NeedUpdate();
  if (ui_.languageCombo != nullptr) ui_.languageCombo->SelectItem(index, false);

  const bool productRunning = CDownloadInstaller::FindProcessId(OwnFiles::kProductExe) != 0;
  if (!settings_.InsNew) {
    if (productRunning) {
      ShowNotice(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
      Close(1);
      return;
    }
    const int answer = AskBox(L"InstalledPathTipWnd.xml", nullptr, nullptr);
    if (answer == kBoxCancel) {
      progress_.SetProductExePath(records.existingInstallDir + L"\\" + OwnFiles::kProductExe);
      OpenWithShell(progress_.Facts().productExePath.c_str(), records.existingInstallDir.c_str(), SW_SHOWNORMAL);
      Close(1);
      return;
    }
    if (answer == kBoxOther) {
      Close(1);
      return;
    }
  }
  // "安装最新版本": over the earlier installation, or into the -dir folder.
  // The package is told who is the administrator.
  chain.LearnAdministratorFacts();
  StartInstall(chain.EarlierInstallTarget(), true, true);
}

std::wstring CMainWnd::GetDefaultInstallDir() const { return host_->Chain().DefaultInstallDir(); }

std::wstring CMainWnd::GetCustomInstallDir() {
  return host_->Chain().CustomInstallDir(ui_.installDirEdit ? ui_.installDirEdit->GetText() : std::wstring());
}

void CMainWnd::OpenWithShell(const wchar_t* target, const wchar_t* folder, int show) {
  // The shell may hand the work to extensions through COM. The window thread
  // joins an apartment only here, so the first paint loads none of COM.
  if (!shellApartment_) shellApartment_ = Utils::InitializeComApartment();
  ::ShellExecuteW(m_hWnd, L"open", target, nullptr, folder, show);
}

int CMainWnd::AskBox(const wchar_t* layout, const wchar_t* text, const wchar_t* caption) {
  const std::wstring kind = BoxKind(layout, caption);
  if (!boxes_.Open(kind, text ? text : L"")) {
    LOG_LINE(L"box %s already open, not shown: %s\r\n", layout, text ? text : L"");
    return kBoxNotShown;
  }
  const int answer = ShowMessageBox(m_hWnd, BoxConfig(layout), text, caption);
  boxes_.Close(kind);
  return answer;
}

void CMainWnd::ShowNotice(const wchar_t* layout, const wchar_t* text, const wchar_t* caption) {
  const std::wstring kind = BoxKind(layout, caption);
  std::wstring shown = text ? text : L"";
  if (!boxes_.Open(kind, shown)) {
    LOG_LINE(L"box %s open, shown after it: %s\r\n", layout, shown.c_str());
    boxes_.Defer(kind, shown);
    return;
  }
  do {
    ShowMessageBox(m_hWnd, BoxConfig(layout), shown.c_str(), caption);
    // A window that is going shows no more of them.
  } while (::IsWindow(m_hWnd) && !QuitPending() && boxes_.Next(kind, shown));
  boxes_.Close(kind);
}

void CMainWnd::StartInstall(const std::wstring& path, bool createDesktopShortcut,
                            bool createQuickLaunch) {
  LOG_LINE(L"install into %s\r\n", path.c_str());
  InstallChoices choices;
  choices.installDir = path;
  choices.desktopShortcut = createDesktopShortcut;
  choices.quickLaunch = createQuickLaunch;
  choices.language = GetSelectedLanguageCode();
  // Makes the orchestrator's request when nothing stops the installation.
  const InstallBlock block = host_->Chain().Prepare(choices);
  if (block == InstallBlock::kUninstallerRunning || block == InstallBlock::kProductRunning) {
    ShowNotice(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
    if (block == InstallBlock::kProductRunning || host_->Chain().EarlierInstallFound()) Close(1);
    return;
  }
  if (ui_.customeInstallBtn != nullptr) ui_.customeInstallBtn->SetEnabled(false);
  CControlUI* root = m_PaintManager.GetRoot();
  if (block != InstallBlock::kNone) {
    ShowNotice(L"MessageBox2Wnd.xml",
               block == InstallBlock::kInvalidPath ? kInvalidPathText : kLowSpaceText,
               kTipCaption);
    m_PaintManager.SendNotify(root, L"install", 0, 0, false);
    return;
  }
  if (settings_.IsCheckNet) {
    // The result comes back the way the orchestrator's events do. No
    // worker: count it as a working network rather than never answer.
    if (!host_->StartNetworkCheck()) m_PaintManager.SendNotify(root, L"checknet", 0, 0, true);
  } else {
    m_PaintManager.SendNotify(root, L"install", 1, 0, true);
  }
}

void CMainWnd::OnNetworkChecked(WPARAM result) {
  const bool online = NetworkCheck::IsOnline(static_cast<uint32_t>(result));
  if (!online) ShowNotice(L"MessageBox2Wnd.xml", kPoorNetworkText, kTipCaption);
  // A poor network still raises "install", with 0: nothing starts, but the button is enabled
  // again.
  m_PaintManager.SendNotify(m_PaintManager.GetRoot(), L"install", online ? 1 : 0, 0, false);
}

void CMainWnd::BeginInstall(bool networkOk) {
  if (networkOk && ui_.mainTabLt != nullptr) {
    installStartPage_ = ui_.mainTabLt->GetCurSel();
    ui_.mainTabLt->SelectItem(kProgressPage, true);
    host_->Chain().Start();
    if (WaitingForProduct()) {
      // The running product may never be closed: the user can leave.
      ShowTitleButtons();
      m_PaintManager.SetTimer(m_PaintManager.GetRoot(), ProductWaitTimerId, 250);
    }
  }
  if (ui_.customeInstallBtn != nullptr) ui_.customeInstallBtn->SetEnabled(true);
}

bool CMainWnd::WaitingForProduct() const {
  CDownloadInstaller* orchestrator = host_ ? host_->Chain().Orchestrator() : nullptr;
  return orchestrator != nullptr && orchestrator->IsWaitingForProduct();
}

void CMainWnd::ShowTitleButtons() {
  if (ui_.titleGrpCtn == nullptr) return;
  ui_.titleGrpCtn->SetVisible(CurrentPage() != kProgressPage || WaitingForProduct());
}

// Derives everything that depends on the page from CurrentPage. For example, kCustomPage gives
// bg2.png, title page 1, a visible back button and no logo. A title page of -1 leaves the title
// tab as it is.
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
      if (IsSequenceLabel(ui_.progressAnLb)) static_cast<CSequenceLabelUI*>(ui_.progressAnLb)->StartSequence();
      break;
    case kFinishedPage:
      background = L"res\\mainWnd\\bg4.png";
      titlePage = 2;
      // The progress animation runs on a timer of its own control, which would go on behind the
      // finished page if it were not killed here.
      if (IsSequenceLabel(ui_.progressAnLb)) m_PaintManager.KillTimer(ui_.progressAnLb, SequenceTimerId);
      if (IsSequenceLabel(ui_.finishedLbl)) static_cast<CSequenceLabelUI*>(ui_.finishedLbl)->StartSequence();
      break;
    default:
      break;
  }
  if (ui_.winCtn != nullptr) {
    ui_.winCtn->SetBkImage(background);
    ui_.winCtn->Invalidate();
  }
  // This raises "tabselect" from titleTabLt, which Notify also answers with this method. The
  // nested call selects the page already shown, for which the tab control raises nothing, so the
  // recursion stops there.
  if (ui_.titleTabLt != nullptr && titlePage >= 0) ui_.titleTabLt->SelectItem(titlePage, false);
  ShowTitleButtons();
  if (ui_.installLogo != nullptr) ui_.installLogo->SetVisible(page == kProgressPage);
  if (ui_.backBtn != nullptr) ui_.backBtn->SetVisible(page == kCustomPage);
}

void CMainWnd::OnSelectChanged(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  if (ui_.treatyCb != nullptr && msg.pSender == ui_.treatyCb) {
    if (ui_.treatyBtn != nullptr) ui_.treatyBtn->SetCheck(ui_.treatyCb->GetCheck(), true);
    // A layout without serviceCb needs only this box. Unticking it leaves defaultInstallBtn alone,
    // and OnClick answers a click there by showing tipLbl.
    if (ui_.treatyCb->GetCheck() && (ui_.serviceCb == nullptr || ui_.serviceCb->GetCheck())) {
      if (ui_.customeBtn != nullptr) ui_.customeBtn->SetEnabled(true);
      if (ui_.tipLbl != nullptr) ui_.tipLbl->SetVisible(false);
    } else if (ui_.customeBtn != nullptr) {
      ui_.customeBtn->SetEnabled(false);
    }
  } else if (ui_.serviceCb != nullptr && msg.pSender == ui_.serviceCb) {
    const bool both = ui_.serviceCb->GetCheck() && ui_.treatyCb != nullptr && ui_.treatyCb->GetCheck();
    if (ui_.customeBtn != nullptr) ui_.customeBtn->SetEnabled(both);
    if (ui_.defaultInstallBtn != nullptr) ui_.defaultInstallBtn->SetEnabled(both);
  } else if (ui_.treatyBtn != nullptr && msg.pSender == ui_.treatyBtn && ui_.treatyCb != nullptr) {
    // A click on the terms button toggles its own check, and this puts it back to what treatyCb
    // says. The comparison also ends the exchange: a notification caused by SetCheck finds both
    // equal.
    if (ui_.treatyBtn->GetCheck() != ui_.treatyCb->GetCheck()) ui_.treatyBtn->SetCheck(ui_.treatyCb->GetCheck(), true);
  }
}

void CMainWnd::Notify(TNotifyUI& msg) {
  CControlUI* root = m_PaintManager.GetRoot();
  if (msg.sType == L"selectchanged") {
    OnSelectChanged(msg);
  } else if (msg.sType == L"tabselect") {
    if (msg.pSender != nullptr && (msg.pSender == ui_.mainTabLt || msg.pSender == ui_.titleTabLt)) {
      ShowPageVisuals();
    }
  } else if (msg.sType == L"install" && msg.pSender == root) {
    BeginInstall(msg.wParam != 0);
  } else if (msg.sType == L"checknet" && msg.pSender == root) {
    OnNetworkChecked(msg.wParam);
  } else if (msg.sType == L"timer" && msg.pSender == root) {
    OnTimer(static_cast<UINT>(msg.wParam));
  } else if (msg.sType == L"itemselect" && ui_.languageCombo != nullptr && msg.pSender == ui_.languageCombo) {
    ApplyLanguage(ui_.languageCombo->GetCurSel());
  }
  CDuiFrame::Notify(msg);
}

void CMainWnd::OnTimer(UINT id) {
  CControlUI* root = m_PaintManager.GetRoot();
  if (id == TopShowTimerId) {
    // A box of ours may be open, the window disabled under it: that box
    // comes to the front, or the window would cover it.
    const HWND front = ::GetLastActivePopup(m_hWnd);
    LOG_LINE(L"to the front%s\r\n", front != m_hWnd ? L": the open box" : L"");
    ::SetForegroundWindow(front != nullptr ? front : m_hWnd);
    m_PaintManager.KillTimer(root, TopShowTimerId);
  } else if (id == FinishCloseTimerId) {
    Close(1);
    m_PaintManager.KillTimer(root, FinishCloseTimerId);
  } else if (id == ProductWaitTimerId) {
    ShowTitleButtons();
    if (!WaitingForProduct()) m_PaintManager.KillTimer(root, ProductWaitTimerId);
  } else if (id == AfterFirstPaintTimerId) {
    m_PaintManager.KillTimer(root, AfterFirstPaintTimerId);
    // The skin's files for the other pages and boxes.
    CPaintManagerUI::CompleteCachedArchive();
    // The window has no caption: its icons show only in the task bar.
    if (!bigIcon_ && !smallIcon_) SetIcons();
    // The default folder depends on who is the administrator, which the
    // system probes tell (user accounts, sessions): slow for a first paint.
    host_->Chain().LearnAdministratorFacts();
    if (ui_.installDirEdit != nullptr) ui_.installDirEdit->SetText(GetDefaultInstallDir().c_str());
  }
}

void CMainWnd::ChooseFolder() {
  // Joined once and kept: leaving the apartment after each dialog would tear
  // down what the shell made in it while the shell may still hold it.
  if (!oleApartment_) oleApartment_ = Utils::InitializeOleApartment();
  BROWSEINFOW info = {};
  info.hwndOwner = m_hWnd;
  info.lpszTitle = L"选择一个文件夹";
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  // Where the field points, not the Desktop.
  const std::wstring start =
      ExistingFolderOf(ui_.installDirEdit != nullptr ? ui_.installDirEdit->GetText() : L"");
  info.lpfn = &SelectStartFolder;
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  const Utils::unique_cotaskmem<ITEMIDLIST> item(::SHBrowseForFolderW(&info));
  ComeBackAfterDialog();
  if (!item) return;
  wchar_t folder[MAX_PATH] = {};
  if (::SHGetPathFromIDListW(item.get(), folder) && ui_.installDirEdit != nullptr) {
    const std::wstring chosen = CombinePath(folder, OwnFiles::kProductFolder);
    if (!chosen.empty()) ui_.installDirEdit->SetText(chosen.c_str());
  }
}

void CMainWnd::ComeBackAfterDialog() {
  // The system's dialog ran its own loop over this window; whatever happened
  // to the window meanwhile, the user gets it back.
  const bool visible = ::IsWindowVisible(m_hWnd) != FALSE;
  const bool iconic = ::IsIconic(m_hWnd) != FALSE;
  const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
  if (visible && !iconic && enabled) return;
  LOG_LINE(L"after the folder dialog the window was%s%s%s: shown again\r\n",
           visible ? L"" : L" hidden", iconic ? L" minimised" : L"", enabled ? L"" : L" disabled");
  // Enabled before it is shown and brought forward, since a disabled window takes no input. A
  // minimised window needs SW_RESTORE, as SW_SHOW would leave it minimised.
  if (!enabled) ::EnableWindow(m_hWnd, TRUE);
  ::ShowWindow(m_hWnd, iconic ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(m_hWnd);
}

void CMainWnd::OnClick(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  // With null ruled out here, a control missing from the layout, whose pointer is null, cannot
  // match the sender in the comparisons below.
  if (sender == nullptr) return;
  if (sender == ui_.defaultInstallBtn) {
    // A layout without the consent box counts as agreed.
    if (ui_.treatyCb == nullptr || ui_.treatyCb->GetCheck()) {
      StartInstall(GetDefaultInstallDir(), true, true);
    } else if (ui_.tipLbl != nullptr) {
      ui_.tipLbl->SetVisible(true);
    }
  } else if (sender == ui_.customeBtn) {
    if (ui_.mainTabLt != nullptr) ui_.mainTabLt->SelectItem(kCustomPage, true);
    if (ui_.customeInstallBtn != nullptr) ui_.customeInstallBtn->SetFocus();
  } else if (sender == ui_.treatyBtn) {
    OpenWithShell(kTermsUrl, nullptr, SW_SHOWMAXIMIZED);
  } else if (sender == ui_.backBtn) {
    if (ui_.mainTabLt != nullptr) ui_.mainTabLt->SelectItem(kWelcomePage, true);
  } else if (sender == ui_.chDirBtn) {
    ChooseFolder();
  } else if (sender == ui_.customeInstallBtn) {
    StartInstall(GetCustomInstallDir(), ui_.createDSCb ? ui_.createDSCb->GetCheck() : true,
                 ui_.createQSCb ? ui_.createQSCb->GetCheck() : true);
  } else if (sender == ui_.openProduceBtn) {
    // Style 2 starts the product when this button is clicked, while style 1 has already started it
    // in FinishInstall, so it is not opened twice.
    if (progress_.Facts().startupStyle == 2) LaunchProduct();
    Close(1);
  } else if (sender->GetName() == L"closebtn") {
    // On the progress page the close request itself asks (it is shown only
    // while the product is waited for).
    if (CurrentPage() == kFinishedPage || CurrentPage() == kProgressPage) {
      Close(1);
    } else if (AskBox(L"ExitTipWnd.xml", nullptr, nullptr) == kBoxOk) {
      Close(1);
    }
  } else {
    CDuiFrame::OnClick(msg);
  }
}

LRESULT CMainWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE && CurrentPage() == kProgressPage) {
    // Nothing has been removed or downloaded while the product is waited
    // for: leaving then ends the chain cleanly (the orchestrator's teardown
    // stops the wait).
    if (!WaitingForProduct() || AskBox(L"ExitTipWnd.xml", nullptr, nullptr) != kBoxOk ||
        !WaitingForProduct()) {
      LOG_LINE(L"close refused while installing\r\n");
      return 0;
    }
    LOG_LINE(L"left while waiting for the running product\r\n");
  }
  if (uMsg == WM_QUERYENDSESSION && host_ && !host_->MaySessionEnd()) return FALSE;
  if (uMsg == WM_CLOSE) LOG_LINE(L"window closing\r\n");
  if (uMsg == WM_DESTROY && host_) {
    // Events still queued would go down with the window, their records
    // with them.
    const size_t dropped = host_->DropQueuedEvents();
    if (dropped != 0) LOG_LINE(L"%u events dropped with the window\r\n", static_cast<unsigned>(dropped));
  }
  if (uMsg == WM_NCDESTROY) LOG_LINE(L"window destroyed\r\n");
  if (uMsg == WM_PAINT && !firstPaintDone_) {
    const LRESULT result = CDuiFrame::HandleMessage(uMsg, wParam, lParam);
    firstPaintDone_ = true;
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

// A derived class can watch WM_TIMER here but not stop it: HandleCustomMessage ignores the result
// and passes the message on to the base class.
LRESULT CMainWnd::OnTimerHook(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (uMsg == WM_INSTALL_EVENT && host_) {
    const std::unique_ptr<InstallEventRecord> record = host_->TakeEvent(lParam);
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
  // An index of -1 means that the settings name no language; the one of the system's user
  // interface is taken then.
  int index = settings_.LanguageIndex;
  if (index == -1) index = IndexFromUiLanguage();
  if (ui_.languageCombo != nullptr) ui_.languageCombo->SelectItem(index, false);
  ApplyLanguage(index);
}

void CMainWnd::ApplyLanguage(int index) {
  const int result = LoadLanguageTexts(index, L"");
  if (m_PaintManager.GetRoot() != nullptr) m_PaintManager.GetRoot()->NeedUpdate();
  // Text lengths differ between languages, so the widths are measured again once the new texts are
  // loaded.
  FitControlWidth(L"lbLanguage");
  FitControlWidth(L"lbInstallPath");
  FitControlWidth(L"backBtn");
  // Keeps the index that LoadLanguageTexts returned, not the one asked for.
  settings_.LanguageIndex = result;
}

void CMainWnd::FitControlWidth(const wchar_t* name) {
  CControlUI* control = m_PaintManager.FindControl(name);
  if (control == nullptr) return;
  auto* label = static_cast<CLabelUI*>(control->GetInterface(L"Label"));
  // The left text padding lies inside the control and is added to the measured width: 80 for the
  // text and 6 of padding give 86.
  const int padding = label ? label->GetTextPadding().left : 0;
  control->SetFixedWidth(MeasureText(m_PaintManager, control, control->GetText()) + padding);
}

std::wstring CMainWnd::GetSelectedLanguageCode() const {
  if (ui_.languageCombo == nullptr) return std::wstring();
  return LanguageCodeFor(ui_.languageCombo->GetCurSel());
}

void PumpMessagesFor(DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  MSG msg;
  for (;;) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010 is
    // 32 ms. Testing the time before each message keeps a busy queue from prolonging the wait,
    // though one slow handler can still overrun it.
    const DWORD elapsed = ::GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
      continue;
    }
    // PM_REMOVE has taken the quit message off the queue; unless it is posted again, the outer
    // message loop would never see it and would not end.
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// --- the running installation ------------------------------------------------

void CMainWnd::OnInstallEvent(const InstallEventRecord& record) {
  if (progress_.Take(record)) return;
  switch (record.code) {
    case DL_CODE_FAIL:
      OnDownloadFailed();
      break;
    case IST_CODE_SUCCESS:
      OnInstallSucceeded();
      break;
    case IST_CODE_FAIL:
      OnInstallFailed(record.text);
      break;
    case IST_INFO_MESSAGE:
      ShowNotice(L"MessageBox1Wnd.xml", record.text.c_str(), kMessageCaption);
      break;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      ShowNotice(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
      if (ui_.mainTabLt != nullptr) ui_.mainTabLt->SelectItem(installStartPage_, true);
      if (host_->Chain().EarlierInstallFound()) Close(1);
      break;
    default:
      break;
  }
}

void CMainWnd::OnDownloadFailed() {
  const int answer = AskBox(L"NetworkTipWnd.xml", nullptr, nullptr);
  LOG_LINE(L"download failed, answer %d\r\n", answer);
  if (answer == kBoxOk) {
    if (installStartPage_ == kWelcomePage) {
      StartInstall(GetDefaultInstallDir(), true, true);
    } else if (installStartPage_ == kCustomPage) {
      StartInstall(GetCustomInstallDir(), ui_.createDSCb ? ui_.createDSCb->GetCheck() : true,
                   ui_.createQSCb ? ui_.createQSCb->GetCheck() : true);
    }
  } else if (answer == kBoxCancel) {
    if (host_->Chain().EarlierInstallFound()) Close(1);
  }
  if (ui_.mainTabLt != nullptr) ui_.mainTabLt->SelectItem(installStartPage_, true);
}

void CMainWnd::OnInstallFailed(const std::wstring& text) {
  // An event without text gets the general failure message.
  const std::wstring message = text.empty() ? std::wstring(kInstallFailedText) : text;
  ShowNotice(L"MessageBox2Wnd.xml", message.c_str(), kTipCaption);
  progress_.ResetAfterFailure();
  if (ui_.mainTabLt != nullptr) ui_.mainTabLt->SelectItem(kWelcomePage, true);
}

void CMainWnd::OnInstallSucceeded() {
  progress_.ShowSucceeded();
  if (ui_.softNameLbl != nullptr) {
    ui_.softNameLbl->SetText(kProductDisplayName);
    ui_.softNameLbl->SetVisible(true);
  }
  // Must come before FinishInstall, whose closing timer would have its close request refused on
  // the progress page.
  if (ui_.mainTabLt != nullptr) ui_.mainTabLt->SelectItem(kFinishedPage, true);
  FinishInstall();
}

void CMainWnd::FinishInstall() {
  host_->Chain().WriteInstalledRecords();
  const PackageFacts& facts = progress_.Facts();
  if (facts.startupStyle == 1) LaunchProduct();
  CControlUI* root = m_PaintManager.GetRoot();
  if (facts.topShowDelay != 0) m_PaintManager.SetTimer(root, TopShowTimerId, facts.topShowDelay);
  if (facts.finishCloseDelay != 0) {
    m_PaintManager.SetTimer(root, FinishCloseTimerId, facts.finishCloseDelay);
  }
}

void CMainWnd::LaunchProduct() {
  const PackageFacts& facts = progress_.Facts();
  // The address and the executable are independent: either, both or neither may be opened. An
  // address of five characters or fewer counts as none.
  if (facts.startUrl.size() > 5) {
    OpenWithShell(facts.startUrl.c_str(), nullptr, SW_SHOWMAXIMIZED);
  }
  if (Utils::FileExists(facts.productExePath)) {
    // Lets the window handle its queued messages for 100 ms before the product is opened, so
    // handlers of this window can run in the middle of this method.
    PumpMessagesFor(100);
    OpenWithShell(facts.productExePath.c_str(), nullptr, SW_SHOWNORMAL);
    LOG_LINE(L"opened %s\r\n", facts.productExePath.c_str());
  }
}
