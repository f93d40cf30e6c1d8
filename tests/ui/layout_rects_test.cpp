// The six layouts, built by the toolkit, put every control where the
// installer's windows expect it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/loose_skin.h"

namespace {

using DuiLib::CControlUI;
using UiTest::ConfigFor;
using UiTest::TestFrame;

// A control by name, or "img:<path>" by background image, or "text:<text>".
CControlUI* Locate(CControlUI* control, const std::wstring& what) {
  // A hidden control takes its whole subtree out of the search. That is how an image used on
  // several tab pages is found on the page on show: logo.png is expected at top 105 on page 0 and
  // at top 75 on page 1.
  if (control == nullptr || !control->IsVisible()) return nullptr;
  bool match = false;
  // rfind from position 0 can match only at the very start, so this is a prefix test; 4 and 5 are
  // the lengths of the two prefixes.
  if (what.rfind(L"img:", 0) == 0) {
    match = control->GetBkImage() == what.substr(4);
  } else if (what.rfind(L"text:", 0) == 0) {
    match = control->GetText() == what.substr(5);
  } else {
    match = control->GetName() == what;
  }
  if (match) return control;
  // Depth first and in child order: where several controls match, the first one wins.
  for (int i = 0; i < control->GetCount(); ++i) {
    if (CControlUI* found = Locate(control->GetItemAt(i), what)) return found;
  }
  return nullptr;
}

struct Place {
  const wchar_t* control;
  // Left, top, right and bottom as GetPos reports them. Right minus left is the width, so minbtn
  // from 514 to 538 is 24 wide.
  RECT rect;
};

struct LayoutCase {
  const wchar_t* layout;
  int mainPage;  // page of "mainTabLt" to show, -1 for none
  std::vector<Place> places;
};

// Cuts each character down to a char, so the Chinese texts come out garbled. That will do for
// failure messages, but not for comparing.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(LayoutRects, EveryControlAtItsPlace) {
  UiTest::LooseSkinReader reader;
  DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
  DuiLib::SetArchiveReader(&reader);
  const std::vector<LayoutCase> cases = {
      {L"MainWnd.xml", 0,
       {{L"titleTabLt", {10, 0, 210, 45}},
        {L"backBtn", {10, 11, 74, 41}},
        {L"titleGrpCtn", {514, 12, 586, 36}},
        {L"minbtn", {514, 12, 538, 36}},
        {L"closebtn", {562, 12, 586, 36}},
        {L"mainTabLt", {1, 45, 599, 400}},
        {L"img:res\\mainWnd\\logo.png", {1, 105, 601, 163}},
        {L"defaultInstallBtn", {200, 213, 400, 259}},
        {L"tipLbl", {11, 325, 127, 357}},
        {L"treatyCb", {21, 361, 95, 379}},
        {L"treatyBtn", {95, 361, 215, 379}},
        {L"customeBtn", {489, 361, 589, 379}}}},
      {L"MainWnd.xml", 1,
       {{L"img:res\\mainWnd\\logo.png", {1, 75, 601, 133}},
        {L"text:安装路径：", {53, 177, 123, 213}},
        {L"installDirEdit", {129, 177, 469, 213}},
        {L"chDirBtn", {479, 177, 560, 213}},
        {L"text:其他选项：", {53, 233, 119, 251}},
        {L"createDSCb", {125, 233, 269, 251}},
        {L"createQSCb", {289, 233, 433, 251}},
        {L"customeInstallBtn", {200, 300, 400, 346}}}},
      {L"MainWnd.xml", 2,
       {{L"progressAnLb", {220, 98, 380, 258}},
        {L"progressLb", {120, 300, 480, 324}},
        {L"installPrg", {40, 344, 560, 352}}}},
      {L"MainWnd.xml", 3,
       {{L"img:res\\mainWnd\\finished.png", {260, 95, 340, 175}},
        {L"text:安装完成", {236, 200, 364, 242}},
        {L"openProduceBtn", {200, 294, 400, 340}}}},
      {L"MessageBox1Wnd.xml", -1,
       {{L"captionLbl", {10, 0, 210, 30}},
        {L"closebtn", {328, 3, 352, 27}},
        {L"textLbl", {1, 30, 359, 180}}}},
      {L"MessageBox2Wnd.xml", -1,
       {{L"captionLbl", {10, 0, 210, 30}},
        {L"closebtn", {324, 3, 348, 27}},
        {L"textLbl", {1, 31, 359, 179}}}},
      {L"NetworkTipWnd.xml", -1,
       {{L"closebtn", {324, 3, 348, 27}},
        {L"img:res\\MessageBoxWnd\\icoNetwork.png", {34, 60, 74, 100}},
        {L"text:当前网络环境较差，请在网络通畅时进行重试", {94, 60, 328, 100}},
        {L"cancelBtn", {183, 130, 259, 162}},
        {L"okBtn", {269, 130, 345, 162}}}},
      {L"ExitTipWnd.xml", -1,
       {{L"closebtn", {324, 8, 348, 32}},
        {L"img:res\\MessageBoxWnd\\icoQuest.png", {34, 70, 74, 110}},
        {L"text:您确定要退出安装吗？", {94, 70, 254, 110}},
        {L"okBtn", {168, 130, 244, 162}},
        {L"cancelBtn", {264, 130, 340, 162}}}},
      {L"InstalledPathTipWnd.xml", -1,
       {{L"closebtn", {364, 3, 388, 27}},
        {L"img:res\\MessageBoxWnd\\icoWarn.png", {35, 60, 75, 100}},
        {L"text:检测到计算机中已存在此软件，是否为您更新为最新版本？", {95, 60, 329, 100}},
        {L"cancelBtn", {131, 128, 231, 160}},
        {L"okBtn", {246, 128, 356, 160}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(Narrow(c.layout) + " page " + std::to_string(c.mainPage));
    TestFrame frame(ConfigFor(c.layout));
    ASSERT_NE(frame.Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0), nullptr);
    DuiLib::CPaintManagerUI& manager = frame.m_PaintManager;
    ASSERT_NE(manager.GetRoot(), nullptr);
    if (c.mainPage >= 0) {
      static_cast<DuiLib::CTabLayoutUI*>(manager.FindControl(L"mainTabLt"))
          ->SelectItem(c.mainPage, false);
      static_cast<DuiLib::CTabLayoutUI*>(manager.FindControl(L"titleTabLt"))->SelectItem(1, false);
      if (CControlUI* tip = manager.FindControl(L"tipLbl")) tip->SetVisible(true);
    }
    manager.UpdateLayout();
    for (const Place& place : c.places) {
      CControlUI* control = Locate(manager.GetRoot(), place.control);
      ASSERT_NE(control, nullptr) << Narrow(place.control);
      const RECT& rc = control->GetPos();
      EXPECT_TRUE(rc.left == place.rect.left && rc.top == place.rect.top &&
                  rc.right == place.rect.right && rc.bottom == place.rect.bottom)
          << Narrow(place.control) << " at " << rc.left << "," << rc.top << "," << rc.right
          << "," << rc.bottom;
    }
    ::DestroyWindow(frame.GetHWND());
  }
  DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
  DuiLib::SetArchiveReader(nullptr);
}

}  // namespace
