// Basic types of the window toolkit: notifications, events, the interfaces a
// window implements, and the parsers for layout attribute values.
// Everything in the toolkit runs on the thread that owns the window.
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {

using CDuiString = std::wstring;

class CControlUI;
class CPaintManagerUI;

// Where a window's layout comes from (the frame's resource kind).
enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,         // loose files under the resource path
  UILIB_ZIP = 2,          // not supported: kept for numbering
  UILIB_RESOURCE = 3,     // not supported: kept for numbering
  UILIB_ZIPRESOURCE = 4,  // archive stored as a "ZIPRES" resource
};

// A notification sent to the window's notifiers ("click", "selectchanged",
// "tabselect", "itemselect", "timer", "windowinit", or a window's own).
struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

enum UIEVENT_TYPE {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_TIMER,  // wParam: the control's timer id
};

// An input or timer event delivered to one control.
struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  wchar_t chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Control states (bits).
enum {
  UISTATE_FOCUSED = 0x01,
  UISTATE_SELECTED = 0x02,
  UISTATE_DISABLED = 0x04,
  UISTATE_HOT = 0x08,
  UISTATE_PUSHED = 0x10,
  UISTATE_CAPTURED = 0x40,
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// A window-message filter. Setting bHandled stops the message there and the
// result is the answer.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                 bool& bHandled) = 0;
};

// Asked by the layout builder for every element the toolkit does not know;
// null skips the element. The created control belongs to the control tree.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// Attribute value parsers. Each returns false (leaving `out` alone) when the
// text does not have the form.
bool ParseRect(const wchar_t* text, RECT& out);      // "L,T,R,B"
bool ParseSize(const wchar_t* text, SIZE& out);      // "W,H"
bool ParseColor(const wchar_t* text, DWORD& argb);   // "#AARRGGBB", "0x..."
inline bool ParseBool(const wchar_t* text) {
  return text != nullptr && ::lstrcmpiW(text, L"true") == 0;
}
inline COLORREF ArgbToColorRef(DWORD argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

}  // namespace DuiLib
