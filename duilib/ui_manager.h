// CPaintManagerUI: one per window. Owns the control tree, the fonts and the
// window's image cache; lays out, paints (double-buffered into a 32-bit DIB),
// routes mouse and keyboard input, moves the focus with Tab, runs per-control
// timers and delivers notifications synchronously or queued.
//
// Process-wide: the module instance, the resource path, the cached archive
// (opened once through the installer's IArchiveReader and reused by every
// later window) and the language-string table. UI thread only.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "duilib/ui_accessible.h"
#include "duilib/ui_defs.h"
#include "duilib/ui_dpi.h"
#include "duilib/ui_render.h"
#include "utils/mutex.h"
#include "utils/unique_handle.h"

namespace DuiLib {

class CControlUI;
class CEditUI;

// A font of the layout made for one DPI: iSize is the layout's pixel height
// at 96 DPI, hFont and tm are at the window's DPI.
struct TFontInfo {
  Utils::unique_hfont hFont;
  CDuiString sFontName;
  int iSize = 0;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  TEXTMETRICW tm = {};
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // --- process-wide -------------------------------------------------------
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // Directory of the module, with a trailing backslash.
  static CDuiString GetInstancePath();
  static void SetResourcePath(LPCTSTR path);  // a trailing "\" is added
  static const CDuiString& GetResourcePath();

  // Attaches the archive stored as resource `id` of type "ZIPRES" in the
  // module as the cached archive, unless one is attached already. False when
  // the resource is missing or empty, no reader is set, or it does not open.
  static bool AttachArchiveFromResource(HINSTANCE module, LPCTSTR id);
  static bool HasCachedArchive();
  // Copies entry `name` of the cached archive into `out`.
  static bool ReadArchiveEntry(const CDuiString& name,
                               std::vector<unsigned char>& out);
  // Closes the cached archive, so the next window opens it anew.
  // The cached archive's Complete: called once the first window is painted.
  static void CompleteCachedArchive();
  static void ReleaseCachedArchiveForTesting();

  // Language strings referenced as "%[id]" in texts. Replaces an earlier
  // text of the same id.
  static void AddMultiLanguageString(int id, LPCTSTR text);
  static LPCTSTR GetMultiLanguageString(int id);  // null when absent
  static void RemoveAllMultiLanguageStrings();
  static CDuiString ProcessMultiLanguageTokens(const CDuiString& text);

  // Runs the message filters of the window a keyboard message for one of
  // its child windows (the native edit fields) belongs to, and moves the
  // focus for Tab there. True when the message must not be dispatched.
  static bool TranslateMessage(const MSG* msg);

  // Every window made from now on takes `dpi` as its own instead of asking
  // the system; 0 asks again.
  static void SetDpiOverrideForTesting(int dpi);

  // --- one window ---------------------------------------------------------
  // Binds the window and takes its DPI.
  void Init(HWND hWnd);
  HWND GetPaintWindow() const { return m_hWndPaint; }
  // Where layouts are read from: UILIB_FILE (loose files under the resource
  // path) or UILIB_ZIPRESOURCE (the cached archive).
  void SetResourceType(int type) { m_resourceType = type; }
  int GetResourceType() const { return m_resourceType; }
  bool LoadSkinFile(const CDuiString& name, std::vector<unsigned char>& out,
                    size_t maxBytes) const;

  // Takes ownership of the tree and initialises its controls.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_pRoot; }
  CControlUI* FindControl(LPCTSTR name) const;
  CControlUI* FindControl(POINT pt) const;
  static CControlUI* FindSubControlByName(CControlUI* parent, LPCTSTR name);
  // Called by a control being destroyed: drops every reference to it.
  void ReapObjects(CControlUI* control);

  // The window's DPI (96 until Init) and lengths of the 96-DPI layout at it.
  // Positions (GetPos, the mouse) are window pixels; the sizes, paddings and
  // insets that controls keep are layout lengths, scaled where they are used.
  int GetDpi() const { return m_dpi; }
  int Scale(int value) const { return ScaleForDpi(value, m_dpi); }
  SIZE Scale(SIZE size) const { return ScaleForDpi(size, m_dpi); }
  RECT Scale(const RECT& rc) const { return ScaleForDpi(rc, m_dpi); }
  // The window moved to a screen of another DPI: fonts and images for that
  // DPI, the native fields follow, the tree is laid out again. The caller
  // places the window (WM_DPICHANGED's rectangle).
  void SetDpi(int dpi);

