#include "ui/main_wnd_progress.h"

#include <shlwapi.h>

#include <algorithm>

#include "download/downloader.h"
#include "install/installer.h"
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

void CInstallProgressView::Bind(CControlUI* label, CProgressUI* bar) {
  label_ = label;
  bar_ = bar;
}

void CInstallProgressView::StepInstallFraction(double value) {
  installFraction_ = std::min(installFraction_ + 0.15, 0.95);
  installFraction_ = std::max(installFraction_, value);
}

void CInstallProgressView::ShowPercent(int percent) {
  std::wstring pattern = label_ ? label_->GetUserData() : std::wstring();
  if (pattern.empty()) {
    pattern = Utils::ElapsedSeconds(downloadStopwatch_) > 60.0f ? L"正在安装中:%d%%，请耐心等待..."
                                                              : L"正在安装中:%d%%，请稍候...";
  }
  if (label_ != nullptr) label_->SetText(FormatPercent(pattern, percent).c_str());
  if (bar_ != nullptr) bar_->SetValue(percent);
}

bool CInstallProgressView::Take(const InstallEventRecord& record) {
  switch (record.code) {
    case DL_CODE_START:
      Utils::StartStopwatch(downloadStopwatch_);
      return true;
    case DL_CODE_PROGRESS:
      ShowPercent(TruncatedPercent(record.value * downloadScale_));
      return true;
    case IST_CODE_PROGRESS:
      if (record.values.empty()) {
        StepInstallFraction(record.value);
      } else {
        // Events merged past the kept values count as 0: seven steps reach
        // the cap, so the bar ends where the events one by one would take it.
        const int dropped = record.events - static_cast<int>(record.values.size());
        for (int i = 0; i < dropped; ++i) StepInstallFraction(0.0);
        for (double value : record.values) StepInstallFraction(value);
      }
      ShowPercent(TruncatedPercent((1.0 - downloadScale_) * installFraction_ + downloadScale_));
      return true;
    case IST_INFO_EXE_PATH:
      facts_.productExePath = record.text;
      return true;
    case IST_INFO_START_URL:
      facts_.startUrl = record.text;
      return true;
    case IST_INFO_STARTUP_STYLE:
      facts_.startupStyle = static_cast<int>(record.value);
      return true;
    case IST_INFO_TOP_SHOW_DETENTION:
      facts_.topShowDelay = static_cast<UINT>(static_cast<long long>(record.value));
      return true;
    case IST_INFO_FINISH_CLOSE_DETENTION:
      facts_.finishCloseDelay = static_cast<UINT>(static_cast<long long>(record.value));
      return true;
    default:
      return false;
  }
}

void CInstallProgressView::ResetAfterFailure() {
  // A fixed 70, whatever the download's share.
  if (bar_ == nullptr || bar_->GetValue() < 70) return;
  if (label_ != nullptr) label_->SetText(L"正在安装中:0%，请稍候...");
  bar_->SetValue(0);
}

void CInstallProgressView::ShowSucceeded() {
  if (bar_ == nullptr) return;
  bar_->SetValue(100);
  const std::wstring finished = L"res\\mainWnd\\installPrg3.png";
  if (::PathFileExistsW((CPaintManagerUI::GetResourcePath() + finished).c_str())) {
    bar_->SetForeImage(finished.c_str());
    bar_->Invalidate();
  }
}
