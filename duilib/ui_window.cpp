/*
 * Ties a Win32 window to a C++ object and builds a frameless, skinned window on top of it. WndProc
 * finds the object through the window's user data and passes messages to HandleMessage. There
 * WindowImplBase tries its own handlers, then HandleCustomMessage, then the paint manager, and
 * finally the system default. WM_CREATE loads the skin and attaches the control tree, whose clicks
 * come back through Notify to OnClick. ShowModal runs a nested message loop and returns
 * m_closeCode, which WndProc fills from WM_CLOSE.
 */
#include "duilib/ui_window.h"

#include <windowsx.h>

#include <cwchar>

#include "duilib/ui_builder.h"
#include "duilib/ui_control.h"

namespace DuiLib {

// --- CWindowWnd --------------------------------------------------------------

bool CWindowWnd::RegisterWindowClass() {
  // Runs for each Create, so a later window of the same class finds it registered already, and
  // that counts as success. The first registration then stays in force: types sharing a class name
  // also share its style.
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &CWindowWnd::WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  if (::RegisterClassExW(&wc) != 0) return true;
  return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        int x, int y, int cx, int cy, HMENU hMenu) {
  // One object serves one window at a time; a second can be created only after WM_NCDESTROY has
  // cleared the handle.
  if (m_hWnd != nullptr) return nullptr;
  if (!RegisterWindowClass()) return nullptr;
  ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                    hwndParent, hMenu, CPaintManagerUI::GetInstance(), this);
  // WndProc sets m_hWnd while CreateWindowExW is still running, from the `this` passed as the last
  // argument. If the window is destroyed during creation, the member has been cleared again and
  // null is returned.
  return m_hWnd;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (m_hWnd == nullptr) return;
  ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::MessageLoopUntilGone(HWND window) {
  MSG msg = {};
  // Checked after each message, so the loop ends as soon as the handler that destroyed the window
  // returns. GetMessageW takes messages for all windows of the thread, which keeps the others
  // painting meanwhile.
  while (::IsWindow(window)) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns -1 on an error, when `msg` holds nothing to dispatch.
    if (got == -1) break;
    if (got == 0) {
      // Leave the quit for the loop outside.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // The toolkit sees the message first; a true result means it is used up and must not be
    // dispatched again.
    if (CPaintManagerUI::TranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

namespace {

// Passed through EnumThreadWindows: `owner` and `except` go in, `found` comes out and stays null
// without a match.
struct OtherBox {
  HWND owner;
  HWND except;
  HWND found;
};

// Returning FALSE stops the enumeration at the first match. Hidden and disabled windows are passed
// over because they cannot take the keyboard.
BOOL CALLBACK FindOtherBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<OtherBox*>(param);
  if (window != search->except && ::GetWindow(window, GW_OWNER) == search->owner &&
      ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

UINT CWindowWnd::ShowModal() {
  if (m_hWnd == nullptr) return 0;
  // A local copy is needed, because m_hWnd is null by the time the loop ends.
  HWND window = m_hWnd;
  HWND owner = ::GetWindow(window, GW_OWNER);
  // A box opened over another box of the same owner finds the owner
  // disabled already and leaves it so: the owner comes back only when the
  // outermost box closes.
  const bool ownerWasEnabled = owner != nullptr && ::IsWindowEnabled(owner);
  ::ShowWindow(window, SW_SHOWNORMAL);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  // Reset so that a window destroyed without WM_CLOSE reports 0 and not the code of an earlier
  // run.
  m_closeCode = 0;
  MessageLoopUntilGone(window);
  if (ownerWasEnabled) {
    ::EnableWindow(owner, TRUE);
    ::SetFocus(owner);
  } else if (owner != nullptr) {
    // The box below this one takes the keyboard back.
    OtherBox below = {owner, window, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindOtherBox, reinterpret_cast<LPARAM>(&below));
    if (below.found != nullptr) ::SetFocus(below.found);
  }
  // Read after the window is gone, so the object has to outlive it: a type shown this way must not
  // delete itself in OnFinalMessage.
  return m_closeCode;
}

// The message is posted, not sent, so the calling handler finishes before the window goes away.
// `nRet` travels in wParam and becomes the result of ShowModal.
void CWindowWnd::Close(UINT nRet) {
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
  if (m_hWnd == nullptr) return;
  RECT rc;
  ::GetWindowRect(m_hWnd, &rc);
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(::MonitorFromWindow(owner != nullptr ? owner : m_hWnd,
                                        MONITOR_DEFAULTTONEAREST),
                    &info);
  const RECT area = info.rcWork;
  RECT centre = area;
  // A minimised owner has no useful position, so the window is then centred in the monitor's work
  // area, as it is without an owner.
  if (owner != nullptr && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &centre);
  }
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  // For an owner from 100 to 500 and a window 200 wide, x is 300 - 100 = 200.
  int x = (centre.left + centre.right) / 2 - w / 2;
  int y = (centre.top + centre.bottom) / 2 - h / 2;
  // Right and bottom are corrected first, left and top last. A window larger than the work area
  // thus keeps its top left corner, where the caption is, in view.
  if (x + w > area.right) x = area.right - w;
  if (y + h > area.bottom) y = area.bottom - h;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
  if (m_hWnd == nullptr) return;
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  // Loads at the exact system size, so that Windows picks the best matching image of the resource
  // for each use. When loading fails the result is null and the window keeps the icon it has.
  auto load = [&](int metricX, int metricY) {
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(nRes), IMAGE_ICON,
                                           ::GetSystemMetrics(metricX),
                                           ::GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
  };
  if (HICON big = load(SM_CXICON, SM_CYICON))
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = load(SM_CXSMICON, SM_CYSMICON))
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam) != FALSE;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

// Windows calls a plain function, so the object pointer has to be kept with the window.
LRESULT CALLBACK CWindowWnd::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (uMsg == WM_NCCREATE) {
    auto* create = reinterpret_cast<LPCREATESTRUCTW>(lParam);
    self = static_cast<CWindowWnd*>(create->lpCreateParams);
    // Set before the first HandleMessage, so handlers can use m_hWnd already during creation.
    self->m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  }
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is linked
  // yet.
  if (self == nullptr) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  // Stored before the handler runs, since the handler may destroy the window. A WM_CLOSE from the
  // system menu carries 0, so closing that way yields 0.
  if (uMsg == WM_CLOSE) self->m_closeCode = static_cast<UINT>(wParam);
  // The last message of a window. The handler runs while the link still exists, then the link and
  // handle are cleared, and OnFinalMessage comes last because it may delete the object; after it
  // only the local `result` is touched.
  if (uMsg == WM_NCDESTROY) {
    const LRESULT result = self->HandleMessage(uMsg, wParam, lParam);
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hWnd);
    return result;
  }
  return self->HandleMessage(uMsg, wParam, lParam);
}

// --- CNotifyPump -------------------------------------------------------------

bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
  if (msg.sType == L"click") {
    OnClick(msg);
    return true;
  }
  return false;
}

// --- WindowImplBase ----------------------------------------------------------

static WindowImplBase::LayoutFailureHandler& LayoutFailure() {
  // Built on first use and shared by all windows, so it can be set before any window exists. It
  // stays empty until then, which is why OnCreate tests it before calling.
  static WindowImplBase::LayoutFailureHandler handler;
  return handler;
}

void WindowImplBase::SetLayoutFailureHandler(LayoutFailureHandler handler) {
  LayoutFailure() = std::move(handler);
}

// The manager was given a pointer to this object for both roles, so they are withdrawn before the
// object goes.
WindowImplBase::~WindowImplBase() {
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.RemoveMessageFilter(this);
}

void WindowImplBase::Notify(TNotifyUI& msg) { NotifyPump(msg); }

// The message filter registered in OnCreate. `bHandled` is changed only when the key was used,
// otherwise the caller's value stands.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM,
                                       bool& bHandled) {
  if (uMsg == WM_KEYDOWN) {
    const LRESULT result = ResponseDefaultKeyEvent(wParam);
    if (result != 0) {
      bHandled = true;
      return 0;
    }
  }
  return 0;
}

