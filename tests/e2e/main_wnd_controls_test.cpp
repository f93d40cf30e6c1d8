/*
 * Checks how the main window's controls are looked up by name and kind. MissingIn builds a layout
 * from bytes into a paint manager on a scratch window, runs FindMainWndControls over it and
 * returns the names that failed. One test feeds it the real mainWnd.xml through the loose skin
 * reader, the other a small inline layout with absent and mistyped controls.
 */
#include "ui/main_wnd_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/loose_skin.h"

namespace {

class SequenceControls : public DuiLib::IDialogBuilderCallback {
 public:
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return DuiLib::CreateSequenceControl(name);
  }
};

// Builds `layout` into a manager of a scratch window and looks the controls up.
std::vector<std::wstring> MissingIn(const std::vector<unsigned char>& layout,
                                    MainWndControls& controls) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
  // This entry is replaced only once the layout is built and attached, so a failed build cannot
  // pass for an empty list of missing controls.
  std::vector<std::wstring> missing{L"<not built>"};
  {
    // The manager goes before its window is destroyed, and the attached controls go with it. The
    // pointers left in `controls` are good only for comparing with null.
    DuiLib::CPaintManagerUI manager;
    manager.Init(window);
    SequenceControls callback;
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.CreateFromBytes(layout, &callback, &manager);
    if (root != nullptr && manager.AttachDialog(root)) {
      missing = FindMainWndControls(manager, controls);
    }
  }
  ::DestroyWindow(window);
  return missing;
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(MainWndControls, TheShippedLayoutHasEveryControlOfItsKind) {
  UiTest::LooseSkinReader reader;
  std::vector<unsigned char> layout;
  ASSERT_TRUE(reader.Read(nullptr, L"mainWnd.xml", layout));
  MainWndControls controls;
  EXPECT_EQ(MissingIn(layout, controls), std::vector<std::wstring>{});
  EXPECT_NE(controls.installPrg, nullptr);
  EXPECT_NE(controls.treatyCb, nullptr);
  EXPECT_EQ(controls.languageCombo, nullptr);  // optional, not shipped
}

// A name that is absent, or that names a control of another kind, is
// reported and left null; the optional names are not reported.
TEST(MainWndControls, MissingAndMistypedNamesAreReported) {
  MainWndControls controls;
  const std::vector<std::wstring> missing = MissingIn(
      Bytes("<Window size=\"300,200\"><VerticalLayout name=\"winCtn\">"
            "<Label name=\"treatyCb\"/><Progress name=\"installPrg\"/>"
            "<Label name=\"serviceCb\"/></VerticalLayout></Window>"),
      controls);
  EXPECT_NE(controls.winCtn, nullptr);
  EXPECT_NE(controls.installPrg, nullptr);
  EXPECT_EQ(controls.treatyCb, nullptr);
  EXPECT_EQ(controls.serviceCb, nullptr);
  // Vectors compare element by element, so a change in the order of the lookup breaks this list
  // too.
  const std::vector<std::wstring> expected = {
      L"titleTabLt", L"mainTabLt", L"titleGrpCtn", L"backBtn", L"defaultInstallBtn", L"tipLbl",
      L"treatyCb (not a CheckBox)", L"treatyBtn", L"customeBtn", L"installDirEdit", L"chDirBtn",
      L"createDSCb", L"createQSCb", L"customeInstallBtn", L"progressAnLb", L"progressLb",
      L"openProduceBtn"};
  EXPECT_EQ(missing, expected);
}

}  // namespace
