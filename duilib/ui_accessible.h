// What screen readers see of a window: an MSAA (IAccessible) tree built on
// demand from the control tree. One root object per window (its client
// area), one child object per control a user meets: buttons, check boxes,
// links, static texts, edit fields, progress bars, lists and their items,
// and the pages of a tab layout. Layout containers without a meaning of
// their own are left out; their children hang from the nearest ancestor
// that has one.
//
// A control's role comes from its kind, or from its "accrole" attribute
// ("link", "pushbutton", "checkbox", "text", "progressbar", "page", "none");
// its name from its "accname" attribute, else its visible text (an edit
// field or a list takes the static text before it in its row).
//
// Events (NotifyWinEvent) name a control by OBJID_CLIENT of the window and a
// negative child id unique within the window; the root's accChild resolves
// such an id as well as 1-based child indices.
//
// A default action is named in the words the window gives (SetActionNames):
// the toolkit speaks no language of its own. Without them an action is still
// done, only not named.
//
// Objects handed out may outlive the window: Disconnect (called when the
// window is destroyed) cuts their link, and every later call answers E_FAIL.
// A control that goes away is forgotten by Forget; objects naming it fail
// the same way. Window thread only (the objects live in the window thread's
// apartment, so a client's calls arrive there too).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;
struct AccessibleLink;

// What a screen reader offers to do with a control, one word per action.
struct AccessibleActionNames {
  std::wstring press;    // a button
  std::wstring follow;   // a link
  std::wstring choose;   // a list's item
  std::wstring check;    // a check box that is clear
  std::wstring uncheck;  // a check box that is checked
};

class CAccessibility {
 public:
  explicit CAccessibility(CPaintManagerUI* manager);
  ~CAccessibility();
  CAccessibility(const CAccessibility&) = delete;
  CAccessibility& operator=(const CAccessibility&) = delete;

  // The answer to WM_GETOBJECT for OBJID_CLIENT of `hwnd`: the object of
  // `control`, or the window's root when it is null. 0 when oleacc or COM
  // cannot be had (the system's default object is then used).
  LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, CControlUI* control);
  // Raises `event` (EVENT_OBJECT_...) for `control` when it is in the tree.
  void Notify(DWORD event, CControlUI* control);
  // Runs a default action that accDoDefaultAction posted (its wParam).
  void RunPostedAction(WPARAM id);
  void Forget(CControlUI* control);
  void Disconnect();
  void SetActionNames(const AccessibleActionNames& names);

  // The message accDoDefaultAction posts to the window: pressing a button
  // may open a modal box, which must not run inside a client's call.
  static constexpr UINT kActionMessage = WM_APP + 0x3F1;

 private:
  std::shared_ptr<AccessibleLink> link_;
};

}  // namespace DuiLib
