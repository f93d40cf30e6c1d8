// How the main window shows a running installation: one progress text and
// bar shared by the download and the package, the failures in the user's
// words, and the finish (records, product, delayed front and close timers).
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/settings.h"
#include "download/downloader.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "ui/main_wnd.h"
#include "ui/message_box_wnd.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/text.h"

using namespace DuiLib;

namespace {

// printf-style "%d" and "%%" only, so that a text from the layout can never
// reach the C run time as a format.
std::wstring FormatPercent(const std::wstring& pattern, int percent) {
  std::wstring out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == L'%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == L'd') {
        out += Utils::DecimalText(percent);
        ++i;
        continue;
      }
      if (pattern[i + 1] == L'%') {
        out += L'%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  if (out.size() > 249) out.resize(249);
  return out;
}

// The x87 unit of a 32-bit build keeps products in extended precision, where
// 0.5 * 0.7 * 100 stays just below 35; a double store rounds it first.
int TruncatedPercent(double share) {
  volatile double percent = share * 100.0;
  return static_cast<int>(percent);
}

}  // namespace

void CMainWnd::ShowPercent(int percent) {
  std::wstring pattern = progressLb ? progressLb->GetUserData() : std::wstring();
  if (pattern.empty()) {
    pattern = Utils::ElapsedSeconds(downloadStopwatch) > 60.0f ? L"正在安装中:%d%%，请耐心等待..."
                                                             : L"正在安装中:%d%%，请稍候...";
  }
  if (progressLb != nullptr) progressLb->SetText(FormatPercent(pattern, percent).c_str());
  if (installPrg != nullptr) installPrg->SetValue(percent);
}

void CMainWnd::OnInstallEvent(const InstallEventRecord& record) {
  const double scale = Settings().DownloadScale;
  switch (record.code) {
    case DL_CODE_START:
      Utils::StartStopwatch(downloadStopwatch);
      break;
    case DL_CODE_PROGRESS:
      ShowPercent(TruncatedPercent(record.value * scale));
      break;
    case DL_CODE_FAIL:
      OnDownloadFailed();
      break;
    case IST_CODE_START:
      records.WriteProductIni();
      break;
    case IST_CODE_PROGRESS:
      installFraction = std::min(installFraction + 0.15, 0.95);
      installFraction = std::max(installFraction, record.value);
      ShowPercent(TruncatedPercent((1.0 - scale) * installFraction + scale));
      break;
    case IST_CODE_SUCCESS:
      OnInstallSucceeded();
      break;
    case IST_CODE_FAIL:
      OnInstallFailed(record.text);
      break;
    case IST_INFO_INST_PATH:
      records.installDir = record.text;
      break;
    case IST_INFO_EXE_PATH:
      productExePath = record.text;
      break;
    case IST_INFO_UNINST_EP:
      records.uninstallerPath = record.text;
      break;
    case IST_INFO_START_URL:
      startUrl = record.text;
      break;
    case IST_INFO_STARTUP_STYLE:
      startupStyle = static_cast<int>(record.value);
      break;
    case IST_INFO_TOP_SHOW_DETENTION:
      topShowDelay = static_cast<UINT>(static_cast<long long>(record.value));
      break;
    case IST_INFO_FINISH_CLOSE_DETENTION:
      finishCloseDelay = static_cast<UINT>(static_cast<long long>(record.value));
      break;
    case IST_INFO_MESSAGE:
      ShowNotice(L"MessageBox1Wnd.xml", record.text.c_str(), kMessageCaption);
      break;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      ShowNotice(L"MessageBox1Wnd.xml", kProductRunningText, kTipCaption);
      if (mainTabLt != nullptr) mainTabLt->SelectItem(installStartPage, true);
      if (existingInstallFound) Close(1);
      break;
    default:
      break;
  }
}

void CMainWnd::OnDownloadFailed() {
  const int answer = ShowMessageBox(m_hWnd, BoxConfig(L"NetworkTipWnd.xml"), nullptr, nullptr);
  LOG_LINE(L"download failed, answer %d\r\n", answer);
  if (answer == kBoxOk) {
    if (installStartPage == kWelcomePage) {
      StartInstall(GetDefaultInstallDir(), true, true);
    } else if (installStartPage == kCustomPage) {
      StartInstall(GetCustomInstallDir(), createDSCb ? createDSCb->GetCheck() : true,
                   createQSCb ? createQSCb->GetCheck() : true);
    }
  } else if (answer == kBoxCancel) {
    if (existingInstallFound) Close(1);
  }
  if (mainTabLt != nullptr) mainTabLt->SelectItem(installStartPage, true);
}

void CMainWnd::OnInstallFailed(const std::wstring& text) {
  const std::wstring message = text.empty() ? std::wstring(kInstallFailedText) : text;
  ShowNotice(L"MessageBox2Wnd.xml", message.c_str(), kTipCaption);
  if (installPrg != nullptr && installPrg->GetValue() >= 70) {
    if (progressLb != nullptr) progressLb->SetText(L"正在安装中:0%，请稍候...");
    installPrg->SetValue(0);
  }
  if (mainTabLt != nullptr) mainTabLt->SelectItem(kWelcomePage, true);
}

void CMainWnd::OnInstallSucceeded() {
  if (installPrg != nullptr) {
    installPrg->SetValue(100);
    const std::wstring finished = L"res\\mainWnd\\installPrg3.png";
    if (::PathFileExistsW((CPaintManagerUI::GetResourcePath() + finished).c_str())) {
      installPrg->SetForeImage(finished.c_str());
      installPrg->Invalidate();
    }
  }
  if (softNameLbl != nullptr) {
    softNameLbl->SetText(kProductDisplayName);
    softNameLbl->SetVisible(true);
  }
  if (mainTabLt != nullptr) mainTabLt->SelectItem(kFinishedPage, true);
  FinishInstall();
}

void CMainWnd::FinishInstall() {
  LOG_LINE(L"installed into %s\r\n", records.installDir.c_str());
  records.WriteInstallRecord();
  records.WriteProductIni();
  if (startupStyle == 1) LaunchProduct();
  CControlUI* root = m_PaintManager.GetRoot();
  if (topShowDelay != 0) m_PaintManager.SetTimer(root, TopShowTimerId, topShowDelay);
  if (finishCloseDelay != 0) m_PaintManager.SetTimer(root, FinishCloseTimerId, finishCloseDelay);
}

void CMainWnd::LaunchProduct() {
  if (startUrl.size() > 5) {
    OpenWithShell(startUrl.c_str(), nullptr, SW_SHOWMAXIMIZED);
  }
  if (Utils::FileExists(productExePath)) {
    PumpMessagesFor(100);
    OpenWithShell(productExePath.c_str(), nullptr, SW_SHOWNORMAL);
    LOG_LINE(L"opened %s\r\n", productExePath.c_str());
  }
}
