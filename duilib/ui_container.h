// Containers: a plain container (every child over the whole area), the
// vertical and horizontal box layouts, and the tab layout (one page shown).
#pragma once

#include <vector>

#include "duilib/ui_control.h"

namespace DuiLib {

class CContainerUI : public CControlUI {
 public:
  CContainerUI() = default;
  ~CContainerUI() override;

  LPCTSTR GetClass() const override { return L"ContainerUI"; }
  LPVOID GetInterface(LPCTSTR name) override;

  int GetCount() const override { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const override;
  int GetItemIndex(CControlUI* control) const;
  // Takes ownership of `control`.
  virtual bool Add(CControlUI* control);
  // Destroys `control`.
  virtual bool Remove(CControlUI* control);
  virtual void RemoveAll();

  RECT GetInset() const { return m_rcInset; }
  void SetInset(RECT inset);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int padding);

  void SetManager(CPaintManagerUI* manager, CControlUI* parent,
                  bool init = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetVisible(bool visible = true) override;
  void SetPos(RECT rc, bool needInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;

 protected:
  RECT InnerRect() const;
  std::vector<CControlUI*> m_items;
  RECT m_rcInset = {0, 0, 0, 0};
  int m_iChildPadding = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"VerticalLayoutUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
  void SetPos(RECT rc, bool needInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"HorizontalLayoutUI"; }
  LPVOID GetInterface(LPCTSTR name) override;
  void SetPos(RECT rc, bool needInvalidate = true) override;
};

class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return L"TabLayoutUI"; }
  LPVOID GetInterface(LPCTSTR name) override;

  bool Add(CControlUI* control) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  // Shows page `index` (false for an index the layout does not have). With
  // `triggerEvent` a "tabselect" notification follows (wParam the new page,
  // lParam the old one).
  virtual bool SelectItem(int index, bool triggerEvent = true);
  bool SelectItem(CControlUI* control, bool triggerEvent = true);
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;

 private:
  int m_iCurSel = -1;
};

}  // namespace DuiLib
