/*
 * Owns child controls, gives them their rectangles and passes manager, visibility and painting
 * down the tree. Changes to the list or the spacing move nothing themselves; they ask the manager
 * for an update, and rectangles are assigned when SetPos runs, from the container's own rectangle
 * less its inset. The plain and tab containers place each shown child independently, while the
 * vertical and horizontal layouts share one routine that first measures and then places. The tab
 * layout adds a current index and shows a page by switching the pages' own visibility.
 */
#include "duilib/ui_container.h"

#include <algorithm>
#include <cwchar>

#include "duilib/ui_manager.h"

namespace DuiLib {

CContainerUI::~CContainerUI() {
  for (CControlUI* item : m_items) delete item;
  m_items.clear();
}

LPVOID CContainerUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"Container") == 0) return this;
  return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_items[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  // Addresses are compared without being followed; the -1 for an unknown control makes the tab
  // layout's SelectItem refuse it.
  const auto it = std::find(m_items.begin(), m_items.end(), control);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::Add(CControlUI* control) {
  if (control == nullptr) return false;
  // Manager and parent are set first, so the visibility change below can already reach the
  // manager. Init runs now if there is a window, otherwise it can run later through SetManager.
  // The control must not already be in a container, since both lists would delete it.
  control->SetManager(m_pManager, this, m_pManager != nullptr);
  control->SetInternVisible(IsVisible());
  m_items.push_back(control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  const auto it = std::find(m_items.begin(), m_items.end(), control);
  if (it == m_items.end()) return false;
  m_items.erase(it);
  delete control;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  // The list is emptied before the first child is destroyed, so code that runs during the deletes
  // finds no dead pointers in it.
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* item : items) delete item;
  NeedUpdate();
}

void CContainerUI::SetInset(RECT inset) {
  m_rcInset = inset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  m_iChildPadding = padding;
  NeedUpdate();
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent,
                              bool init) {
  // Children come first, so their Init runs before this container's own.
  for (CControlUI* item : m_items) item->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // IsVisible() rather than `visible`: a container switched on under a hidden ancestor is still
  // not shown, and its children must be told so.
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

RECT CContainerUI::InnerRect() const {
  const RECT inset = Scale(m_rcInset);
  RECT rc = m_rcItem;
  rc.left += inset.left;
  rc.top += inset.top;
  rc.right -= inset.right;
  rc.bottom -= inset.bottom;
  return rc;
}

// A plain container lays every child over its whole inner area.
void CContainerUI::SetPos(RECT rc, bool needInvalidate) {
  CControlUI::SetPos(rc, needInvalidate);
  const RECT inner = InnerRect();
  for (CControlUI* item : m_items) {
    // Own visibility counts here; a child hidden through an ancestor still gets its place.
    if (!item->IsOwnVisible()) continue;
    const RECT pad = item->GetScaledPadding();
    RECT child = {inner.left + pad.left, inner.top + pad.top,
                  inner.right - pad.right, inner.bottom - pad.bottom};
    const SIZE sz = item->EstimateSize({child.right - child.left, child.bottom - child.top});
    // A positive extent fixes the size from the top left corner, 0 keeps the full span. With an
    // inner area from 0 to 200 and a padding of 10 on both sides, an estimate of 50 gives 10 to 60
    // and an estimate of 0 gives 10 to 190.
    if (sz.cx > 0) child.right = child.left + sz.cx;
    if (sz.cy > 0) child.bottom = child.top + sz.cy;
    item->SetPos(child, false);
  }
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT visible;
  if (!::IntersectRect(&visible, &rcPaint, &m_rcItem)) return;
  CControlUI::DoPaint(hDC, visible);
  for (CControlUI* item : m_items) {
    if (!item->IsVisible()) continue;
    RECT childPaint;
    const RECT& pos = item->GetPos();
    if (!::IntersectRect(&childPaint, &visible, &pos)) continue;
    // Children never draw outside their parent.
    const int saved = ::SaveDC(hDC);
    ::IntersectClipRect(hDC, childPaint.left, childPaint.top, childPaint.right,
                        childPaint.bottom);
    // The clip is narrowed between SaveDC and RestoreDC, so it ends with this child and does not
    // cut the next one.
    item->DoPaint(hDC, childPaint);
    ::RestoreDC(hDC, saved);
  }
}

void CContainerUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  RECT rc;
  if (::lstrcmpiW(name, L"inset") == 0) {
    if (ParseRect(value, rc)) SetInset(rc);
  } else if (::lstrcmpiW(name, L"childpadding") == 0) {
    SetChildPadding(static_cast<int>(std::wcstol(value, nullptr, 10)));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"VerticalLayout") == 0) return this;
  return CContainerUI::GetInterface(name);
}