// Nonzero means the key was used. Escape closes with IDCANCEL, which is 2, so a modal caller can
// tell it from the close button's 1.
LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam == VK_ESCAPE) {
    Close(IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  // The control names written in the layout select the action; other names are ignored here.
  const CDuiString name = msg.pSender->GetName();
  if (name == L"closebtn") {
    Close(1);
  } else if (name == L"minbtn") {
    // The same command the system menu sends, so Windows does the resizing and keeps the restore
    // position itself.
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = true;
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  // The skin draws its own caption, so the system's is taken off.
  style &= ~WS_CAPTION;
  style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);

  m_PaintManager.Init(m_hWnd);
  m_PaintManager.AddMessageFilter(this);
  CDuiString folder = GetSkinFolder();
  CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + folder).c_str());

  const UILIB_RESOURCETYPE type = GetResourceType();
  m_PaintManager.SetResourceType(type);
  // The archive has to be attached before the builder runs, as the layout file is read from it.
  if (type == UILIB_ZIPRESOURCE &&
      !CPaintManagerUI::AttachArchiveFromResource(CPaintManagerUI::GetInstance(),
                                                  GetResourceID())) {
    // No skin at all: the window stays, without controls.
    return 0;
  }
  CDialogBuilder builder;
  const CDuiString skinFile = GetSkinFile();
  CControlUI* root = builder.Create(skinFile, this, &m_PaintManager);
  // Returning 0 lets creation go on with an empty window, while -1 would destroy it. The handler,
  // if set, learns which layout failed.
  if (root == nullptr) {
    if (LayoutFailure()) LayoutFailure()(skinFile.c_str());
    return 0;
  }
  // The order matters: the tree is attached before InitWindow, so that code can already look up
  // controls, and "windowinit" is sent last, once this object listens as a notifier.
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  InitWindow();
  m_PaintManager.SendNotify(root, L"windowinit");
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& bHandled) {
  bHandled = true;
  // These macros keep the sign, which matters on a monitor left of or above the primary one, where
  // coordinates are negative.
  POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // The left and right values are distances from the client edges, while top and bottom are
  // positions. At 96 DPI {0, 0, 0, 30} covers the top 30 rows over the full width. HTCAPTION there
  // lets Windows drag the window; elsewhere the answer is HTCLIENT.
  const RECT caption = m_PaintManager.Scale(m_PaintManager.GetCaptionRect());
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
      pt.y >= caption.top && pt.y < caption.bottom) {
    CControlUI* control = m_PaintManager.FindControl(pt);
    // Buttons, boxes, lists and fields inside the caption stay clickable.
    if (control == nullptr || (control->GetInterface(L"Button") == nullptr &&
                               control->GetInterface(L"Edit") == nullptr &&
                               control->GetInterface(L"Combo") == nullptr))
      return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM wParam, LPARAM, bool& bHandled) {
  // Left unhandled on purpose, so the message also reaches HandleCustomMessage and the paint
  // manager.
  bHandled = false;
  if (wParam != SIZE_MINIMIZED) UpdateRegion();
  return 0;
}

