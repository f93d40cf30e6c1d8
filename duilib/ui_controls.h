// The stock controls: label, button, option/check box, progress bar and the
// edit field (a native EDIT child kept over the control).
#pragma once

#include "duilib/ui_control.h"
#include "utils/unique_handle.h"

namespace DuiLib {

// The keyboard focus ring of a button, check box or edit field, as it is
// drawn: its outer edge in window pixels and the widths of its dark outer
// and white inner lines, drawn inward from that edge. It lies inside the
// control, so a control that its parent shows whole shows its ring whole.
struct TFocusRing {
  RECT outer = {0, 0, 0, 0};
  int outerWidth = 0;
  int innerWidth = 0;
};
TFocusRing FocusRingOf(const CControlUI& control);

class CLabelUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return L"LabelUI"; }
  LPVOID GetInterface(LPCTSTR name) override;

  void SetTextStyle(UINT style);
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD argb);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD argb);
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc);
  bool IsMultiLine() const { return (m_uTextStyle & DT_SINGLELINE) == 0; }
  void SetMultiLine(bool multiLine);

  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void PaintText(HDC hDC, const RECT& rcPaint) override;

 protected:
  void PaintTextWithColor(HDC hDC, DWORD argb);
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  DWORD m_dwTextColor = 0xFF000000;
  DWORD m_dwDisabledTextColor = 0xFFA7A6AA;
  int m_iFont = -1;
  RECT m_rcTextPadding = {0, 0, 0, 0};
};

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override { return L"ButtonUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;

  void SetNormalImage(LPCTSTR image) { m_sNormalImage = image; Invalidate(); }
  void SetHotImage(LPCTSTR image) { m_sHotImage = image; Invalidate(); }
  void SetPushedImage(LPCTSTR image) { m_sPushedImage = image; Invalidate(); }
  void SetHotTextColor(DWORD argb) { m_dwHotTextColor = argb; }
  void SetPushedTextColor(DWORD argb) { m_dwPushedTextColor = argb; }
  UINT GetButtonState() const { return m_uButtonState; }

  void PaintBkColor(HDC hDC) override;
  void PaintStatusImage(HDC hDC, const RECT& rcPaint) override;
  void PaintText(HDC hDC, const RECT& rcPaint) override;
  void PaintBorder(HDC hDC) override;

 protected:
  UINT m_uButtonState = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  DWORD m_dwHotBkColor = 0;
  DWORD m_dwPushedBkColor = 0;
};

// A two-state button; a click toggles it and sends "selectchanged".
class COptionUI : public CButtonUI {
 public:
  LPCTSTR GetClass() const override { return L"OptionUI"; }
  LPVOID GetInterface(LPCTSTR name) override;

  bool IsSelected() const { return m_bSelected; }
  // Sends "selectchanged" when the state changes and `triggerEvent`.
  virtual void Selected(bool selected, bool triggerEvent = true);
  bool Activate() override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void PaintStatusImage(HDC hDC, const RECT& rcPaint) override;
  void PaintText(HDC hDC, const RECT& rcPaint) override;

 protected:
  bool m_bSelected = false;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  DWORD m_dwSelectedTextColor = 0;
};

class CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override { return L"CheckBoxUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
  void SetCheck(bool check, bool triggerEvent = true) {
    Selected(check, triggerEvent);
  }
  bool GetCheck() const { return IsSelected(); }
};

class CProgressUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"ProgressUI"; }
  LPVOID GetInterface(LPCTSTR name) override;

  int GetMinValue() const { return m_nMin; }
  int GetMaxValue() const { return m_nMax; }
  void SetMinValue(int value);
  void SetMaxValue(int value);
  int GetValue() const { return m_nValue; }
  // Clamped to [min, max].
  void SetValue(int value);
  CDuiString GetForeImage() const { return m_sForeImage; }
  void SetForeImage(LPCTSTR image);

  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void PaintStatusImage(HDC hDC, const RECT& rcPaint) override;

 private:
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  CDuiString m_sForeImage;
};

// A single-line text field: a native EDIT child window placed inside the
// control's text padding, shown while the control is visible.
class CEditUI : public CLabelUI {
 public:
  ~CEditUI() override;
  LPCTSTR GetClass() const override { return L"EditUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override;

  CDuiString GetText() const override;
  void SetText(LPCTSTR text) override;
  void SetPos(RECT rc, bool needInvalidate = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void SetFocus() override;
  bool Activate() override;
  void DoInit() override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void PaintBorder(HDC hDC) override;
  HWND GetNativeWindow() const { return m_hEdit; }
  // The window's DPI changed: the native field takes the font for the new
  // DPI and its new place.
  void OnDpiChanged();
  // The brush and colour the owner window answers WM_CTLCOLOREDIT with.
  LRESULT OnCtlColor(HDC hDC);

 private:
  static LRESULT CALLBACK NativeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool CreateNativeWindow();
  void UpdateNativeWindow();
  // The native field is made when the control is first shown, not at
  // DoInit: a field on a page never opened costs no native window.
  bool m_bInited = false;
  HWND m_hEdit = nullptr;
  Utils::unique_hbrush m_hBrush;
  DWORD m_dwEditBkColor = 0xFFFFFFFF;
};

}  // namespace DuiLib
