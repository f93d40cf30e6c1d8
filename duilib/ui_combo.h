// A drop-down list: a box that shows its selected item's text and opens a
// list of its items on a click, Space or Enter. Items are ListLabelElement
// children (their text is the item). Selecting an item sends "itemselect"
// (wParam the new index, lParam the old one).
#pragma once

#include "duilib/ui_container.h"
#include "duilib/ui_controls.h"

namespace DuiLib {

class CListLabelElementUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override { return L"ListLabelElementUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
};

class CComboUI : public CContainerUI {
 public:
  CComboUI();
  LPCTSTR GetClass() const override { return L"ComboUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
  UINT GetControlFlags() const override;

  int GetCurSel() const { return m_iCurSel; }
  // False, selecting nothing, for an index the list does not have.
  bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
  CDuiString GetText() const override;
  bool Activate() override;

  void SetPos(RECT rc, bool needInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;

 private:
  CLabelUI m_textStyle;  // font, colours and padding of the shown text
  int m_iCurSel = -1;
  bool m_bHot = false;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
};

}  // namespace DuiLib