void WindowImplBase::UpdateRegion() {
  const SIZE round = m_PaintManager.Scale(m_PaintManager.GetRoundCorner());
  // Without round corners no region is set, and the window keeps the shape it has.
  if (round.cx == 0 && round.cy == 0) return;
  RECT rc;
  ::GetWindowRect(m_hWnd, &rc);
  ::OffsetRect(&rc, -rc.left, -rc.top);
  // Region coordinates start at the window's own corner, hence the shift to zero above. The right
  // and bottom edges are exclusive, so without the + 1 the last column and row would be cut off.
  HRGN region = ::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, round.cx,
                                     round.cy);
  // The window owns the region from here on.
  ::SetWindowRgn(m_hWnd, region, TRUE);
}

// The suggested rectangle keeps the window where the user sees it, at the
// size for the new DPI; the tree is laid out anew for it.
LRESULT WindowImplBase::OnDpiChanged(UINT, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  bHandled = true;
  // The DPI has to be set before the resize, because SetWindowPos sends WM_SIZE and UpdateRegion
  // then scales with the new value.
  m_PaintManager.SetDpi(HIWORD(wParam));
  const auto* suggested = reinterpret_cast<const RECT*>(lParam);
  if (suggested != nullptr) {
    ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The corners change with the DPI even where the size does not.
  UpdateRegion();
  m_PaintManager.NeedUpdate();
  return 0;
}

// The hook for derived windows: setting `bHandled` to true stops the message before the paint
// manager and the default see it.
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  // Starts as true, so a case that only sets `lRes` counts as handled; the handlers write their
  // own answer.
  bool bHandled = true;
  switch (uMsg) {
    case WM_CREATE:
      lRes = OnCreate(uMsg, wParam, lParam, bHandled);
      break;
    case WM_CLOSE:
      lRes = OnClose(uMsg, wParam, lParam, bHandled);
      break;
    case WM_DESTROY:
      lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
      break;
    case WM_NCACTIVATE:
      // The default would paint a system caption over the skin, so it is left out unless the
      // window is minimised. TRUE for wParam 0 allows the deactivation.
      if (::IsIconic(m_hWnd)) {
        bHandled = false;
      } else {
        lRes = (wParam == 0) ? TRUE : FALSE;
      }
      break;
    case WM_NCCALCSIZE:
      // Returning 0 with the rectangle unchanged makes the client area fill the whole window, so
      // no frame is left.
      lRes = 0;
      break;
    case WM_NCPAINT:
      lRes = 0;
      break;
    case WM_NCHITTEST:
      lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
      break;
    case WM_SIZE:
      lRes = OnSize(uMsg, wParam, lParam, bHandled);
      break;
    case WM_DPICHANGED:
      lRes = OnDpiChanged(uMsg, wParam, lParam, bHandled);
      break;
    default:
      bHandled = false;
      break;
  }
  if (bHandled) return lRes;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  // On true the manager has put its answer in `lRes`; on false the system default decides.
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
