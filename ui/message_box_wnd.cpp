#include "ui/message_box_wnd.h"

#include "app/res/resource.h"
#include "ui/sequence_controls.h"
#include "utils/log.h"

namespace {
MessageBoxHook g_boxHook = nullptr;
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) { g_boxHook = hook; }

FrameConfig BoxConfig(const std::wstring& layout) {
  FrameConfig config;
  config.resourceKind = DuiLib::UILIB_ZIPRESOURCE;
  config.resourceId = IDR_SKIN_ARCHIVE;
  config.skinFile = layout;
  const size_t dot = layout.rfind(L'.');
  // Cuts at the last dot: L"a.b.xml" gives L"a.b", and a name without a dot is used whole.
  config.windowClassName = dot == std::wstring::npos ? layout : layout.substr(0, dot);
  return config;
}

void CMessageBoxWnd::InitWindow() {
  CDuiFrame::InitWindow();
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style &= ~(WS_CAPTION | WS_MAXIMIZEBOX);
  style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  LONG exStyle = ::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, exStyle & ~WS_EX_TOPMOST);

  okButton = m_PaintManager.FindControl(L"okBtn");
  cancelButton = m_PaintManager.FindControl(L"cancelBtn");
  textLabel = m_PaintManager.FindControl(L"textLbl");
  captionLabel = m_PaintManager.FindControl(L"captionLbl");
}

void CMessageBoxWnd::OnClick(DuiLib::TNotifyUI& msg) {
  // Without the null test, a message with no sender would match a button the layout lacks, as both
  // pointers would be null.
  if (msg.pSender != nullptr && msg.pSender == okButton) {
    Close(1);
    boxResult = kBoxOk;
  } else if (msg.pSender != nullptr && msg.pSender == cancelButton) {
    Close(1);
    boxResult = kBoxCancel;
  } else {
    CDuiFrame::OnClick(msg);
    // Replaces the initial kBoxCancel, so a click elsewhere followed by Alt+F4 returns kBoxOther.
    boxResult = kBoxOther;
  }
}

void CMessageBoxWnd::FocusDefaultButton() {
  // The button that goes on; a box without one has a single button, its ✕,
  // which is its first Tab stop.
  if (okButton != nullptr && okButton->IsVisible() && okButton->IsEnabled()) {
    m_PaintManager.SetFocusShown(okButton);
  } else {
    m_PaintManager.SetNextTabControl(true);
  }
}

DuiLib::CControlUI* CMessageBoxWnd::CreateControl(LPCTSTR className) {
  return DuiLib::CreateSequenceControl(className);
}

int ShowMessageBox(HWND parent, const FrameConfig& config, const wchar_t* text,
                   const wchar_t* caption) {
  CMessageBoxWnd box(config);
  if (box.Create(parent, L"消息框", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0) == nullptr) {
    LOG_LINE(L"box %s could not be created\r\n", config.skinFile.c_str());
    return box.boxResult;
  }
  if (text != nullptr && box.textLabel != nullptr) box.textLabel->SetText(text);
  if (caption != nullptr && box.captionLabel != nullptr) box.captionLabel->SetText(caption);
  box.CenterWindow();
  box.FocusDefaultButton();
  LOG_LINE(L"box %s shown\r\n", config.skinFile.c_str());
  if (g_boxHook != nullptr) g_boxHook(box);
  box.ShowModal();
  LOG_LINE(L"box %s answered %d\r\n", config.skinFile.c_str(), box.boxResult);
  return box.boxResult;
}
