#include "duilib/ui_controls.h"

#include <algorithm>
#include <cwchar>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"

namespace DuiLib {

// --- CLabelUI ----------------------------------------------------------------

LPVOID CLabelUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Label") == 0) return this;
  return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(UINT style) {
  m_uTextStyle = style;
  Invalidate();
}

void CLabelUI::SetTextColor(DWORD argb) {
  m_dwTextColor = argb;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD argb) {
  m_dwDisabledTextColor = argb;
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}

void CLabelUI::SetMultiLine(bool multiLine) {
  if (multiLine) {
    m_uTextStyle &= ~DT_SINGLELINE;
  } else {
    m_uTextStyle |= DT_SINGLELINE;
  }
  Invalidate();
}

void CLabelUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  RECT rc;
  DWORD color;
  if (::lstrcmpiW(name, L"align") == 0) {
    // The alignment bits are cleared first so that two of them never add up. DT_LEFT is 0, so
    // "left" and unknown values need no branch.
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (::lstrcmpiW(value, L"center") == 0) {
      m_uTextStyle |= DT_CENTER;
    } else if (::lstrcmpiW(value, L"right") == 0) {
      m_uTextStyle |= DT_RIGHT;
    }
  } else if (::lstrcmpiW(name, L"valign") == 0) {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (::lstrcmpiW(value, L"top") == 0) {
      m_uTextStyle |= DT_TOP;
    } else if (::lstrcmpiW(value, L"bottom") == 0) {
      m_uTextStyle |= DT_BOTTOM;
    } else {
      m_uTextStyle |= DT_VCENTER;
    }
  } else if (::lstrcmpiW(name, L"multiline") == 0) {
    SetMultiLine(ParseBool(value));
  } else if (::lstrcmpiW(name, L"font") == 0) {
    SetFont(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else if (::lstrcmpiW(name, L"textcolor") == 0) {
    if (ParseColor(value, color)) SetTextColor(color);
  } else if (::lstrcmpiW(name, L"disabledtextcolor") == 0) {
    if (ParseColor(value, color)) SetDisabledTextColor(color);
  } else if (::lstrcmpiW(name, L"textpadding") == 0) {
    if (ParseRect(value, rc)) SetTextPadding(rc);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::PaintTextWithColor(HDC hDC, DWORD argb) {
  const CDuiString text = GetText();
  if (text.empty()) return;
  const RECT pad = Scale(m_rcTextPadding);
  RECT rc = m_rcItem;
  rc.left += pad.left;
  rc.top += pad.top;
  rc.right -= pad.right;
  rc.bottom -= pad.bottom;
  CRenderEngine::DrawText(hDC, m_pManager, rc, text, argb, m_iFont, m_uTextStyle);
}

void CLabelUI::PaintText(HDC hDC, const RECT&) {
  PaintTextWithColor(hDC, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor);
}

// --- CButtonUI ---------------------------------------------------------------

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPVOID CButtonUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Button") == 0) return this;
  return CLabelUI::GetInterface(name);
}

UINT CButtonUI::GetControlFlags() const {
  return IsEnabled() ? UIFLAG_TABSTOP : 0;
}

bool CButtonUI::Activate() {
  // The base version checks that the control is visible and enabled; a press that fails this sends
  // no click.
  if (!CControlUI::Activate()) return false;
  if (m_pManager != nullptr) m_pManager->SendNotify(this, L"click");
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Clearing the bits ends a press in progress: a later button-up finds no capture and does not
  // click.
  if (!enabled) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    // A fast second press comes in as a double-click event and counts as a normal press here.
    case UIEVENT_DBLCLICK:
      if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        // The captured bit records that the press began on this button and lasts until the
        // release; the pushed bit records whether the pointer is over the button now.
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        const bool inside = ::PtInRect(&m_rcItem, event.ptMouse) != FALSE;
        const bool pushed = (m_uButtonState & UISTATE_PUSHED) != 0;
        // Dragging out shows the button released, and dragging back shows it pushed again. The two
        // values are known to differ here, so a toggle gives the right one, and moves that change
        // nothing cause no repaint.
        if (inside != pushed) {
          m_uButtonState ^= UISTATE_PUSHED;
          Invalidate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        // The bits are cleared before Activate, so a handler of the click finds the button already
        // released. Letting go outside the button cancels the click.
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (::PtInRect(&m_rcItem, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) Activate();
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  DWORD color;
  if (::lstrcmpiW(name, L"normalimage") == 0) {
    SetNormalImage(value);
  } else if (::lstrcmpiW(name, L"hotimage") == 0) {
    SetHotImage(value);
  } else if (::lstrcmpiW(name, L"pushedimage") == 0) {
    SetPushedImage(value);
  } else if (::lstrcmpiW(name, L"focusedimage") == 0) {
    m_sFocusedImage = value;
  } else if (::lstrcmpiW(name, L"disabledimage") == 0) {
    m_sDisabledImage = value;
  } else if (::lstrcmpiW(name, L"hottextcolor") == 0) {
    if (ParseColor(value, color)) m_dwHotTextColor = color;
  } else if (::lstrcmpiW(name, L"pushedtextcolor") == 0) {
    if (ParseColor(value, color)) m_dwPushedTextColor = color;
  } else if (::lstrcmpiW(name, L"focusedtextcolor") == 0) {
    if (ParseColor(value, color)) m_dwFocusedTextColor = color;
  } else if (::lstrcmpiW(name, L"hotbkcolor") == 0) {
    if (ParseColor(value, color)) m_dwHotBkColor = color;
  } else if (::lstrcmpiW(name, L"pushedbkcolor") == 0) {
    if (ParseColor(value, color)) m_dwPushedBkColor = color;
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CButtonUI::PaintBkColor(HDC hDC) {
  DWORD color = m_dwBackColor;
  // Pushed wins over hot, and 0 means not set: a button with a hot colour but no pushed colour
  // keeps the hot one while it is pressed under the pointer.
  if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedBkColor != 0) {
    color = m_dwPushedBkColor;
  } else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotBkColor != 0) {
    color = m_dwHotBkColor;
  }
  if (color != 0) CRenderEngine::DrawColor(hDC, m_rcItem, color);
}

void CButtonUI::PaintStatusImage(HDC hDC, const RECT& rcPaint) {
  // States are tried in order of priority. DrawImage gives false for a missing image and the next
  // one is tried, so a pressed button under the pointer without a pushed image shows its hot
  // image.
  if (!IsEnabled() && DrawImage(hDC, rcPaint, m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_PUSHED) != 0 && DrawImage(hDC, rcPaint, m_sPushedImage))
    return;
  if ((m_uButtonState & UISTATE_HOT) != 0 && DrawImage(hDC, rcPaint, m_sHotImage))
    return;
  if (IsFocused() && DrawImage(hDC, rcPaint, m_sFocusedImage)) return;
  DrawImage(hDC, rcPaint, m_sNormalImage);
}

void CButtonUI::PaintText(HDC hDC, const RECT&) {
  DWORD color = m_dwTextColor;
  if (!IsEnabled()) {
    color = m_dwDisabledTextColor;
  } else if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedTextColor != 0) {
    color = m_dwPushedTextColor;
  } else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotTextColor != 0) {
    color = m_dwHotTextColor;
  } else if (IsFocused() && m_dwFocusedTextColor != 0) {
    color = m_dwFocusedTextColor;
  }
  PaintTextWithColor(hDC, color);
}

TFocusRing FocusRingOf(const CControlUI& control) {
  const CPaintManagerUI* manager = control.GetManager();
  TFocusRing ring;
  ring.outer = control.GetPos();
  if (manager == nullptr) return ring;
  ring.outerWidth = manager->Scale(2);
  ring.innerWidth = manager->Scale(1);
  return ring;
}

// The keyboard focus: a dark ring with a white one inside it, so that it
// shows on the skin's white pages and on its blue buttons alike.
// `round` is in layout units, like every length the skin gives.
static void PaintFocusRing(HDC hDC, const CControlUI& control, SIZE round) {
  constexpr DWORD kOuter = 0xFF282A43;
  constexpr DWORD kInner = 0xFFFFFFFF;
  const CPaintManagerUI* manager = control.GetManager();
  // Rounded like the skin's buttons unless the control says otherwise.
  if (round.cx == 0 && round.cy == 0) round = {8, 8};
  round = manager->Scale(round);
  const TFocusRing ring = FocusRingOf(control);
  RECT rc = ring.outer;
  CRenderEngine::DrawRoundRect(hDC, rc, ring.outerWidth, round.cx, round.cy, kOuter);
  ::InflateRect(&rc, -ring.outerWidth, -ring.outerWidth);
  CRenderEngine::DrawRoundRect(hDC, rc, ring.innerWidth, round.cx, round.cy, kInner);
}

void CButtonUI::PaintBorder(HDC hDC) {
  CControlUI::PaintBorder(hDC);
  // Shown once the keyboard moved the focus; a skin's own focused image
  // takes its place.
  if (IsFocused() && m_sFocusedImage.empty() && m_pManager != nullptr &&
      m_pManager->IsFocusCueShown())
    PaintFocusRing(hDC, *this, m_cxyBorderRound);
}

// --- COptionUI / CCheckBoxUI -------------------------------------------------

LPVOID COptionUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Option") == 0) return this;
  return CButtonUI::GetInterface(name);
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  Invalidate();
  // The accessibility notice goes out even when triggerEvent is false, because the state has
  // changed all the same.
  if (m_pManager != nullptr) m_pManager->NotifyAccessible(EVENT_OBJECT_STATECHANGE, this);
  if (triggerEvent && m_pManager != nullptr) {
    m_pManager->SendNotify(this, L"selectchanged");
  }
}

bool COptionUI::Activate() {
  // CButtonUI's version is passed over, as it would send "click" without changing the selection.
  // Here "selectchanged" goes out first and "click" second, with the new state in place for both.
  if (!CControlUI::Activate()) return false;
  Selected(!m_bSelected);
  if (m_pManager != nullptr) m_pManager->SendNotify(this, L"click");
  return true;
}

void COptionUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  DWORD color;
  if (::lstrcmpiW(name, L"selected") == 0) {
    Selected(ParseBool(value), false);
  } else if (::lstrcmpiW(name, L"selectedimage") == 0) {
    m_sSelectedImage = value;
  } else if (::lstrcmpiW(name, L"selectedhotimage") == 0) {
    m_sSelectedHotImage = value;
  } else if (::lstrcmpiW(name, L"selectedtextcolor") == 0) {
    if (ParseColor(value, color)) m_dwSelectedTextColor = color;
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void COptionUI::PaintStatusImage(HDC hDC, const RECT& rcPaint) {
  if (m_bSelected) {
    // A selected option tries its own images before any of the button's, the disabled one
    // included; without a selected image it looks like an unselected button.
    if ((m_uButtonState & UISTATE_HOT) != 0 && DrawImage(hDC, rcPaint, m_sSelectedHotImage))
      return;
    if (DrawImage(hDC, rcPaint, m_sSelectedImage)) return;
  }
  CButtonUI::PaintStatusImage(hDC, rcPaint);
}

void COptionUI::PaintText(HDC hDC, const RECT& rcPaint) {
  // A disabled option falls through to the button's code and its disabled colour.
  if (m_bSelected && m_dwSelectedTextColor != 0 && IsEnabled()) {
    PaintTextWithColor(hDC, m_dwSelectedTextColor);
    return;
  }
  CButtonUI::PaintText(hDC, rcPaint);
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"CheckBox") == 0) return this;
  return COptionUI::GetInterface(name);
}

// --- CProgressUI -------------------------------------------------------------

LPVOID CProgressUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Progress") == 0) return this;
  return CLabelUI::GetInterface(name);
}