  // Window attributes from the layout, in layout lengths; the window is
  // sized to the initial size at its DPI.
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  RECT GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
  void AddWindowCustomAttribute(LPCTSTR name, LPCTSTR value);
  // Empty when the layout did not give the attribute.
  CDuiString GetWindowCustomAttribute(LPCTSTR name) const;

  // Fonts; index -1 (or an unknown one) gives the default font. Each is
  // made at the window's DPI when first asked for there, and kept for the
  // window's life (a native field may still hold an earlier DPI's font).
  void AddFont(int id, LPCTSTR name, int size, bool bold, bool underline,
               bool italic, bool isDefault);
  HFONT GetFont(int index);
  const TFontInfo* GetFontInfo(int index);

  // The window's image cache: every name (with its mask) is decoded once
  // for each size it is drawn at. Archive first, then a plain file path
  // relative to the current directory, then relative to the resource path.
  // `drawn` is the size a whole image is stretched to ({0, 0}: none). At 96
  // DPI a PNG drawn smaller than it is comes at that size, anything else at
  // its own. At any other DPI the image is at the window's scale: at
  // `drawn`, or, for {0, 0}, at its own size scaled; above 96 DPI from
  // "name@2x.ext" (drawn at twice the size) when there is one.
  // Null when none of the places holds it or it does not decode.
  const TImageInfo* GetImageEx(const CDuiString& name, bool hasMask = false,
                               DWORD mask = 0, SIZE drawn = {0, 0});
  size_t GetImageCacheSizeForTesting() const { return m_images.size(); }

  // Notifications, for the window's thread like every other member.
  // Synchronous ones are delivered at once; queued ones (`async`) after the
  // current message, in the order queued. The queue takes a lock, so a stray
  // call from another thread does no harm, but work from other threads
  // reaches a window through the program's own route (the installer's is
  // CInstallEventRelay), never through the toolkit.
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void SendNotify(TNotifyUI& msg, bool async = false);
  void SendNotify(CControlUI* control, LPCTSTR type, WPARAM wParam = 0,
                  LPARAM lParam = 0, bool async = false);

  // Filters run, in the order added, before the toolkit handles a message.
  void AddMessageFilter(IMessageFilterUI* filter);
  void RemoveMessageFilter(IMessageFilterUI* filter);

  // Per-control timers, delivered as UIEVENT_TIMER events. Arming an id that
  // already runs on the control leaves it alone (false).
  bool SetTimer(CControlUI* control, UINT id, UINT elapse);
  bool KillTimer(CControlUI* control, UINT id);
  void KillTimer(CControlUI* control);
  bool HasTimer(CControlUI* control, UINT id) const;
  // The interval of a running timer, 0 when it is not armed.
  UINT GetTimerIntervalForTesting(CControlUI* control, UINT id) const;

  // Focus and Tab order (buttons, boxes, edits that are visible and enabled).
  CControlUI* GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI* control);
  void SetFocusNeeded(CControlUI* control) { SetFocus(control); }
  // The focused control is hidden or disabled: the focus leaves it, and
  // comes back to it when it is usable again (or the window gets the focus
  // back while it is) unless the focus has been put elsewhere meanwhile; so
  // a button that is disabled while its box is open has the focus again
  // after the box.
  void DropFocus(CControlUI* control);
  // Called by a control that became visible or enabled.
  void ControlBack(CControlUI* control);
  bool SetNextTabControl(bool forward = true);
  // The focus on `control` with its frame shown, as a dialog opens with its
  // default button: the keyboard user sees at once what Enter presses.
  void SetFocusShown(CControlUI* control);
  // The focus frame shows once the keyboard moved the focus, not after a
  // mouse click (the platform's keyboard cues).
  bool IsFocusCueShown() const { return m_bFocusCue; }

