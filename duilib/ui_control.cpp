/*
 * Holds the state common to controls and turns changes into requests to the manager: a repaint for
 * looks, a layout update for sizes and visibility, a notice for accessibility. The setters draw
 * and lay out nothing themselves. Layout comes back through EstimateSize and SetPos, and painting
 * through DoPaint, which runs overridable steps in a fixed order. Without a manager the setters
 * just store their values and lengths stay unscaled, so a control can be configured before it
 * joins a window.
 */
#include "duilib/ui_control.h"

#include <cwchar>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // Derived parts are already destroyed here, so virtual calls the manager makes on this object no
  // longer reach their overrides.
  if (m_pManager != nullptr) m_pManager->ReapObjects(this);
}

LPVOID CControlUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Control") == 0) return this;
  return nullptr;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent,
                            bool init) {
  // Both links are set before Init, because DoInit may need them: CEditUI creates its native
  // window through the manager there.
  m_pManager = manager;
  m_pParent = parent;
  if (init && manager != nullptr) Init();
}

CDuiString CControlUI::GetText() const {
  return CPaintManagerUI::ProcessMultiLanguageTokens(m_sText);
}

void CControlUI::SetText(LPCTSTR text) {
  const CDuiString value = text != nullptr ? text : L"";
  // Compared with the stored text, before language tokens are replaced; an equal text causes no
  // repaint or accessibility notice.
  if (m_sText == value) return;
  m_sText = value;
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NotifyAccessible(EVENT_OBJECT_NAMECHANGE, this);
}

void CControlUI::SetBkColor(DWORD argb) {
  m_dwBackColor = argb;
  Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR image) {
  m_sBkImage = image != nullptr ? image : L"";
  Invalidate();
}

void CControlUI::SetBorderColor(DWORD argb) {
  m_dwBorderColor = argb;
  Invalidate();
}

void CControlUI::SetBorderSize(int size) {
  m_nBorderSize = size;
  Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
  m_cxyBorderRound = round;
  Invalidate();
}

void CControlUI::SetPos(RECT rc, bool needInvalidate) {
  // A container may subtract more than there is and pass a reversed rectangle. It becomes an empty
  // one: left 50 and right 40 end as 50 and 50.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // The old area is invalidated before the move and the new one after it, so that nothing of the
  // control stays behind at its former place.
  if (needInvalidate) Invalidate();
  m_rcItem = rc;
  if (needInvalidate) Invalidate();
}

void CControlUI::SetPadding(RECT padding) {
  m_rcPadding = padding;
  NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE) { return {Scale(m_cxyFixed.cx), Scale(m_cxyFixed.cy)}; }

int CControlUI::Scale(int value) const {
  return m_pManager != nullptr ? m_pManager->Scale(value) : value;
}

RECT CControlUI::Scale(const RECT& rc) const {
  return m_pManager != nullptr ? m_pManager->Scale(rc) : rc;
}

void CControlUI::SetVisible(bool visible) {
  if (m_bVisible == visible) return;
  // Visibility depends on this control's flag and on the one from its ancestors, so the effective
  // value is compared before and after. Under a hidden parent, changing the own flag changes
  // nothing on screen and asks for no layout.
  const bool wasVisible = IsVisible();
  m_bVisible = visible;
  if (m_bFocused && !visible && m_pManager != nullptr) m_pManager->DropFocus(this);
  if (!wasVisible && IsVisible() && m_pManager != nullptr) m_pManager->ControlBack(this);
  if (wasVisible != IsVisible()) {
    NeedParentUpdate();
    if (m_pManager != nullptr) m_pManager->NotifyAccessible(EVENT_OBJECT_STATECHANGE, this);
  }
}

void CControlUI::SetInternVisible(bool visible) {
  const bool wasVisible = IsVisible();
  // No layout is requested here; the container whose visibility changed does that.
  m_bInternVisible = visible;
  if (!visible && m_bFocused && m_pManager != nullptr) m_pManager->DropFocus(this);
  if (!wasVisible && IsVisible() && m_pManager != nullptr) m_pManager->ControlBack(this);
}

