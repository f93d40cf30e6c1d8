// msaa_client: reads a running window the way a screen reader does, through
// MSAA from another process (AccessibleObjectFromWindow sends the window
// WM_GETOBJECT). The window is the visible top-level window of <class>,
// waited for up to 10 s. Output is UTF-8, one line per object:
//   <depth> <role>|<name>|<value>|<states>|<left>,<top>,<width>,<height>|<action>
// with states as words separated by "+".
//
//   msaa_client tree <class>            the whole tree, root first (depth 0)
//   msaa_client focus <class>           the focused object's line (depth 0)
//   msaa_client press <class> <name>    accDoDefaultAction on the first
//                                       visible object of that name
//   msaa_client events <class> <ms>     the window's events for <ms>:
//                                       "event <kind> <role>|<name>|<value>|<states>"
//   msaa_client hold <class> <ms>       takes the root, waits up to <ms> for
//                                       the window to go, then prints the
//                                       HRESULT of get_accChildCount ("after 0x...")
//   msaa_client hammer <class> <ms>     holds every object of the tree and
//                                       reads them all, call after call (and
//                                       the root anew each round), until
//                                       the window has been gone for <ms>;
//                                       prints "calls <before> <after>", the
//                                       rounds made while the window was there
//                                       and after it
// Exits 0 on success, 1 when the action failed, 2 when the window never came.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/accessible_words.h"

namespace {

using TestSupport::RoleWord;
using TestSupport::StateWords;

// Makes 100 tries with 100 ms between them. A window that exists but is still hidden counts as not
// there yet.
HWND WaitForWindow(const wchar_t* className) {
  for (int i = 0; i < 100; ++i) {
    HWND window = ::FindWindowW(className, nullptr);
    if (window != nullptr && ::IsWindowVisible(window)) return window;
    ::Sleep(100);
  }
  return nullptr;
}

void PrintUtf8(const std::wstring& text) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted or
  // written, and empty text gives size 0.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size,
                        nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // Flushed per call so that a program reading through a pipe sees "listening" or "holding" while
  // this one is still running.
  std::fflush(stdout);
}

// The child argument for calls about the object itself rather than about one of its simple
// elements.
VARIANT Self() {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

// Takes ownership of the string and frees it, so callers must not use it afterwards. Null, as left
// by a failed call, becomes empty text.
std::wstring TakeBstr(BSTR text) {
  std::wstring result = text != nullptr ? std::wstring(text, ::SysStringLen(text)) : L"";
  ::SysFreeString(text);
  for (wchar_t& c : result) {
    // Line breaks and "|" separate objects and fields in the output, so inside a text they become
    // spaces.
    if (c == L'\r' || c == L'\n' || c == L'|') c = L' ';
  }
  return result;
}

std::wstring Name(IAccessible* object) {
  BSTR text = nullptr;
  object->get_accName(Self(), &text);
  return TakeBstr(text);
}

LONG State(IAccessible* object) {
  VARIANT state;
  ::VariantInit(&state);
  object->get_accState(Self(), &state);
  // When the call fails the variant stays empty and the state is 0, which FindByName takes as
  // visible.
  return state.vt == VT_I4 ? state.lVal : 0;
}

// Builds the four fields that tree and event lines share; withPlace appends position and default
// action. A failed query leaves its field empty or zero, so the number of fields stays the same.
std::wstring Describe(IAccessible* object, bool withPlace) {
  VARIANT role;
  ::VariantInit(&role);
  object->get_accRole(Self(), &role);
  BSTR value = nullptr;
  object->get_accValue(Self(), &value);
  std::wstring line = RoleWord(role.vt == VT_I4 ? role.lVal : -1) + L"|" + Name(object) + L"|" +
                      TakeBstr(value) + L"|" + StateWords(State(object));
  if (withPlace) {
    LONG x = 0, y = 0, w = 0, h = 0;
    object->accLocation(&x, &y, &w, &h, Self());
    BSTR action = nullptr;
    object->get_accDefaultAction(Self(), &action);
    line += L"|" + std::to_wstring(x) + L"," + std::to_wstring(y) + L"," + std::to_wstring(w) +
            L"," + std::to_wstring(h) + L"|" + TakeBstr(action);
  }
  return line;
}

// Children as objects (every child of ours is one).
template <typename Visit>
void ForEachChild(IAccessible* object, Visit visit) {
  LONG count = 0;
  if (FAILED(object->get_accChildCount(&count))) return;
  // Child ids start at 1 because 0 is CHILDID_SELF, the object itself.
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = i;
    IDispatch* dispatch = nullptr;
    // S_FALSE means the child is a simple element without an object of its own. It is skipped
    // here, hence the comparison with S_OK and not SUCCEEDED.
    if (object->get_accChild(index, &dispatch) != S_OK || dispatch == nullptr) continue;
    IAccessible* child = nullptr;
    dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child));
    dispatch->Release();
    if (child == nullptr) continue;
    // The visitor only borrows the child, which is released right after; to keep it, it must call
    // AddRef as FindByName does.
    visit(child);
    child->Release();
  }
}

void PrintTree(IAccessible* object, int depth) {
  PrintUtf8(std::to_wstring(depth) + L" " + Describe(object, true) + L"\n");
  ForEachChild(object, [&](IAccessible* child) { PrintTree(child, depth + 1); });
}

// The object and every one below it, each with a reference of its own.
void CollectTree(IAccessible* object, std::vector<IAccessible*>& out) {
  object->AddRef();
  out.push_back(object);
  ForEachChild(object, [&](IAccessible* child) { CollectTree(child, out); });
}

