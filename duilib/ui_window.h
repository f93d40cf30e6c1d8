// Windows of the toolkit.
//
// CWindowWnd wraps one Win32 window: class registration, creation, the modal
// loop, centring and closing. WindowImplBase adds the skinned window: on
// WM_CREATE it builds the layout named by GetSkinFile from the source named
// by GetResourceType/GetResourceID, attaches it to its CPaintManagerUI and
// calls InitWindow; it is the window's notifier, message filter and builder
// callback. UI thread only.
#pragma once

#include <windows.h>

#include <functional>

#include "duilib/ui_defs.h"
#include "duilib/ui_manager.h"

namespace DuiLib {

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  bool RegisterWindowClass();
  // Null when the window could not be created.
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle,
              DWORD dwExStyle, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT,
              int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT,
              HMENU hMenu = nullptr);
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Shows the window, disables its owner and dispatches the thread's
  // messages until the window is gone; then gives the owner back the
  // enabled state it had and, if that was enabled, the focus (else the
  // focus goes to another window of that owner still open, the box below
  // a nested one). A WM_QUIT ends the loop and is posted again.
  // Returns the code the window was closed with (Close).
  UINT ShowModal();
  // Posts a close request carrying `nRet`.
  void Close(UINT nRet = IDOK);
  // Over the owner's window when it has an owner that is not minimised,
  // else on the work area of the nearest monitor; kept inside that area.
  void CenterWindow();
  void SetIcon(UINT nRes);
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

  // Runs one thread message loop until `window` is gone; used by ShowModal.
  static void MessageLoopUntilGone(HWND window);

 protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND) {}

  static LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam,
                                  LPARAM lParam);

  HWND m_hWnd = nullptr;
  UINT m_closeCode = 0;
};

// Routes notifications to the window's handlers ("click" to OnClick).
class CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;
  bool NotifyPump(TNotifyUI& msg);

 protected:
  virtual void OnClick(TNotifyUI&) {}
};

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override;

  CPaintManagerUI& GetManager() { return m_PaintManager; }

  // Notifications from the controls; the default routes "click" to OnClick.
  void Notify(TNotifyUI& msg) override;
  // The default filter: the default key responses, nothing else.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam,
                         bool& bHandled) override;
  CControlUI* CreateControl(LPCTSTR) override { return nullptr; }

  // What a window does when its layout cannot be loaded; the program decides
  // (the installer tells the user and ends). The handler runs on the thread
  // creating the window, inside WM_CREATE. Without one, or when the handler
  // returns, the window stays without controls. Set it before any window is
  // made, from the UI thread.
  using LayoutFailureHandler = std::function<void(LPCTSTR skinFile)>;
  static void SetLayoutFailureHandler(LayoutFailureHandler handler);

 protected:
  LPCTSTR GetWindowClassName() const override = 0;
  virtual void InitWindow() {}
  virtual CDuiString GetSkinFolder() { return CDuiString(); }
  virtual CDuiString GetSkinFile() = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
  virtual LPCTSTR GetResourceID() const { return L""; }

  // "closebtn" closes with code 1, "minbtn" minimises, "maxbtn" maximises,
  // "restorebtn" restores.
  void OnClick(TNotifyUI& msg) override;
  // Escape closes the window with IDCANCEL; other keys are not handled.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                      bool& bHandled);
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam,
                           bool& bHandled);
  virtual LRESULT OnClose(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
  }
  virtual LRESULT OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
  }
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam,
                              bool& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam,
                         bool& bHandled);
  // WM_DPICHANGED: the layout at the new DPI, in the rectangle the system
  // suggests (Windows sends it; under Wine only a test does).
  virtual LRESULT OnDpiChanged(UINT uMsg, WPARAM wParam, LPARAM lParam,
                               bool& bHandled);
  // The window region's round corners at the window's size and DPI.
  void UpdateRegion();

  CPaintManagerUI m_PaintManager;
};

}  // namespace DuiLib