void CControlUI::SetEnabled(bool enabled) {
  if (m_bEnabled == enabled) return;
  m_bEnabled = enabled;
  if (!enabled && m_bFocused && m_pManager != nullptr) m_pManager->DropFocus(this);
  if (enabled && m_pManager != nullptr) m_pManager->ControlBack(this);
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NotifyAccessible(EVENT_OBJECT_STATECHANGE, this);
}

void CControlUI::SetFocus() {
  if (m_pManager != nullptr) m_pManager->SetFocus(this);
}

void CControlUI::SetFocusedState(bool focused) {
  if (m_bFocused == focused) return;
  m_bFocused = focused;
  Invalidate();
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::Invalidate() {
  if (m_pManager == nullptr || !IsVisible()) return;
  m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  if (m_pManager != nullptr) m_pManager->NeedUpdate();
}

void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && m_pManager != nullptr) {
    m_pManager->SendNotify(this, L"timer", event.wParam, event.lParam);
  }
}

void CControlUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  // These are filled by the parse helpers and used only when parsing succeeds, so a malformed
  // rectangle, size or colour leaves the property as it was. A name that reaches this method and
  // matches nothing is ignored.
  RECT rc;
  SIZE sz;
  DWORD color;
  if (::lstrcmpiW(name, L"name") == 0) {
    SetName(value);
  } else if (::lstrcmpiW(name, L"text") == 0) {
    SetText(value);
  } else if (::lstrcmpiW(name, L"width") == 0) {
    SetFixedWidth(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else if (::lstrcmpiW(name, L"height") == 0) {
    SetFixedHeight(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else if (::lstrcmpiW(name, L"padding") == 0) {
    if (ParseRect(value, rc)) SetPadding(rc);
  } else if (::lstrcmpiW(name, L"bkcolor") == 0) {
    if (ParseColor(value, color)) SetBkColor(color);
  } else if (::lstrcmpiW(name, L"bkimage") == 0) {
    SetBkImage(value);
  } else if (::lstrcmpiW(name, L"bordercolor") == 0) {
    if (ParseColor(value, color)) SetBorderColor(color);
  } else if (::lstrcmpiW(name, L"bordersize") == 0) {
    SetBorderSize(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else if (::lstrcmpiW(name, L"borderround") == 0) {
    if (ParseSize(value, sz)) SetBorderRound(sz);
  } else if (::lstrcmpiW(name, L"visible") == 0) {
    SetVisible(ParseBool(value));
  } else if (::lstrcmpiW(name, L"enabled") == 0) {
    SetEnabled(ParseBool(value));
  } else if (::lstrcmpiW(name, L"userdata") == 0) {
    SetUserData(value);
  } else if (::lstrcmpiW(name, L"accname") == 0) {
    SetAccessibleName(value);
  } else if (::lstrcmpiW(name, L"accrole") == 0) {
    m_sAccRole = value;
  }
}

void CControlUI::Init() { DoInit(); }

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT visible;
  if (!::IntersectRect(&visible, &rcPaint, &m_rcItem)) return;
  // Later steps draw over earlier ones. Colour and border work on the whole rectangle, the steps
  // between them are given the visible part.
  PaintBkColor(hDC);
  PaintBkImage(hDC, visible);
  PaintStatusImage(hDC, visible);
  PaintText(hDC, visible);
  PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC) {
  // A colour of 0 means that none is set.
  if (m_dwBackColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC, const RECT& rcPaint) {
  DrawImage(hDC, rcPaint, m_sBkImage);
}

void CControlUI::PaintBorder(HDC hDC) {
  if (m_nBorderSize <= 0 || m_dwBorderColor == 0) return;
  CRenderEngine::DrawRoundRect(hDC, m_rcItem, Scale(m_nBorderSize), Scale(m_cxyBorderRound.cx),
                               Scale(m_cxyBorderRound.cy), m_dwBorderColor);
}

bool CControlUI::DrawImage(HDC hDC, const RECT& rcPaint, const CDuiString& image) {
  // False tells the caller that nothing was drawn, which lets state images fall back to another
  // one.
  if (image.empty()) return false;
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, rcPaint, image);
}

}  // namespace DuiLib
