// MainWndControls: the main window's controls, typed, looked up once when the
// window is initialised. A pointer is null when its name is missing from the
// layout or names a control of another kind; every use of an optional control
// checks it. Window thread only; the pointers live as long as the layout.
#pragma once

#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "duilib/ui_combo.h"

struct MainWndControls {
  // In the shipped layout.
  DuiLib::CVerticalLayoutUI* winCtn = nullptr;  // root; its background follows the page
  DuiLib::CTabLayoutUI* titleTabLt = nullptr;   // title area: empty, back button, empty
  DuiLib::CTabLayoutUI* mainTabLt = nullptr;    // welcome, custom, progress, finished
  DuiLib::CControlUI* titleGrpCtn = nullptr;    // minimise and close buttons
  DuiLib::CControlUI* backBtn = nullptr;
  DuiLib::CControlUI* defaultInstallBtn = nullptr;
  DuiLib::CControlUI* tipLbl = nullptr;
  DuiLib::CCheckBoxUI* treatyCb = nullptr;
  DuiLib::CCheckBoxUI* treatyBtn = nullptr;
  DuiLib::CControlUI* customeBtn = nullptr;
  DuiLib::CControlUI* installDirEdit = nullptr;
  DuiLib::CControlUI* chDirBtn = nullptr;
  DuiLib::CCheckBoxUI* createDSCb = nullptr;
  DuiLib::CCheckBoxUI* createQSCb = nullptr;
  DuiLib::CControlUI* customeInstallBtn = nullptr;
  DuiLib::CControlUI* progressAnLb = nullptr;
  DuiLib::CControlUI* progressLb = nullptr;
  DuiLib::CProgressUI* installPrg = nullptr;
  DuiLib::CControlUI* openProduceBtn = nullptr;
  // Optional: a layout may add them.
  DuiLib::CCheckBoxUI* serviceCb = nullptr;
  DuiLib::CControlUI* finishedLbl = nullptr;
  DuiLib::CControlUI* softNameLbl = nullptr;
  DuiLib::CControlUI* installLogo = nullptr;
  DuiLib::CComboUI* languageCombo = nullptr;
};

// Fills `controls` from the window's layout in one step. Returns the names of
// the shipped layout's controls that are missing or of another kind
// ("installPrg (not a Progress)"); empty when the layout has them all. The
// optional names are never reported.
std::vector<std::wstring> FindMainWndControls(DuiLib::CPaintManagerUI& manager,
                                              MainWndControls& controls);
