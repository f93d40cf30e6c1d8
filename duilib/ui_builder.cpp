/*
 * Turns the bytes of an XML layout into a tree of heap-allocated controls and returns its root,
 * which nothing here keeps hold of afterwards. The text is parsed as a whole first; then the
 * Window attributes go to the manager before any control is made. The top-level elements are
 * walked once: fonts are registered as they come, and the first other element that yields a
 * control becomes the root. Below it, making a control, adding it to its parent and descending
 * into its children alternate recursively. Settings already given to the manager stay there even
 * when the build then fails.
 */
#include "duilib/ui_builder.h"

#include <pugixml.hpp>

#include <cwchar>

#include "duilib/ui_combo.h"
#include "duilib/ui_container.h"
#include "duilib/ui_controls.h"
#include "duilib/ui_manager.h"

namespace DuiLib {

// Linear search by exact, case-sensitive name; `element` must not be null, since wcscmp reads it.
CControlUI* CDialogBuilder::CreateStockControl(LPCTSTR element) {
  struct Entry {
    const wchar_t* name;
    CControlUI* (*make)();
  };
  // The lambdas for derived classes spell out their return type: without it each would return its
  // own class pointer and not convert to the type of `make`. Label and Text build the same class.
  static const Entry kStock[] = {
      {L"Control", [] { return new CControlUI; }},
      {L"Container", []() -> CControlUI* { return new CContainerUI; }},
      {L"VerticalLayout", []() -> CControlUI* { return new CVerticalLayoutUI; }},
      {L"HorizontalLayout", []() -> CControlUI* { return new CHorizontalLayoutUI; }},
      {L"TabLayout", []() -> CControlUI* { return new CTabLayoutUI; }},
      {L"Label", []() -> CControlUI* { return new CLabelUI; }},
      {L"Text", []() -> CControlUI* { return new CLabelUI; }},
      {L"Button", []() -> CControlUI* { return new CButtonUI; }},
      {L"Option", []() -> CControlUI* { return new COptionUI; }},
      {L"CheckBox", []() -> CControlUI* { return new CCheckBoxUI; }},
      {L"Progress", []() -> CControlUI* { return new CProgressUI; }},
      {L"Edit", []() -> CControlUI* { return new CEditUI; }},
      {L"Combo", []() -> CControlUI* { return new CComboUI; }},
      {L"ListLabelElement", []() -> CControlUI* { return new CListLabelElementUI; }},
  };
  for (const Entry& entry : kStock) {
    if (std::wcscmp(entry.name, element) == 0) return entry.make();
  }
  return nullptr;
}

// Window attribute names match in any letter case, unlike element names. A size or rectangle that
// does not parse is dropped, leaving the manager's value as it was.
static void ApplyWindowAttributes(const pugi::xml_node& window, CPaintManagerUI* manager) {
  for (const pugi::xml_attribute& attr : window.attributes()) {
    const wchar_t* name = attr.name();
    const wchar_t* value = attr.value();
    SIZE sz;
    RECT rc;
    if (::lstrcmpiW(name, L"size") == 0) {
      if (ParseSize(value, sz)) manager->SetInitSize(sz.cx, sz.cy);
    } else if (::lstrcmpiW(name, L"caption") == 0) {
      if (ParseRect(value, rc)) manager->SetCaptionRect(rc);
    } else if (::lstrcmpiW(name, L"roundcorner") == 0) {
      if (ParseSize(value, sz)) manager->SetRoundCorner(sz.cx, sz.cy);
    } else {
      // Everything else (the shadow settings among them) is kept for the
      // window's own code to read.
      manager->AddWindowCustomAttribute(name, value);
    }
  }
}

static void AddFont(const pugi::xml_node& font, CPaintManagerUI* manager) {
  // The defaults apply when an attribute is absent; one that is present but not numeric reads as
  // 0.
  const int id = font.attribute(L"id").as_int(-1);
  const wchar_t* face = font.attribute(L"name").as_string(L"");
  const int size = font.attribute(L"size").as_int(12);
  manager->AddFont(id, face, size, ParseBool(font.attribute(L"bold").value()),
                   ParseBool(font.attribute(L"underline").value()),
                   ParseBool(font.attribute(L"italic").value()),
                   ParseBool(font.attribute(L"default").value()));
}

// Stock names win, so the callback cannot replace a stock control. Attributes are set in document
// order, before the control has a parent or children.
static CControlUI* MakeControl(const pugi::xml_node& node, IDialogBuilderCallback* callback) {
  CControlUI* control = CDialogBuilder::CreateStockControl(node.name());
  if (control == nullptr && callback != nullptr) control = callback->CreateControl(node.name());
  if (control == nullptr) return nullptr;
  for (const pugi::xml_attribute& attr : node.attributes()) {
    control->SetAttribute(attr.name(), attr.value());
  }
  return control;
}

// Builds the children of `node` into `control`. Each child joins its parent
// before its own children are built, so adding one never walks a finished
// subtree again and building stays linear in the number of elements. False
// when the elements nest deeper than the builder accepts.
static bool BuildChildren(const pugi::xml_node& node, CControlUI* control,
                          IDialogBuilderCallback* callback, size_t depth) {
  // The cast is unchecked, so a control from the callback must answer "Container" with a pointer
  // to its CContainerUI part.
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  if (container == nullptr) return true;  // children of a plain control are ignored
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    // Tested before the control is made, so an unknown element nested too deep fails the build as
    // well. `depth` is the level of `control`: the root passes 1, and at 256 any child element
    // gives 257 and stops.
    if (depth + 1 > CDialogBuilder::kMaxLayoutDepth) return false;
    CControlUI* item = MakeControl(child, callback);
    if (item == nullptr) continue;
    container->Add(item);
    if (!BuildChildren(child, item, callback, depth + 1)) return false;
  }
  return true;
}

CControlUI* CDialogBuilder::CreateFromBytes(const std::vector<unsigned char>& bytes,
                                            IDialogBuilderCallback* callback,
                                            CPaintManagerUI* manager) {
  if (bytes.empty() || bytes.size() > kMaxLayoutBytes || manager == nullptr) return nullptr;
  size_t skip = 0;
  // The mark is stripped by hand; a buffer holding nothing else leaves zero bytes to parse and
  // ends in null.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) skip = 3;
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data() + skip, bytes.size() - skip, pugi::parse_default,
                      pugi::encoding_utf8);
  if (!parsed) return nullptr;
  const pugi::xml_node window = doc.child(L"Window");
  if (!window) return nullptr;
  ApplyWindowAttributes(window, manager);
  CControlUI* root = nullptr;
  for (const pugi::xml_node& child : window.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::wcscmp(child.name(), L"Font") == 0) {
      // Fonts placed after the root are still registered, but controls built before them had their
      // attributes set without them.
      AddFont(child, manager);
    } else if (root == nullptr) {
      // While this gives null, the next element gets its turn as root; once a root exists, further
      // elements other than fonts are ignored.
      root = MakeControl(child, callback);
      if (root != nullptr && !BuildChildren(child, root, callback, 1)) {
        delete root;
        return nullptr;
      }
    }
  }
  return root;
}

CControlUI* CDialogBuilder::Create(const CDuiString& file, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager) {
  // Checked here too because the manager is used to load the file before CreateFromBytes makes its
  // own check.
  if (manager == nullptr) return nullptr;
  std::vector<unsigned char> bytes;
  if (!manager->LoadSkinFile(file, bytes, kMaxLayoutBytes)) return nullptr;
  return CreateFromBytes(bytes, callback, manager);
}

}  // namespace DuiLib