// Searches depth first, parent before children, and compares the name exactly. An invisible object
// is not a match itself, but its children are still searched. The caller must release the result.
IAccessible* FindByName(IAccessible* object, const std::wstring& name) {
  if ((State(object) & STATE_SYSTEM_INVISIBLE) == 0 && Name(object) == name) {
    object->AddRef();
    return object;
  }
  IAccessible* found = nullptr;
  ForEachChild(object, [&](IAccessible* child) {
    // ForEachChild cannot be stopped, so after a hit the remaining siblings are still fetched but
    // no longer searched.
    if (found == nullptr) found = FindByName(child, name);
  });
  return found;
}

IAccessible* Root(HWND window) {
  IAccessible* root = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&root))))
    return nullptr;
  return root;
}

const wchar_t* EventWord(DWORD event) {
  switch (event) {
    case EVENT_OBJECT_FOCUS: return L"focus";
    case EVENT_OBJECT_STATECHANGE: return L"state";
    case EVENT_OBJECT_VALUECHANGE: return L"value";
    case EVENT_OBJECT_NAMECHANGE: return L"name";
    // The hook covers a range of events that also holds kinds not listed here, such as location
    // changes; null makes OnEvent drop them.
    default: return nullptr;
  }
}

// The event callback has no parameter for user data. Set before the hook is installed, since
// OnEvent compares against it.
HWND g_watched = nullptr;

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG objectId, LONG childId, DWORD,
                      DWORD) {
  const wchar_t* word = EventWord(event);
  if (word == nullptr || hwnd == nullptr) return;
  // The hook reports the whole process. This keeps the watched window and its child windows, and
  // drops other top-level windows.
  if (hwnd != g_watched && ::GetAncestor(hwnd, GA_ROOT) != g_watched) return;
  IAccessible* object = nullptr;
  VARIANT child;
  ::VariantInit(&child);
  if (FAILED(::AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(objectId),
                                         static_cast<DWORD>(childId), &object, &child)))
    return;
  // Our objects come whole; a simple element would come as (parent, id).
  std::wstring line;
  if (child.vt == VT_I4 && child.lVal != CHILDID_SELF) {
    line = L"?";
  } else {
    line = Describe(object, false);
  }
  object->Release();
  PrintUtf8(std::wstring(L"event ") + word + L" " + line + L"\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: msaa_client tree|focus|press|events|hold|hammer <class> [arg]\n");
    return 2;
  }
  const std::wstring command = argv[1];
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HWND window = WaitForWindow(argv[2]);
  if (window == nullptr) {
    std::fwprintf(stderr, L"no visible window of that class\n");
    return 2;
  }
  if (command == L"events" && argc >= 4) {
    g_watched = window;
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr,
                                           &OnEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    if (hook == nullptr) return 1;
    PrintUtf8(L"listening\n");
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    while (static_cast<LONG>(::GetTickCount() - end) < 0) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
    ::UnhookWinEvent(hook);
    return 0;
  }
  IAccessible* root = Root(window);
  if (root == nullptr) return 1;
  int status = 0;
  if (command == L"tree") {
    PrintTree(root, 0);
  } else if (command == L"focus") {
    VARIANT focus;
    ::VariantInit(&focus);
    root->get_accFocus(&focus);
    if (focus.vt == VT_DISPATCH && focus.pdispVal != nullptr) {
      IAccessible* object = nullptr;
      focus.pdispVal->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&object));
      focus.pdispVal->Release();
      if (object != nullptr) {
        PrintUtf8(L"0 " + Describe(object, true) + L"\n");
        object->Release();
      }
    } else if (focus.vt == VT_I4 && focus.lVal == CHILDID_SELF) {
      PrintUtf8(L"0 " + Describe(root, true) + L"\n");
    } else {
      PrintUtf8(L"none\n");
      status = 1;
    }
  } else if (command == L"press" && argc >= 4) {
    IAccessible* target = FindByName(root, argv[3]);
    if (target == nullptr) {
      PrintUtf8(L"not found\n");
      status = 1;
    } else {
      const HRESULT hr = target->accDoDefaultAction(Self());
      PrintUtf8(SUCCEEDED(hr) ? L"pressed\n" : L"refused\n");
      status = SUCCEEDED(hr) ? 0 : 1;
      target->Release();
    }
  } else if (command == L"hold" && argc >= 4) {
    PrintUtf8(L"holding " + Name(root) + L"\n");
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    while (::IsWindow(window) && static_cast<LONG>(::GetTickCount() - end) < 0) ::Sleep(50);
    LONG count = 0;
    wchar_t line[64];
    std::swprintf(line, 64, L"after 0x%08lX\n", static_cast<unsigned long>(root->get_accChildCount(&count)));
    PrintUtf8(line);
  } else if (command == L"hammer" && argc >= 4) {
    std::vector<IAccessible*> held;
    CollectTree(root, held);
    PrintUtf8(L"holding " + std::to_wstring(held.size()) + L"\n");
    const DWORD after = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
    unsigned before = 0, later = 0;
    DWORD goneAt = 0;
    // Each round is a string of calls into the window's process: when the
    // window goes, one of them is on its way.
    while (goneAt == 0 || ::GetTickCount() - goneAt < after) {
      for (IAccessible* object : held) Describe(object, true);
      // A reader coming anew, as each of a reader's look-ups may.
      if (IAccessible* fresh = goneAt == 0 ? Root(window) : nullptr) {
        Describe(fresh, true);
        fresh->Release();
      }
      if (goneAt == 0 && !::IsWindow(window)) goneAt = ::GetTickCount();
      ++(goneAt == 0 ? before : later);
    }
    for (IAccessible* object : held) object->Release();
    PrintUtf8(L"calls " + std::to_wstring(before) + L" " + std::to_wstring(later) + L"\n");
  } else {
    status = 2;
  }
  root->Release();
  return status;
}
