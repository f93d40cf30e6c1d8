/*
 * Shows a closed box with the current item's text and lets the user change it through a native
 * menu. A click inside the box, Space or Enter runs Activate, which builds the menu, waits for the
 * choice and hands it to SelectItem; that stores the index, repaints and notifies. The items stay
 * in the container base's list but are neither placed nor painted: GetText reads the current one
 * again at each paint. An index outside the list shows as empty text.
 */
#include "duilib/ui_combo.h"

#include <cwchar>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"
#include "utils/unique_handle.h"

namespace DuiLib {

LPVOID CListLabelElementUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"ListLabelElement") == 0 || ::lstrcmpiW(name, L"ListItem") == 0)
    return this;
  return CLabelUI::GetInterface(name);
}

CComboUI::CComboUI() { m_textStyle.SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_LEFT); }

LPVOID CComboUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Combo") == 0) return this;
  return CContainerUI::GetInterface(name);
}

UINT CComboUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP : 0; }

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
  if (index < 0 || index >= GetCount()) return false;
  // Choosing the current item again still repaints and notifies, with both indexes equal.
  const int old = m_iCurSel;
  m_iCurSel = index;
  if (takeFocus) SetFocus();
  Invalidate();
  if (triggerEvent && m_pManager != nullptr) {
    m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(index),
                           static_cast<LPARAM>(old));
  }
  return true;
}

CDuiString CComboUI::GetText() const {
  CControlUI* item = GetItemAt(m_iCurSel);
  return item != nullptr ? item->GetText() : CDuiString();
}

// The list is a native pop-up menu under the box.
bool CComboUI::Activate() {
  if (!CControlUI::Activate() || m_pManager == nullptr || GetCount() == 0) return false;
  HWND owner = m_pManager->GetPaintWindow();
  const Utils::unique_hmenu menu(::CreatePopupMenu());
  if (!menu) return false;
  for (int i = 0; i < GetCount(); ++i) {
    const CDuiString text = GetItemAt(i)->GetText();
    ::AppendMenuW(menu.get(), MF_STRING | (i == m_iCurSel ? MF_CHECKED : 0),
                  static_cast<UINT_PTR>(i + 1), text.c_str());
  }
  POINT pt = {m_rcItem.left, m_rcItem.bottom};
  ::ClientToScreen(owner, &pt);
  // The call waits until the menu closes and returns the chosen command id, or 0 when nothing was
  // chosen. Ids are therefore the index plus one: the item at index 2 has id 3, and 3 - 1 leads
  // back to it. Without the shift, index 0 would look like a dismissed menu.
  const int chosen = static_cast<int>(::TrackPopupMenu(
      menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y,
      0, owner, nullptr));
  if (chosen > 0) SelectItem(chosen - 1);
  return true;
}

// Items are data, not children on show: nothing to place.
void CComboUI::SetPos(RECT rc, bool needInvalidate) { CControlUI::SetPos(rc, needInvalidate); }

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONUP:
      if (::PtInRect(&m_rcItem, event.ptMouse)) Activate();
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) Activate();
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      m_bHot = event.Type == UIEVENT_MOUSEENTER;
      Invalidate();
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT visible;
  if (!::IntersectRect(&visible, &rcPaint, &m_rcItem)) return;
  PaintBkColor(hDC);
  PaintBkImage(hDC, visible);
  // While the pointer is over the box the hot image replaces the normal one; if it is missing or
  // cannot be drawn, DrawImage gives false and the normal one is used.
  if (!(m_bHot && DrawImage(hDC, visible, m_sHotImage))) DrawImage(hDC, visible, m_sNormalImage);
  const CDuiString text = GetText();
  if (!text.empty()) {
    RECT rc = m_rcItem;
    // m_textStyle only holds settings and has no manager of its own, so its padding is scaled
    // through the combo.
    const RECT pad = Scale(m_textStyle.GetTextPadding());
    rc.left += pad.left;
    rc.top += pad.top;
    rc.right -= pad.right;
    rc.bottom -= pad.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, m_textStyle.GetTextColor(),
                            m_textStyle.GetFont(), m_textStyle.GetTextStyle());
  }
  PaintBorder(hDC);
  if (IsFocused() && m_pManager != nullptr && m_pManager->IsFocusCueShown()) {
    RECT rc = m_rcItem;
    ::InflateRect(&rc, -Scale(1), -Scale(1));
    ::DrawFocusRect(hDC, &rc);
  }
}

void CComboUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  if (::lstrcmpiW(name, L"normalimage") == 0) {
    m_sNormalImage = value;
  } else if (::lstrcmpiW(name, L"hotimage") == 0) {
    m_sHotImage = value;
  } else if (::lstrcmpiW(name, L"font") == 0 || ::lstrcmpiW(name, L"textcolor") == 0 ||
             ::lstrcmpiW(name, L"textpadding") == 0 || ::lstrcmpiW(name, L"align") == 0) {
    m_textStyle.SetAttribute(name, value);
  } else if (::lstrcmpiW(name, L"selectedid") == 0) {
    // Stored without a range check, so it may come before the items are added; no notification is
    // sent.
    m_iCurSel = static_cast<int>(std::wcstol(value, nullptr, 10));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

}  // namespace DuiLib