  // Layout and painting. NeedUpdate marks the layout dirty; the next paint
  // lays out first, then paints. UpdateLayout lays out now.
  void NeedUpdate();
  void UpdateLayout();
  void Invalidate();
  void Invalidate(const RECT& rc);
  // Paints the whole tree into `hDC` (a 32-bit memory DC), laying out first
  // if needed. Used for WM_PAINT and for off-screen captures.
  void Render(HDC hDC, const RECT& rcPaint);

  // The window's message entry. True when handled; `lRes` is the answer.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // Screen readers (ui_accessible.h). NotifyAccessible raises an
  // EVENT_OBJECT_... for a control of this window's tree; AnswerGetObject
  // answers WM_GETOBJECT for OBJID_CLIENT of `hwnd` (the window, or a native
  // child of `control`), 0 when the system's answer must do.
  void NotifyAccessible(DWORD event, CControlUI* control);
  LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, CControlUI* control);
  // The words a screen reader offers for the default actions.
  void SetAccessibleActionNames(const AccessibleActionNames& names) {
    m_accessibility.SetActionNames(names);
  }

  // The native edit fields register here (WM_CTLCOLOREDIT, focus sync).
  void RegisterEdit(CEditUI* edit);
  void UnregisterEdit(CEditUI* edit);

 private:
  struct TimerInfo {
    CControlUI* sender;
    UINT id;
    UINT localId;
    UINT elapse;
  };
  std::unique_ptr<TImageInfo> DecodeImage(const std::vector<unsigned char>& bytes, bool hasMask,
                                          DWORD mask, SIZE drawn);
  const TImageInfo* GetScaledImage(const CDuiString& name, bool hasMask, DWORD mask, SIZE drawn);
  void DeliverQueuedNotifications();
  void CollectTabStops(CControlUI* control, std::vector<CControlUI*>& out) const;
  void SetHot(CControlUI* control, POINT pt);
  void Paint();
  bool OnKeyDown(WPARAM key);

  // First, so that it is undone after everything else has gone.
  Utils::unique_com_apartment m_comApartment;
  HWND m_hWndPaint = nullptr;
  int m_resourceType = UILIB_FILE;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pFocusToRestore = nullptr;  // see DropFocus
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  bool m_bUpdateNeeded = true;
  bool m_bMouseTracking = false;
  bool m_bFocusCue = false;
  SIZE m_szInitWindowSize = {0, 0};
  RECT m_rcCaption = {0, 0, 0, 0};
  SIZE m_szRoundCorner = {0, 0};
  std::map<CDuiString, CDuiString> m_customAttributes;
  struct FontSpec {
    CDuiString name;
    int size;
    bool bold;
    bool underline;
    bool italic;
  };
  const TFontInfo* MakeFont(int id, int dpi);
  int m_dpi = kLayoutDpi;
  std::map<int, FontSpec> m_fontSpecs;
  std::map<std::pair<int, int>, TFontInfo> m_fonts;  // (dpi, id)
  int m_defaultFont = -1;
  std::map<int, TFontInfo> m_systemFonts;  // by dpi
  // Name, mask, drawn width and height. An image decoded at its own size is
  // shared by every drawn size that is that size or larger.
  using ImageKey = std::tuple<CDuiString, DWORD, LONG, LONG>;
  std::map<ImageKey, std::shared_ptr<const TImageInfo>> m_images;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
  Utils::Mutex m_asyncLock;  // guards m_asyncNotify only
  std::deque<TNotifyUI> m_asyncNotify;
  std::vector<TimerInfo> m_timers;
  UINT m_nextTimerId = 0x1000;
  std::vector<CEditUI*> m_edits;
  CAccessibility m_accessibility{this};
  // Back buffer, one band of rows of the window (see Paint). Declared in
  // this order so that the bitmap is selected out of the DC, then the DC
  // goes, then the bitmap.
  Utils::unique_hbitmap m_hbmpOffscreen;
  Utils::unique_hdc m_hDcOffscreen;
  Utils::unique_selection m_offscreenSelection;
  SIZE m_szOffscreen = {0, 0};
  void* m_offscreenBits = nullptr;
};

}  // namespace DuiLib
