#include "duilib/ui_accessible.h"

#include <oleacc.h>

#include <map>
#include <vector>

#include "duilib/ui_combo.h"
#include "duilib/ui_container.h"
#include "duilib/ui_control.h"
#include "duilib/ui_controls.h"
#include "duilib/ui_manager.h"
#include "utils/system_library.h"

namespace DuiLib {

// Shared by the window and every object it handed out; `manager` is null
// once the window is gone. Ids are never reused, so an object naming a
// control that went away cannot reach another one at the same address.
struct AccessibleLink {
  CPaintManagerUI* manager = nullptr;
  AccessibleActionNames actionNames;
  // The two maps mirror each other, so an entry must be added to or removed from both together.
  std::map<CControlUI*, LONG> ids;
  std::map<LONG, CControlUI*> controls;
  // Starts at 1 because 0 is CHILDID_SELF and also the id of the root object. Clients see an id
  // negated, which keeps it apart from the positive child positions.
  LONG nextId = 1;

  // Gives a control its id the first time it is asked for. A control created at the address of a
  // forgotten one finds no entry and so gets a fresh number.
  LONG IdOf(CControlUI* control) {
    const auto it = ids.find(control);
    if (it != ids.end()) return it->second;
    const LONG id = nextId++;
    ids[control] = id;
    controls[id] = control;
    return id;
  }
  CControlUI* ControlOf(LONG id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
  }
};

namespace {

// oleacc and oleaut32 are not loaded at start-up: only a client asking for
// the tree brings them, from the system directory.
struct AccessLibraries {
  using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  using AccessibleObjectFromWindowFn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  using SysAllocStringFn = BSTR(WINAPI*)(const OLECHAR*);
  LresultFromObjectFn lresultFromObject = nullptr;
  AccessibleObjectFromWindowFn objectFromWindow = nullptr;
  SysAllocStringFn sysAllocString = nullptr;
  // Objects are handed out only when this is true, so their methods may call sysAllocString
  // without a check. objectFromWindow is not covered and needs its own null test.
  bool ok = false;
};

const AccessLibraries& Libraries() {
  static const AccessLibraries libraries = [] {
    AccessLibraries result;
    Utils::unique_hmodule oleacc = Utils::LoadSystemLibrary(L"oleacc.dll");
    Utils::unique_hmodule oleaut = Utils::LoadSystemLibrary(L"oleaut32.dll");
    if (!oleacc || !oleaut) return result;
    using Utils::ModuleFunction;
    result.lresultFromObject =
        ModuleFunction<AccessLibraries::LresultFromObjectFn>(oleacc.get(), "LresultFromObject");
    result.objectFromWindow = ModuleFunction<AccessLibraries::AccessibleObjectFromWindowFn>(
        oleacc.get(), "AccessibleObjectFromWindow");
    result.sysAllocString =
        ModuleFunction<AccessLibraries::SysAllocStringFn>(oleaut.get(), "SysAllocString");
    result.ok = result.lresultFromObject != nullptr && result.sysAllocString != nullptr;
    // Kept for the life of the process: objects handed out call into them.
    if (result.ok) {
      oleacc.release();
      oleaut.release();
    }
    return result;
  }();
  return libraries;
}

// Empty text becomes a null string with S_FALSE, the IAccessible way of saying there is no such
// property. Otherwise the client owns the new BSTR and frees it.
HRESULT ToBstr(const CDuiString& text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = Libraries().sysAllocString(text.c_str());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool Is(CControlUI* control, LPCTSTR kind) { return control->GetInterface(kind) != nullptr; }

// Declared early because the functions are mutually recursive: RoleOf asks HasMeaningfulDescendant
// about tab pages, which in turn asks HasMeaning, and so RoleOf, about each control below.
bool HasMeaning(CControlUI* control);

// Searches depth first and stops at the first hit. The control itself is not tested, so RoleOf can
// call this for a tab page without recursing into the same question.
bool HasMeaningfulDescendant(CControlUI* control) {
  for (int i = 0; i < control->GetCount(); ++i) {
    CControlUI* child = control->GetItemAt(i);
    if (child != nullptr && (HasMeaning(child) || HasMeaningfulDescendant(child))) return true;
  }
  return false;
}

// Letter case is ignored. A name outside the table gives 0, which removes the control's own object
// while its meaningful descendants stay reachable through the parent.
LONG RoleFromAttribute(const CDuiString& role) {
  static const struct {
    const wchar_t* name;
    LONG role;
  } kRoles[] = {{L"link", ROLE_SYSTEM_LINK},
                {L"pushbutton", ROLE_SYSTEM_PUSHBUTTON},
                {L"checkbox", ROLE_SYSTEM_CHECKBUTTON},
                {L"text", ROLE_SYSTEM_STATICTEXT},
                {L"progressbar", ROLE_SYSTEM_PROGRESSBAR},
                {L"page", ROLE_SYSTEM_PROPERTYPAGE}};
  for (const auto& entry : kRoles) {
    if (::lstrcmpiW(role.c_str(), entry.name) == 0) return entry.role;
  }
  return 0;
}

// 0: no object of its own.
LONG RoleOf(CControlUI* control) {
  // A role set on the control replaces everything derived from its type, even when the name is
  // unknown and yields 0.
  const CDuiString override = control->GetAccessibleRole();
  if (!override.empty()) return RoleFromAttribute(override);
  CControlUI* parent = control->GetParent();
  // The parent is tested before the control's own type, so a label or button placed in a combo
  // counts as a list item.
  if (parent != nullptr && Is(parent, L"Combo")) return ROLE_SYSTEM_LISTITEM;
  if (Is(control, L"Combo")) return ROLE_SYSTEM_COMBOBOX;
  if (Is(control, L"Edit")) return ROLE_SYSTEM_TEXT;
  if (Is(control, L"Progress")) return ROLE_SYSTEM_PROGRESSBAR;
  // The order of these tests matters when a control answers to more than one interface name: the
  // first match wins, so Option has to come before Button.
  if (Is(control, L"Option")) return ROLE_SYSTEM_CHECKBUTTON;
  if (Is(control, L"Button")) return ROLE_SYSTEM_PUSHBUTTON;
  // A tab page without anything meaningful below it gets no object, which keeps empty layout pages
  // out of the tree.
  if (parent != nullptr && Is(parent, L"TabLayout") && HasMeaningfulDescendant(control))
    return ROLE_SYSTEM_PROPERTYPAGE;
  // A label with neither text nor an accessible name has nothing to read out and is treated as
  // decoration.
  if (Is(control, L"Label") &&
      (!control->GetText().empty() || !control->GetAccessibleName().empty()))
    return ROLE_SYSTEM_STATICTEXT;
  return 0;
}

bool HasMeaning(CControlUI* control) { return RoleOf(control) != 0; }

// The objects below `container` in reading order: its meaningful children,
// and the meaningful descendants of the others. A combo's items are its own.
void CollectChildren(CControlUI* container, std::vector<CControlUI*>& out) {
  for (int i = 0; i < container->GetCount(); ++i) {
    CControlUI* child = container->GetItemAt(i);
    if (child == nullptr) continue;
    if (HasMeaning(child)) {
      // The walk does not go below a meaningful child: what lies there belongs to that child's own
      // object. Visibility is not tested, so hidden controls are listed too and carry the
      // invisible state.
      out.push_back(child);
    } else {
      CollectChildren(child, out);
    }
  }
}

// The object an accessible control hangs from: its nearest meaningful
// ancestor, null for the root.
CControlUI* AccessibleParent(CControlUI* control) {
  // Uses the same HasMeaning test as CollectChildren, so that going up from a child leads back to
  // the object that lists it.
  for (CControlUI* parent = control->GetParent(); parent != nullptr;
       parent = parent->GetParent()) {
    if (HasMeaning(parent)) return parent;
  }
  return nullptr;
}

// The static text just before `control` among the meaningful controls of its
// row: how an edit field or a list without a name of its own is labelled.
CDuiString LabelBefore(CControlUI* control) {
  CControlUI* parent = control->GetParent();
  if (parent == nullptr) return CDuiString();
  CDuiString label;
  for (int i = 0; i < parent->GetCount(); ++i) {
    CControlUI* sibling = parent->GetItemAt(i);
    if (sibling == control) break;
    if (sibling != nullptr && RoleOf(sibling) == ROLE_SYSTEM_STATICTEXT) {
      // Each static text replaces the one found before, and controls of other roles do not clear
      // it. In a row of text A, edit, text B, edit, the first edit is named A and the second B.
      label = !sibling->GetAccessibleName().empty() ? sibling->GetAccessibleName()
                                                    : sibling->GetText();
    }
  }
  return label;
}

// An explicit accessible name wins for every role. The text of an edit field or a combo is its
// value, so the name has to come from the label beside it.
CDuiString NameOf(CControlUI* control, LONG role) {
  if (!control->GetAccessibleName().empty()) return control->GetAccessibleName();
  switch (role) {
    case ROLE_SYSTEM_TEXT:
    case ROLE_SYSTEM_COMBOBOX:
      return LabelBefore(control);
    case ROLE_SYSTEM_PROGRESSBAR:
    case ROLE_SYSTEM_PROPERTYPAGE:
      return CDuiString();
    default:
      return control->GetText();
  }
}

CDuiString ValueOf(CControlUI* control, LONG role) {
  if (role == ROLE_SYSTEM_TEXT || role == ROLE_SYSTEM_COMBOBOX) return control->GetText();
  if (role == ROLE_SYSTEM_PROGRESSBAR) {
    if (auto* progress = static_cast<CProgressUI*>(control->GetInterface(L"Progress"))) {
      const int span = progress->GetMaxValue() - progress->GetMinValue();
      // Whole percent, rounded towards zero: a range of 0 to 200 at value 50 gives 5000 / 200 =
      // 25, shown as "25%". An empty or reversed range counts as 0.
      const int percent =
          span > 0 ? (progress->GetValue() - progress->GetMinValue()) * 100 / span : 0;
      // By hand: std::to_wstring brings the C library's wide printf.
      CDuiString text = L"%";
      int rest = percent < 0 ? 0 : percent;
      // Digits are put in front of the percent sign from the last to the first: 25 gives "5%",
      // then "25%". The test at the end lets 0 still produce one digit.
      do {
        text.insert(text.begin(), static_cast<wchar_t>(L'0' + rest % 10));
        rest /= 10;
      } while (rest != 0);
      return text;
    }
  }
  return CDuiString();
}

// Needs a control with a parent. That holds for list items, because RoleOf gives this role only
// below a combo and no role attribute maps to it.
bool IsSelectedItem(CControlUI* control) {
  auto* combo = static_cast<CComboUI*>(control->GetParent()->GetInterface(L"Combo"));
  if (combo == nullptr) return false;
  const int index = combo->GetCurSel();
  return index >= 0 && combo->GetItemAt(index) == control;
}

// GetFocus reports the focus of the calling thread, so this has to run on the window's own thread.
// A native child window holding the focus counts as this window.
bool WindowHasFocus(HWND hwnd) {
  const HWND focus = ::GetFocus();
  return focus != nullptr && (focus == hwnd || ::IsChild(hwnd, focus));
}

LONG StateOf(CControlUI* control, LONG role, HWND hwnd) {
  LONG state = 0;
  // A list item's visibility is taken from its combo and its own flag is not consulted. The focus
  // and enabled states below are not reported for items.
  if (role == ROLE_SYSTEM_LISTITEM) {
    state |= STATE_SYSTEM_SELECTABLE;
    if (IsSelectedItem(control)) state |= STATE_SYSTEM_SELECTED;
    if (!control->GetParent()->IsVisible()) state |= STATE_SYSTEM_INVISIBLE;
    return state;
  }
  if (!control->IsVisible()) state |= STATE_SYSTEM_INVISIBLE;
  if (!control->IsEnabled()) state |= STATE_SYSTEM_UNAVAILABLE;
  const bool takesFocus = role == ROLE_SYSTEM_PUSHBUTTON || role == ROLE_SYSTEM_CHECKBUTTON ||
                          role == ROLE_SYSTEM_LINK || role == ROLE_SYSTEM_TEXT ||
                          role == ROLE_SYSTEM_COMBOBOX;
  if (takesFocus && control->IsVisible() && control->IsEnabled())
    state |= STATE_SYSTEM_FOCUSABLE;
  // Both conditions are needed: the control must be the focused one inside the toolkit, and the
  // system focus must be in this window.
  if (control->IsFocused() && WindowHasFocus(hwnd)) state |= STATE_SYSTEM_FOCUSED;
  if (role == ROLE_SYSTEM_LINK) state |= STATE_SYSTEM_LINKED;
  if (role == ROLE_SYSTEM_CHECKBUTTON) {
    // The option can be null here, since a role attribute may declare a control of another type to
    // be a checkbox.
    auto* option = static_cast<COptionUI*>(control->GetInterface(L"Option"));
    if (option != nullptr && option->IsSelected()) state |= STATE_SYSTEM_CHECKED;
  }
  if (role == ROLE_SYSTEM_STATICTEXT || role == ROLE_SYSTEM_PROGRESSBAR)
    state |= STATE_SYSTEM_READONLY;
  // Tests the control's type rather than its role, so a button presented as a link through its
  // role attribute still reports hot tracking.
  if (control->IsVisible() && control->GetParent() != nullptr && Is(control, L"Button")) {
    if ((static_cast<CButtonUI*>(control->GetInterface(L"Button"))->GetButtonState() &
         UISTATE_HOT) != 0)
      state |= STATE_SYSTEM_HOTTRACKED;
  }
  return state;
}

enum class DefaultAction { kNone, kPress, kFollow, kChoose, kCheck, kUncheck };

DefaultAction DefaultActionOf(CControlUI* control, LONG role) {
  switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON:
      return DefaultAction::kPress;
    case ROLE_SYSTEM_LINK:
      return DefaultAction::kFollow;
    case ROLE_SYSTEM_LISTITEM:
      return DefaultAction::kChoose;
    case ROLE_SYSTEM_CHECKBUTTON: {
      auto* option = static_cast<COptionUI*>(control->GetInterface(L"Option"));
      return option != nullptr && option->IsSelected() ? DefaultAction::kUncheck
                                                       : DefaultAction::kCheck;
    }
    default:
      return DefaultAction::kNone;
  }
}

CDuiString NameOfAction(DefaultAction action, const AccessibleActionNames& names) {
  switch (action) {
    case DefaultAction::kPress:
      return names.press;
    case DefaultAction::kFollow:
      return names.follow;
    case DefaultAction::kChoose:
      return names.choose;
    case DefaultAction::kCheck:
      return names.check;
    case DefaultAction::kUncheck:
      return names.uncheck;
    case DefaultAction::kNone:
      break;
  }
  return CDuiString();
}

class CAccessibleObject final : public IAccessible {
 public:
  // `control` null: the window's root.
  CAccessibleObject(std::shared_ptr<AccessibleLink> link, CControlUI* control)
      : link_(std::move(link)), control_(control), id_(control ? link_->IdOf(control) : 0) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied because the object, and refs_ with it, may be gone by the time of the
    // return.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: not offered; clients use the vtable.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!Alive()) return E_FAIL;
    if (control_ == nullptr) {
      // The window object above the client area, as the system makes it.
      const auto fromWindow = Libraries().objectFromWindow;
      if (fromWindow == nullptr) return S_FALSE;
      return fromWindow(Window(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                        reinterpret_cast<void**>(out));
    }
    *out = MakeObject(AccessibleParent(control_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (!Alive()) return E_FAIL;
    *count = static_cast<LONG>(Children().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!Alive()) return E_FAIL;
    CControlUI* target = nullptr;
    if (!Target(child, target)) return E_INVALIDARG;
    if (target == control_) return E_INVALIDARG;
    *out = MakeObject(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    CControlUI* target = nullptr;
    const HRESULT hr = Begin(child, out, target);
    if (hr != S_OK) return hr;
    if (target == nullptr) {
      wchar_t title[256] = {};
      ::GetWindowTextW(Window(), title, 256);
      return ToBstr(title, out);
    }
    return ToBstr(NameOf(target, RoleOf(target)), out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    CControlUI* target = nullptr;
    const HRESULT hr = Begin(child, out, target);
    if (hr != S_OK) return hr;
    if (target == nullptr) return S_FALSE;
    return ToBstr(ValueOf(target, RoleOf(target)), out);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    CControlUI* target = nullptr;
    const HRESULT hr = Begin(child, out, target);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    out->vt = VT_EMPTY;
    if (!Alive()) return E_FAIL;
    CControlUI* target = nullptr;
    if (!Target(child, target)) return E_INVALIDARG;
    out->vt = VT_I4;
    out->lVal = target == nullptr ? RootRole() : RoleOf(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    out->vt = VT_EMPTY;
    if (!Alive()) return E_FAIL;
    CControlUI* target = nullptr;
    if (!Target(child, target)) return E_INVALIDARG;
    out->vt = VT_I4;
    if (target == nullptr) {
      LONG state = STATE_SYSTEM_FOCUSABLE;
      if (!::IsWindowVisible(Window())) state |= STATE_SYSTEM_INVISIBLE;
      if (WindowHasFocus(Window()) && link_->manager->GetFocus() == nullptr)
        state |= STATE_SYSTEM_FOCUSED;
      out->lVal = state;
    } else {
      out->lVal = StateOf(target, RoleOf(target), Window());
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    CControlUI* target = nullptr;
    const HRESULT hr = Begin(child, out, target);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = 0;
    return Alive() ? S_FALSE : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    CControlUI* target = nullptr;
    const HRESULT hr = Begin(child, out, target);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    out->vt = VT_EMPTY;
    if (!Alive()) return E_FAIL;
    if (!WindowHasFocus(Window())) return S_FALSE;
    CControlUI* focus = link_->manager->GetFocus();
    if (focus == nullptr || !HasMeaning(focus)) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    out->vt = VT_DISPATCH;
    out->pdispVal = MakeObject(focus);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    out->vt = VT_EMPTY;
    return Alive() ? S_FALSE : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    CControlUI* target = nullptr;
    const HRESULT hr = Begin(child, out, target);
    if (hr != S_OK) return hr;
    if (target == nullptr) return S_FALSE;
    return ToBstr(NameOfAction(DefaultActionOf(target, RoleOf(target)), link_->actionNames), out);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    if (!Alive()) return E_FAIL;
    CControlUI* target = nullptr;
    if (!Target(child, target)) return E_INVALIDARG;
    if ((flags & SELFLAG_TAKEFOCUS) == 0 || target == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (!target->IsVisible() || !target->IsEnabled()) return E_FAIL;
    link_->manager->SetFocus(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr)
      return E_POINTER;
    *left = *top = *width = *height = 0;
    if (!Alive()) return E_FAIL;
    CControlUI* target = nullptr;
    if (!Target(child, target)) return E_INVALIDARG;
    RECT rc;
    if (target == nullptr) {
      ::GetClientRect(Window(), &rc);
    } else {
      rc = target->GetPos();
    }
    POINT corner = {rc.left, rc.top};
    ::ClientToScreen(Window(), &corner);
    *left = corner.x;
    *top = corner.y;
    *width = rc.right - rc.left;
    *height = rc.bottom - rc.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    out->vt = VT_EMPTY;
    if (!Alive()) return E_FAIL;
    CControlUI* from = nullptr;
    if (!Target(start, from)) return E_INVALIDARG;
    std::vector<CControlUI*> list;
    CControlUI* found = nullptr;
    if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
      CollectChildren(from == nullptr ? link_->manager->GetRoot() : from, list);
      if (list.empty()) return S_FALSE;
      found = direction == NAVDIR_FIRSTCHILD ? list.front() : list.back();
    } else if (direction == NAVDIR_NEXT || direction == NAVDIR_PREVIOUS) {
      if (from == nullptr) return S_FALSE;  // the window's object knows its siblings
      CControlUI* parent = AccessibleParent(from);
      CollectChildren(parent == nullptr ? link_->manager->GetRoot() : parent, list);
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != from) continue;
        if (direction == NAVDIR_NEXT && i + 1 < list.size()) found = list[i + 1];
        if (direction == NAVDIR_PREVIOUS && i > 0) found = list[i - 1];
      }
      if (found == nullptr) return S_FALSE;
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    out->vt = VT_DISPATCH;
    out->pdispVal = MakeObject(found);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    out->vt = VT_EMPTY;
    if (!Alive()) return E_FAIL;
    POINT pt = {x, y};
    ::ScreenToClient(Window(), &pt);
    RECT client;
    ::GetClientRect(Window(), &client);
    if (!::PtInRect(&client, pt)) return S_FALSE;
    CControlUI* hit = link_->manager->FindControl(pt);
    while (hit != nullptr && !HasMeaning(hit)) hit = hit->GetParent();
    if (hit == nullptr || hit == control_) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    out->vt = VT_DISPATCH;
    out->pdispVal = MakeObject(hit);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!Alive()) return E_FAIL;
    CControlUI* target = nullptr;
    if (!Target(child, target)) return E_INVALIDARG;
    if (target == nullptr || DefaultActionOf(target, RoleOf(target)) == DefaultAction::kNone)
      return DISP_E_MEMBERNOTFOUND;
    if (!target->IsVisible() && RoleOf(target) != ROLE_SYSTEM_LISTITEM) return E_FAIL;
    if (!target->IsEnabled()) return E_FAIL;
    ::PostMessageW(Window(), CAccessibility::kActionMessage,
                   static_cast<WPARAM>(link_->IdOf(target)), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so that the object can be destroyed only through Release.
  ~CAccessibleObject() = default;

  // The window is there and, for a control's object, the control too.
  bool Alive() const {
    // The manager is tested first because Window and the child lookups dereference it. For a
    // control, looking up the id rather than the address exposes a new control that reuses the old
    // memory.
    if (link_->manager == nullptr) return false;
    return control_ == nullptr || link_->ControlOf(id_) == control_;
  }
  HWND Window() const { return link_->manager->GetPaintWindow(); }

  LONG RootRole() const {
    // A window with an owner is presented as a dialog, one without as a plain client area.
    return ::GetWindow(Window(), GW_OWNER) != nullptr ? ROLE_SYSTEM_DIALOG : ROLE_SYSTEM_CLIENT;
  }

  std::vector<CControlUI*> Children() const {
    std::vector<CControlUI*> list;
    CControlUI* container = control_ != nullptr ? control_ : link_->manager->GetRoot();
    // An edit field is a leaf: whatever controls it contains are not shown to the client.
    if (container != nullptr && (control_ == nullptr || RoleOf(control_) != ROLE_SYSTEM_TEXT))
      CollectChildren(container, list);
    // A root control with a role of its own becomes the window's single child, replacing the list
    // just collected. Its descendants are then reached through it.
    if (control_ == nullptr && container != nullptr && HasMeaning(container))
      list.assign(1, container);
    return list;
  }

  // CHILDID_SELF names this object; 1..n its children; a negative id any
  // control of the window by its unique id.
  bool Target(const VARIANT& child, CControlUI*& target) const {
    if (child.vt != VT_I4) return false;
    if (child.lVal == CHILDID_SELF) {
      target = control_;
      return true;
    }
    // Notify sends negated ids, so a client asking about event child -7 gets the control with id
    // 7, wherever it is in the window. An id already forgotten fails.
    if (child.lVal < 0) {
      target = link_->ControlOf(-child.lVal);
      return target != nullptr;
    }
    // Positive numbers are positions in the current list: with three children, 1 is the first and
    // 4 is refused. They can shift when the tree changes, unlike the negative ids.
    const std::vector<CControlUI*> list = Children();
    if (static_cast<size_t>(child.lVal) > list.size()) return false;
    target = list[static_cast<size_t>(child.lVal) - 1];
    return true;
  }

  // The common start of the text getters.
  HRESULT Begin(const VARIANT& child, BSTR* out, CControlUI*& target) const {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!Alive()) return E_FAIL;
    return Target(child, target) ? S_OK : E_INVALIDARG;
  }

  // A null control gives the window's root object. The new object starts with one reference, which
  // passes to the client.
  IDispatch* MakeObject(CControlUI* control) const {
    return new CAccessibleObject(link_, control);
  }

  // Starts at 1 for the creator, who must release it or pass it on. The count is a plain integer,
  // so the object depends on being called on one thread.
  ULONG refs_ = 1;
  std::shared_ptr<AccessibleLink> link_;
  // Not owned, and possibly dangling once the control is destroyed: it may be dereferenced only
  // after Alive has returned true.
  CControlUI* control_;
  LONG id_;
};

// A null root matches nothing, so before a root is set every control counts as outside the tree.
bool InTree(CControlUI* root, CControlUI* control) {
  for (CControlUI* c = control; c != nullptr; c = c->GetParent()) {
    if (c == root) return true;
  }
  return false;
}

}  // namespace

CAccessibility::CAccessibility(CPaintManagerUI* manager)
    : link_(std::make_shared<AccessibleLink>()) {
  link_->manager = manager;
}

// Clients may still hold objects at this point. They keep the link alive, and Disconnect makes
// them answer E_FAIL from then on.
CAccessibility::~CAccessibility() { Disconnect(); }

// A null control asks for the window's root object. The result 0 means that no object is offered.
LRESULT CAccessibility::AnswerGetObject(HWND hwnd, WPARAM wParam, CControlUI* control) {
  if (link_->manager == nullptr || hwnd == nullptr || !Libraries().ok) return 0;
  if (control != nullptr && (!InTree(link_->manager->GetRoot(), control) || !HasMeaning(control)))
    return 0;
  IAccessible* object = new CAccessibleObject(link_, control);
  const LRESULT result = Libraries().lresultFromObject(IID_IAccessible, wParam, object);
  // LresultFromObject holds its own reference while the answer travels.
  object->Release();
  // A negative result is a failure code from LresultFromObject and must not reach the client as an
  // answer.
  return result > 0 ? result : 0;
}

void CAccessibility::Notify(DWORD event, CControlUI* control) {
  CPaintManagerUI* manager = link_->manager;
  if (manager == nullptr || control == nullptr || manager->GetPaintWindow() == nullptr) return;
  // Events about a control that is not attached under the root are dropped, since a client could
  // not find its place in the tree.
  if (!InTree(manager->GetRoot(), control)) return;
  // A layout container without an object of its own speaks for nobody.
  if (!HasMeaning(control)) return;
  ::NotifyWinEvent(event, manager->GetPaintWindow(), OBJID_CLIENT, -link_->IdOf(control));
}

// Checks the control again because it may have been disabled, hidden or destroyed since the
// message was posted. An id that was forgotten meanwhile resolves to null and the action is
// dropped.
void CAccessibility::RunPostedAction(WPARAM id) {
  CPaintManagerUI* manager = link_->manager;
  if (manager == nullptr) return;
  CControlUI* control = link_->ControlOf(static_cast<LONG>(id));
  if (control == nullptr || !control->IsEnabled()) return;
  if (RoleOf(control) == ROLE_SYSTEM_LISTITEM) {
    auto* combo = static_cast<CComboUI*>(control->GetParent()->GetInterface(L"Combo"));
    // A combo selects by position, so the item's current index is looked up first.
    for (int i = 0; combo != nullptr && i < combo->GetCount(); ++i) {
      if (combo->GetItemAt(i) == control) combo->SelectItem(i);
    }
    return;
  }
  if (control->IsVisible()) control->Activate();
}

// Must be called while the control is going away, before its address can be used again. The number
// is not handed out a second time, so objects still naming it stay dead.
void CAccessibility::Forget(CControlUI* control) {
  const auto it = link_->ids.find(control);
  if (it == link_->ids.end()) return;
  // The reverse entry goes first, because erasing from ids invalidates the iterator that holds the
  // number.
  link_->controls.erase(it->second);
  link_->ids.erase(it);
}

void CAccessibility::SetActionNames(const AccessibleActionNames& names) {
  link_->actionNames = names;
}

// May be called more than once. The link itself lives on as long as a client object refers to it,
// and the null manager tells each of them that the window is gone.
void CAccessibility::Disconnect() {
  link_->manager = nullptr;
  link_->ids.clear();
  link_->controls.clear();
}

}  // namespace DuiLib
