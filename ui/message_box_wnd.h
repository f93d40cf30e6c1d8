// CMessageBoxWnd: every question or notice the installer puts to the user, a
// small skinned modal window over the main window. UI thread only.
#pragma once

#include "ui/dui_frame.h"

// Answers of a box.
enum MessageBoxResult {
  kBoxOk = 0,     // "okBtn" was clicked
  kBoxCancel = 1, // "cancelBtn", or closed without a click (Alt+F4)
  kBoxOther = 2,  // the last click was on another control ("closebtn")
};

class CMessageBoxWnd : public CDuiFrame {
 public:
  explicit CMessageBoxWnd(const FrameConfig& config) : CDuiFrame(config) {}
  ~CMessageBoxWnd() override = default;

  int boxResult = kBoxCancel;
  DuiLib::CControlUI* okButton = nullptr;
  DuiLib::CControlUI* cancelButton = nullptr;
  DuiLib::CControlUI* textLabel = nullptr;
  DuiLib::CControlUI* captionLabel = nullptr;

  // Focuses, with its ring, the button Enter should press when the box
  // opens: "okBtn", or in a box without one its only button (the ✕).
  void FocusDefaultButton();

 protected:
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
};

// The FrameConfig of a box layout: {UILIB_ZIPRESOURCE, IDR_SKIN_ARCHIVE, "",
// layout, layout without ".xml"}.
FrameConfig BoxConfig(const std::wstring& layout);

// Builds the box over `parent`, fills "textLbl" and "captionLbl" with the
// texts that are given (null keeps the layout's), centres it over the owner,
// focuses its default button and runs it modally (the owner is disabled
// meanwhile and gets back the state it had) and returns its
// MessageBoxResult once the window is gone. The modal loop dispatches every
// message of the thread, so posted install events are handled while a box
// is open. A WM_QUIT ends the box and is posted again.
int ShowMessageBox(HWND parent, const FrameConfig& config, const wchar_t* text,
                   const wchar_t* caption);

// Called with each box's window once it is shown, before its loop runs;
// tests answer boxes through it. Null (the default) does nothing.
using MessageBoxHook = void (*)(CMessageBoxWnd& box);
void SetMessageBoxHookForTesting(MessageBoxHook hook);
