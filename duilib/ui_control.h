// CControlUI: the base of every control in a window's tree.
//
// Three separate steps: EstimateSize measures (a 0 extent means "share the
// space left"), SetPos places (containers place their children), DoPaint
// paints into the back buffer and never changes layout. A control belongs to
// its parent; the root belongs to the window's CPaintManagerUI.
#pragma once

#include <windows.h>

#include "duilib/ui_defs.h"

namespace DuiLib {

enum {
  UIFLAG_TABSTOP = 0x01,  // reachable with Tab, pressed with Space/Enter
};

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual CDuiString GetName() const { return m_sName; }
  virtual void SetName(LPCTSTR name) { m_sName = name; }
  virtual LPCTSTR GetClass() const { return L"ControlUI"; }
  // `this` for the control's own element names, else null.
  virtual LPVOID GetInterface(LPCTSTR name);
  virtual UINT GetControlFlags() const { return 0; }

  // Tree.
  CPaintManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent,
                          bool init = true);
  virtual int GetCount() const { return 0; }
  virtual CControlUI* GetItemAt(int) const { return nullptr; }

  // Text, with "%[id]" taken from the language-string table.
  virtual CDuiString GetText() const;
  virtual void SetText(LPCTSTR text);

  // Appearance.
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD argb);
  CDuiString GetBkImage() const { return m_sBkImage; }
  void SetBkImage(LPCTSTR image);
  void SetBorderColor(DWORD argb);
  void SetBorderSize(int size);
  void SetBorderRound(SIZE round);

  // Geometry. GetPos is in window pixels; fixed sizes, paddings and the
  // like are layout lengths (96 DPI), scaled to the window's DPI where they
  // are used. Fixed sizes of 0 mean flexible.
  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc, bool needInvalidate = true);
  int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
  int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
  RECT GetPadding() const { return m_rcPadding; }
  // The padding in window pixels.
  RECT GetScaledPadding() const { return Scale(m_rcPadding); }
  void SetPadding(RECT padding);
  int GetFixedWidth() const { return m_cxyFixed.cx; }
  void SetFixedWidth(int cx);
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedHeight(int cy);
  // In window pixels.
  virtual SIZE EstimateSize(SIZE available);

  // State.
  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  bool IsOwnVisible() const { return m_bVisible; }
  virtual void SetVisible(bool visible = true);
  // Visibility coming from the ancestors (hidden tab pages and the like).
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enabled = true);
  bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();
  // Called by the manager when the focus moves (no further routing).
  virtual void SetFocusedState(bool focused);

  // What a screen reader is told when the text does not say it (an icon
  // button's meaning), and a role other than the kind's ("link"); see
  // ui_accessible.h. Empty: from the control itself.
  CDuiString GetAccessibleName() const { return m_sAccName; }
  void SetAccessibleName(LPCTSTR name) { m_sAccName = name != nullptr ? name : L""; }
  CDuiString GetAccessibleRole() const { return m_sAccRole; }

  CDuiString GetUserData() const { return m_sUserData; }
  void SetUserData(LPCTSTR data) { m_sUserData = data; }
  UINT_PTR GetTag() const { return m_pTag; }
  void SetTag(UINT_PTR tag) { m_pTag = tag; }

  // Presses the control (a click); false when it cannot be activated.
  virtual bool Activate();

  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();

  // Events come in through Event (the manager's entry) and go to DoEvent.
  void Event(TEventUI& event) { DoEvent(event); }
  virtual void DoEvent(TEventUI& event);

  virtual void SetAttribute(LPCTSTR name, LPCTSTR value);

  // Runs once when the control joins a window.
  void Init();
  virtual void DoInit() {}

  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC, const RECT& rcPaint);
  virtual void PaintStatusImage(HDC, const RECT&) {}
  virtual void PaintText(HDC, const RECT&) {}
  virtual void PaintBorder(HDC hDC);

 protected:
  bool DrawImage(HDC hDC, const RECT& rcPaint, const CDuiString& image);
  // A layout length at the window's DPI (unchanged without a window).
  int Scale(int value) const;
  RECT Scale(const RECT& rc) const;

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sName;
  CDuiString m_sText;
  CDuiString m_sUserData;
  CDuiString m_sAccName;
  CDuiString m_sAccRole;
  UINT_PTR m_pTag = 0;
  RECT m_rcItem = {0, 0, 0, 0};
  RECT m_rcPadding = {0, 0, 0, 0};
  SIZE m_cxyFixed = {0, 0};
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bFocused = false;
  DWORD m_dwBackColor = 0;
  CDuiString m_sBkImage;
  DWORD m_dwBorderColor = 0;
  int m_nBorderSize = 0;
  SIZE m_cxyBorderRound = {0, 0};
};

}  // namespace DuiLib
