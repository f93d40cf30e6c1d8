/*
 * Looks up the main window's controls by name and stores each one in its slot of MainWndControls.
 * FindMainWndControls builds a Finder over the paint manager and a local list, then makes one call
 * per slot. A required name that fails goes on the list and the search continues, so one run
 * reports all the gaps. A failed slot is set to null, which also clears a pointer left from an
 * earlier run.
 */
#include "ui/main_wnd_controls.h"

using namespace DuiLib;

namespace {

// Holds references to the manager and the list, so it must not outlive them.
class Finder {
 public:
  Finder(CPaintManagerUI& manager, std::vector<std::wstring>& missing)
      : manager_(manager), missing_(missing) {}

  // `kind` null: any control will do.
  template <typename T>
  void Required(T*& slot, const wchar_t* name, const wchar_t* kind = nullptr) {
    slot = Find<T>(name, kind, true);
  }
  template <typename T>
  void Optional(T*& slot, const wchar_t* name, const wchar_t* kind = nullptr) {
    slot = Find<T>(name, kind, false);
  }

 private:
  template <typename T>
  T* Find(const wchar_t* name, const wchar_t* kind, bool required) {
    CControlUI* control = manager_.FindControl(name);
    if (control == nullptr) {
      if (required) missing_.push_back(name);
      return nullptr;
    }
    // This cast is unchecked, so a call without a kind needs a CControlUI* slot, as those below
    // have.
    if (kind == nullptr) return static_cast<T*>(control);
    // GetInterface returns an untyped pointer, so the kind and the slot's type must agree, as
    // L"Progress" and CProgressUI* do; the compiler can't see a mismatch.
    T* typed = static_cast<T*>(control->GetInterface(kind));
    if (typed == nullptr && required) {
      missing_.push_back(std::wstring(name) + L" (not a " + kind + L")");
    }
    return typed;
  }

  CPaintManagerUI& manager_;
  std::vector<std::wstring>& missing_;
};

}  // namespace

std::vector<std::wstring> FindMainWndControls(CPaintManagerUI& manager,
                                              MainWndControls& controls) {
  std::vector<std::wstring> missing;
  Finder find(manager, missing);
  MainWndControls& c = controls;
  find.Required(c.winCtn, L"winCtn", L"VerticalLayout");
  find.Required(c.titleTabLt, L"titleTabLt", L"TabLayout");
  find.Required(c.mainTabLt, L"mainTabLt", L"TabLayout");
  find.Required(c.titleGrpCtn, L"titleGrpCtn");
  find.Required(c.backBtn, L"backBtn");
  find.Required(c.defaultInstallBtn, L"defaultInstallBtn");
  find.Required(c.tipLbl, L"tipLbl");
  find.Required(c.treatyCb, L"treatyCb", L"CheckBox");
  find.Required(c.treatyBtn, L"treatyBtn", L"CheckBox");
  find.Required(c.customeBtn, L"customeBtn");
  find.Required(c.installDirEdit, L"installDirEdit");
  find.Required(c.chDirBtn, L"chDirBtn");
  find.Required(c.createDSCb, L"createDSCb", L"CheckBox");
  find.Required(c.createQSCb, L"createQSCb", L"CheckBox");
  find.Required(c.customeInstallBtn, L"customeInstallBtn");
  find.Required(c.progressAnLb, L"progressAnLb");
  find.Required(c.progressLb, L"progressLb");
  find.Required(c.installPrg, L"installPrg", L"Progress");
  find.Required(c.openProduceBtn, L"openProduceBtn");
  find.Optional(c.serviceCb, L"serviceCb", L"CheckBox");
  find.Optional(c.finishedLbl, L"finishedLbl");
  find.Optional(c.softNameLbl, L"softNameLbl");
  find.Optional(c.installLogo, L"installLogo");
  find.Optional(c.languageCombo, L"languageCombo", L"Combo");
  return missing;
}