namespace {

// One direction of a box layout: "main" runs along the stack, "cross" across it.
struct StackAxis {
  bool vertical;
  int Main(SIZE size) const { return vertical ? size.cy : size.cx; }
  int Cross(SIZE size) const { return vertical ? size.cx : size.cy; }
  int MainStart(const RECT& rc) const { return vertical ? rc.top : rc.left; }
  int CrossStart(const RECT& rc) const { return vertical ? rc.left : rc.top; }
  int MainPad(const RECT& pad) const { return vertical ? pad.top + pad.bottom : pad.left + pad.right; }
  int CrossPad(const RECT& pad) const { return vertical ? pad.left + pad.right : pad.top + pad.bottom; }
  int MainLead(const RECT& pad) const { return vertical ? pad.top : pad.left; }
  int MainTrail(const RECT& pad) const { return vertical ? pad.bottom : pad.right; }
  int CrossLead(const RECT& pad) const { return vertical ? pad.left : pad.top; }
  SIZE Size(int main, int cross) const { return vertical ? SIZE{cross, main} : SIZE{main, cross}; }
  RECT Rect(int main, int cross, int mainLength, int crossLength) const {
    return vertical ? RECT{cross, main, cross + crossLength, main + mainLength}
                    : RECT{main, cross, main + mainLength, cross + crossLength};
  }
};

// Children stack along the axis. A child without a fixed length shares what
// the fixed ones leave, the last flexible child taking the rounding
// remainder; a child without a fixed breadth spans the whole breadth.
void StackItems(const std::vector<CControlUI*>& items, const RECT& inner, int childPadding,
                StackAxis axis) {
  const int length = axis.Main({inner.right - inner.left, inner.bottom - inner.top});
  const int breadth = axis.Cross({inner.right - inner.left, inner.bottom - inner.top});
  // Filled in the first pass and read in the second by the same index; hidden children are skipped
  // in both.
  std::vector<SIZE> sizes(items.size());
  int fixed = 0;
  int flexible = 0;
  int visibleCount = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* item = items[i];
    if (!item->IsOwnVisible()) continue;
    ++visibleCount;
    const RECT pad = item->GetScaledPadding();
    sizes[i] = item->EstimateSize(axis.Size(length, breadth - axis.CrossPad(pad)));
    if (axis.Main(sizes[i]) <= 0) {
      ++flexible;
    } else {
      fixed += axis.Main(sizes[i]);
    }
    fixed += axis.MainPad(pad);
  }
  if (visibleCount > 1) fixed += childPadding * (visibleCount - 1);
  // Example: length 205, childPadding 10, one child of 50 and two flexible ones, without paddings
  // of their own. fixed is 50 + 20 = 70, remain 135 and share 67; the last flexible child gets 135
  // - 67 = 68, so the children span 0 to 50, 60 to 127 and 137 to 205. When the fixed part is
  // longer than the area, remain is 0 and flexible children get no length.
  const int remain = std::max(0, length - fixed);
  const int share = flexible > 0 ? remain / flexible : 0;
  int flexibleLeft = flexible;
  int at = axis.MainStart(inner);
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI* item = items[i];
    if (!item->IsOwnVisible()) continue;
    const RECT pad = item->GetScaledPadding();
    int main = axis.Main(sizes[i]);
    if (main <= 0) main = --flexibleLeft == 0 ? remain - share * (flexible - 1) : share;
    at += axis.MainLead(pad);
    const int cross = axis.Cross(sizes[i]) > 0 ? axis.Cross(sizes[i]) : breadth - axis.CrossPad(pad);
    item->SetPos(axis.Rect(at, axis.CrossStart(inner) + axis.CrossLead(pad), main, cross), false);
    at += main + axis.MainTrail(pad) + childPadding;
  }
}

}  // namespace

void CVerticalLayoutUI::SetPos(RECT rc, bool needInvalidate) {
  // The base version is called, not CContainerUI's, which would first place the children over the
  // whole area.
  CControlUI::SetPos(rc, needInvalidate);
  StackItems(m_items, InnerRect(), Scale(m_iChildPadding), StackAxis{true});
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"HorizontalLayout") == 0) return this;
  return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool needInvalidate) {
  CControlUI::SetPos(rc, needInvalidate);
  StackItems(m_items, InnerRect(), Scale(m_iChildPadding), StackAxis{false});
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, L"TabLayout") == 0) return this;
  return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
  if (!CContainerUI::Add(control)) return false;
  // The first page becomes current and keeps its visibility; later pages are hidden until
  // selected.
  if (m_iCurSel == -1) {
    m_iCurSel = 0;
  } else {
    control->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  // Taken before the removal, which destroys the control. Removing a page ahead of the current one
  // shifts the index: with page 2 current, removing page 0 makes it 1. Removing the current page
  // shows the new first page without a notification.
  const int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  if (index == m_iCurSel) {
    m_iCurSel = -1;
    if (GetCount() > 0) SelectItem(0, false);
  } else if (index < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  // Back to -1, so that the next page added becomes current again.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int index, bool triggerEvent) {
  if (index < 0 || index >= GetCount()) return false;
  const int old = m_iCurSel;
  m_iCurSel = index;
  for (int i = 0; i < GetCount(); ++i) m_items[static_cast<size_t>(i)]->SetVisible(i == index);
  NeedUpdate();
  Invalidate();
  if (triggerEvent && m_pManager != nullptr) {
    m_pManager->SendNotify(this, L"tabselect", static_cast<WPARAM>(index),
                           static_cast<LPARAM>(old));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control, bool triggerEvent) {
  return SelectItem(GetItemIndex(control), triggerEvent);
}

void CTabLayoutUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
  if (::lstrcmpiW(name, L"selectedid") == 0) {
    // SelectItem refuses an index without a page, so the pages must be added first.
    SelectItem(static_cast<int>(std::wcstol(value, nullptr, 10)), false);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

}  // namespace DuiLib
