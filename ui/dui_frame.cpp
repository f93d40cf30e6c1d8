#include "ui/dui_frame.h"

#include <cwchar>

using DuiLib::CDuiString;
using DuiLib::UILIB_RESOURCETYPE;

namespace {

// What a screen reader offers to do with a control, in the skin's language.
DuiLib::AccessibleActionNames ActionNames() {
  DuiLib::AccessibleActionNames names;
  names.press = L"按下";
  names.follow = L"跳转";
  names.choose = L"选择";
  names.check = L"选中";
  names.uncheck = L"取消选中";
  return names;
}

}  // namespace

CDuiFrame::CDuiFrame(const FrameConfig& config)
    : resourceKind_(config.resourceKind),
      resourceId_(config.resourceId),
      skinFolder_(config.skinFolder),
      skinFile_(config.skinFile),
      windowClassName_(config.windowClassName) {
  m_PaintManager.SetAccessibleActionNames(ActionNames());
}

LPCTSTR CDuiFrame::GetWindowClassName() const { return windowClassName_.c_str(); }

CDuiString CDuiFrame::GetSkinFolder() { return skinFolder_; }

CDuiString CDuiFrame::GetSkinFile() { return skinFile_; }

UILIB_RESOURCETYPE CDuiFrame::GetResourceType() const {
  return static_cast<UILIB_RESOURCETYPE>(resourceKind_);
}

// The numeric id travels inside the pointer value itself, so the result must not be read as text.
LPCTSTR CDuiFrame::GetResourceID() const {
  return MAKEINTRESOURCEW(resourceId_);
}

void CDuiFrame::InitWindow() {
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style &= ~(WS_CAPTION | WS_MAXIMIZEBOX);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  ApplyShadowAttributes();
}

// Reads a decimal integer; false when the text has none.
static bool ReadInteger(const std::wstring& text, int& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const long parsed = std::wcstol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  value = static_cast<int>(parsed);
  return true;
}

void CDuiFrame::ApplyShadowAttributes() {
  const CDuiString show = m_PaintManager.GetWindowCustomAttribute(L"showshadow");
  // A missing attribute compares unequal too, so no shadow is created unless the skin asks for
  // one; the case of "true" does not matter.
  if (::lstrcmpiW(show.c_str(), L"true") != 0) return;
  shadow_.SetDpi(m_PaintManager.GetDpi());
  shadow_.CreateShadow(m_hWnd);
  int value = 0;
  // Out-of-range values are refused by the setters and leave the defaults.
  if (ReadInteger(m_PaintManager.GetWindowCustomAttribute(L"shadowsize"), value))
    shadow_.SetShadowSize(value);
  if (ReadInteger(m_PaintManager.GetWindowCustomAttribute(L"shadowsharpness"), value))
    shadow_.SetShadowSharpness(value);
  if (ReadInteger(m_PaintManager.GetWindowCustomAttribute(L"shadowdarkness"), value))
    shadow_.SetShadowDarkness(value);
  const CDuiString position = m_PaintManager.GetWindowCustomAttribute(L"shadowposition");
  if (!position.empty()) {
    // "x<one separator>y"
    wchar_t* end = nullptr;
    const long x = std::wcstol(position.c_str(), &end, 10);
    // For "3,-4", x is 3 and `end` rests on the comma, so y is read from "-4". A lone "3" stops at
    // the terminator and leaves the position alone.
    if (end != position.c_str() && *end != L'\0') {
      const wchar_t* yText = end + 1;
      wchar_t* yEnd = nullptr;
      const long y = std::wcstol(yText, &yEnd, 10);
      if (yEnd != yText) shadow_.SetShadowPosition(static_cast<int>(x), static_cast<int>(y));
    }
  }
  CDuiString color = m_PaintManager.GetWindowCustomAttribute(L"shadowcolor");
  if (!color.empty()) {
    const wchar_t* digits = color.c_str();
    if (*digits == L'#') ++digits;
    wchar_t* end = nullptr;
    // "#FF8000" becomes 0xFF8000, which as a COLORREF means blue 255, green 128 and red 0.
    const unsigned long number = std::wcstoul(digits, &end, 16);
    // The number as written: its lowest byte is red (not #AARRGGBB).
    if (end != digits) shadow_.SetShadowColor(static_cast<COLORREF>(number));
  }
}

LRESULT CDuiFrame::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                  bool& bHandled) {
  // Escape is consumed here, so the base class never gets to act on it.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    return 0;
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}