void CProgressUI::SetMinValue(int value) {
  m_nMin = value;
  Invalidate();
}

void CProgressUI::SetMaxValue(int value) {
  m_nMax = value;
  Invalidate();
}

void CProgressUI::SetValue(int value) {
  // The limits in force at the time of the call apply, so the range has to be set first: with 0 to
  // 100, a value of 150 becomes 100. If the maximum is below the minimum, the maximum wins, being
  // applied last.
  value = std::max(value, m_nMin);
  value = std::min(value, m_nMax);
  if (value == m_nValue) return;
  m_nValue = value;
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NotifyAccessible(EVENT_OBJECT_VALUECHANGE, this);
}

void CProgressUI::SetForeImage(LPCTSTR image) {
  m_sForeImage = image != nullptr ? image : L"";
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  if (::lstrcmpiW(name, L"foreimage") == 0) {
    SetForeImage(value);
  } else if (::lstrcmpiW(name, L"min") == 0) {
    SetMinValue(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else if (::lstrcmpiW(name, L"max") == 0) {
    SetMaxValue(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else if (::lstrcmpiW(name, L"value") == 0) {
    SetValue(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// The fore image is drawn into the done part of the bar.
void CProgressUI::PaintStatusImage(HDC hDC, const RECT& rcPaint) {
  // The range check also keeps the division below from a zero divisor.
  if (m_nMax <= m_nMin || m_sForeImage.empty()) return;
  const int width = GetWidth();
  // The product is computed in 64 bits because it can exceed an int: 1000 pixels and a value of
  // 3,000,000 give 3,000,000,000. With a width of 200 and a value of 100 in a range of 0 to 300,
  // the result is 66, rounded down.
  const int done = static_cast<int>(
      static_cast<long long>(width) * (m_nValue - m_nMin) / (m_nMax - m_nMin));
  if (done <= 0) return;
  RECT doneRect = m_rcItem;
  doneRect.right = doneRect.left + done;
  RECT clip;
  if (!::IntersectRect(&clip, &doneRect, &rcPaint)) return;
  // doneRect is passed as the image's target rectangle, so the image is laid out in the done part
  // and not across the whole bar.
  CRenderEngine::DrawImageString(hDC, m_pManager, doneRect, clip, m_sForeImage);
}

// --- CEditUI -----------------------------------------------------------------

CEditUI::~CEditUI() {
  // The manager is told first, while this object's members are still intact. The native window may
  // already be gone, since Windows destroys child windows together with their parent, hence the
  // IsWindow test.
  if (m_pManager != nullptr) m_pManager->UnregisterEdit(this);
  if (m_hEdit != nullptr && ::IsWindow(m_hEdit)) ::DestroyWindow(m_hEdit);
}

LPVOID CEditUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Edit") == 0) return this;
  return CLabelUI::GetInterface(name);
}

UINT CEditUI::GetControlFlags() const {
  return IsEnabled() ? UIFLAG_TABSTOP : 0;
}

CDuiString CEditUI::GetText() const {
  // Once the native window exists, it holds what the user typed, while m_sText has the last text
  // set from code.
  if (m_hEdit == nullptr) return m_sText;
  const int length = ::GetWindowTextLengthW(m_hEdit);
  // One extra character for the terminator that GetWindowTextW writes. The length query may report
  // more than is there, so the string is cut to the copied count afterwards.
  CDuiString text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(m_hEdit, &text[0], length + 1);
  text.resize(static_cast<size_t>(std::max(0, copied)));
  return text;
}

void CEditUI::SetText(LPCTSTR text) {
  m_sText = text != nullptr ? text : L"";
  if (m_hEdit != nullptr) ::SetWindowTextW(m_hEdit, m_sText.c_str());
  Invalidate();
  if (m_pManager != nullptr) m_pManager->NotifyAccessible(EVENT_OBJECT_VALUECHANGE, this);
}

void CEditUI::DoInit() {
  // Set before the call, because CreateNativeWindow refuses until it is true. If the control has
  // no area yet, a later SetPos creates the window.
  m_bInited = true;
  UpdateNativeWindow();
}

// Every EDIT window has the same class procedure.
static WNDPROC g_editProc = nullptr;

// The system's object for a native field tells a reader nothing under Wine:
// the field answers with the control's own object.
LRESULT CALLBACK CEditUI::NativeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Both sides are cut to 32 bits: OBJID_CLIENT is a negative constant, and on 64-bit Windows
  // lParam may or may not carry its sign extension.
  if (message == WM_GETOBJECT && static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT)) {
    auto* self = reinterpret_cast<CEditUI*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && self->m_pManager != nullptr) {
      const LRESULT answer = self->m_pManager->AnswerGetObject(hwnd, wParam, self);
      if (answer != 0) return answer;
    }
  }
  return ::CallWindowProcW(g_editProc, hwnd, message, wParam, lParam);
}

void CEditUI::PaintBorder(HDC hDC) {
  CLabelUI::PaintBorder(hDC);
  if (IsFocused() && m_pManager != nullptr && m_pManager->IsFocusCueShown())
    PaintFocusRing(hDC, *this, m_cxyBorderRound);
}

bool CEditUI::CreateNativeWindow() {
  // A refusal is not final: m_hEdit stays null and the next UpdateNativeWindow tries again.
  if (m_pManager == nullptr || !m_bInited) return false;
  HWND owner = m_pManager->GetPaintWindow();
  if (owner == nullptr) return false;
  // Created without WS_VISIBLE and without a size; UpdateNativeWindow then places and shows it.
  m_hEdit = ::CreateWindowExW(0, L"EDIT", m_sText.c_str(),
                              WS_CHILD | ES_AUTOHSCROLL | ES_LEFT, 0, 0, 0, 0,
                              owner, nullptr, CPaintManagerUI::GetInstance(), nullptr);
  if (m_hEdit == nullptr) return false;
  ::SetWindowLongPtrW(m_hEdit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The user data is set before the procedure is swapped, so NativeProc can find its control from
  // the first message on.
  g_editProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      m_hEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CEditUI::NativeProc)));
  ::SendMessageW(m_hEdit, WM_SETFONT, reinterpret_cast<WPARAM>(m_pManager->GetFont(m_iFont)),
                 FALSE);
  ::EnableWindow(m_hEdit, IsEnabled() ? TRUE : FALSE);
  m_pManager->RegisterEdit(this);
  return true;
}

// The native field sits inside the text padding, vertically centred on one
// line of its font.
void CEditUI::UpdateNativeWindow() {
  const bool show = IsVisible() && GetWidth() > 0;
  // The window is created at first need: a field that is hidden or has no width does not get one.
  // With an existing window the method goes on, so that it is moved and hidden too.
  if (m_hEdit == nullptr && (!show || !CreateNativeWindow())) return;
  const RECT pad = Scale(m_rcTextPadding);
  RECT rc = m_rcItem;
  rc.left += pad.left;
  rc.top += pad.top;
  rc.right -= pad.right;
  rc.bottom -= pad.bottom;
  int lineHeight = rc.bottom - rc.top;
  if (m_pManager != nullptr) {
    if (const TFontInfo* font = m_pManager->GetFontInfo(m_iFont)) {
      // Example at 96 DPI: a field 40 pixels high, without text padding and with a font height of
      // 16, gets a line of 16 + 2 = 18, and its top moves down by (40 - 18) / 2 = 11. A field
      // lower than the line keeps its own height.
      lineHeight = std::min(lineHeight, static_cast<int>(font->tm.tmHeight) + Scale(2));
    }
  }
  rc.top += ((rc.bottom - rc.top) - lineHeight) / 2;
  rc.bottom = rc.top + lineHeight;
  ::SetWindowPos(m_hEdit, nullptr, rc.left, rc.top, std::max(0L, rc.right - rc.left),
                 std::max(0L, rc.bottom - rc.top), SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(m_hEdit, show ? SW_SHOWNA : SW_HIDE);
}

void CEditUI::OnDpiChanged() {
  if (m_hEdit == nullptr || m_pManager == nullptr) return;
  ::SendMessageW(m_hEdit, WM_SETFONT, reinterpret_cast<WPARAM>(m_pManager->GetFont(m_iFont)),
                 TRUE);
  UpdateNativeWindow();
}

void CEditUI::SetPos(RECT rc, bool needInvalidate) {
  CLabelUI::SetPos(rc, needInvalidate);
  UpdateNativeWindow();
}

void CEditUI::SetInternVisible(bool visible) {
  CLabelUI::SetInternVisible(visible);
  // Hiding has to be immediate, because the native window is not part of the control's painting.
  // Showing waits for the next UpdateNativeWindow, which places the window first.
  if (m_hEdit != nullptr && !IsVisible()) ::ShowWindow(m_hEdit, SW_HIDE);
}

void CEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  if (m_hEdit != nullptr && !IsVisible()) ::ShowWindow(m_hEdit, SW_HIDE);
}

void CEditUI::SetEnabled(bool enabled) {
  CLabelUI::SetEnabled(enabled);
  // The native window receives input itself, so its own enabled state must be switched as well.
  if (m_hEdit != nullptr) ::EnableWindow(m_hEdit, enabled ? TRUE : FALSE);
}

void CEditUI::SetFocus() {
  CLabelUI::SetFocus();
}

bool CEditUI::Activate() {
  if (!CControlUI::Activate()) return false;
  SetFocus();
  return true;
}

void CEditUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  DWORD color;
  if (::lstrcmpiW(name, L"bkcolor") == 0) {
    // The native field paints its own background: keep a brush for it.
    if (ParseColor(value, color)) {
      m_dwEditBkColor = color;
      // With zero alpha the painted background is left alone, and OnCtlColor uses white for the
      // native field.
      if ((color >> 24) != 0) SetBkColor(color);
    }
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

LRESULT CEditUI::OnCtlColor(HDC hDC) {
  // A transparent layout colour means "the field's usual white".
  const DWORD argb = (m_dwEditBkColor >> 24) == 0 ? 0xFFFFFFFF : m_dwEditBkColor;
  // The brush stays owned by this control: the caller gets the bare handle and must not delete it.
  if (!m_hBrush) m_hBrush.reset(::CreateSolidBrush(ArgbToColorRef(argb)));
  ::SetTextColor(hDC, ArgbToColorRef(m_dwTextColor));
  ::SetBkColor(hDC, ArgbToColorRef(argb));
  return reinterpret_cast<LRESULT>(m_hBrush.get());
}

}  // namespace DuiLib
