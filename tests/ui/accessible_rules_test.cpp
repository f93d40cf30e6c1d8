// What a screen reader learns of each kind of control in a layout: its role,
// name, state and default action, read through the objects the toolkit hands
// out for WM_GETOBJECT, in this process.
#include <gtest/gtest.h>

#include <oleacc.h>

#include <memory>
#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "tests/support/accessible_words.h"
#include "utils/unique_handle.h"

namespace {

using DuiLib::CControlUI;
using DuiLib::CPaintManagerUI;
using TestSupport::RoleWord;
using TestSupport::StateWords;

// One control of each kind, and the cases that change a name or a state.
constexpr char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Window size=\"400,300\"><VerticalLayout name=\"root\">"
    "<Label name=\"title\" text=\"Welcome\"/>"
    "<Label name=\"spacer\"/>"
    "<Label name=\"named\" text=\"2.0\" accname=\"Version 2.0\"/>"
    "<Label name=\"muted\" text=\"decor\" accrole=\"none\"/>"
    "<Label name=\"terms\" text=\"Terms\" accrole=\"link\"/>"
    "<Button name=\"install\" text=\"Install\"/>"
    "<Button name=\"close\" accname=\"Close\"/>"
    "<Button name=\"bare\"/>"
    "<Button name=\"later\" text=\"Later\" enabled=\"false\"/>"
    "<Button name=\"gone\" text=\"Gone\" visible=\"false\"/>"
    "<Option name=\"agree\" text=\"I agree\" selected=\"true\"/>"
    "<Option name=\"notify\" text=\"Notify me\"/>"
    "<HorizontalLayout name=\"pathRow\"><Label name=\"pathLabel\" text=\"Folder\"/>"
    "<Edit name=\"path\" text=\"C:\\Lumadeck\"/></HorizontalLayout>"
    "<HorizontalLayout name=\"languageRow\"><Label name=\"languageLabel\" text=\"Language\"/>"
    "<Combo name=\"language\"><ListLabelElement text=\"English\"/>"
    "<ListLabelElement text=\"Deutsch\"/></Combo></HorizontalLayout>"
    "<Progress name=\"progress\" min=\"0\" max=\"200\" value=\"50\"/>"
    "<TabLayout name=\"pages\"><VerticalLayout name=\"first\"><Label text=\"One\"/>"
    "</VerticalLayout><VerticalLayout name=\"second\"><Label text=\"Two\"/></VerticalLayout>"
    "<VerticalLayout name=\"blank\"/></TabLayout>"
    "</VerticalLayout></Window>";

// The text a getter of `object` gives for `id`; "(failed)" when it fails.
template <typename Getter>
std::wstring TextOf(IAccessible* object, Getter getter, const VARIANT& id) {
  BSTR text = nullptr;
  if (FAILED((object->*getter)(id, &text))) return L"(failed)";
  std::wstring result = text != nullptr ? std::wstring(text, ::SysStringLen(text)) : L"";
  ::SysFreeString(text);
  return result;
}

// "role|name|value|states|action" of `child` of `object`.
std::wstring Describe(IAccessible* object, LONG child) {
  VARIANT id;
  ::VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = child;
  VARIANT role;
  ::VariantInit(&role);
  VARIANT state;
  ::VariantInit(&state);
  if (FAILED(object->get_accRole(id, &role)) || FAILED(object->get_accState(id, &state)))
    return L"(failed)";
  return RoleWord(role.lVal) + L"|" + TextOf(object, &IAccessible::get_accName, id) + L"|" +
         TextOf(object, &IAccessible::get_accValue, id) + L"|" + StateWords(state.lVal) + L"|" +
         TextOf(object, &IAccessible::get_accDefaultAction, id);
}

class AccessibleRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    manager_ = std::make_unique<CPaintManagerUI>();
    manager_->Init(window_);
    DuiLib::CDialogBuilder builder;
    const std::string layout = kLayout;
    CControlUI* root = builder.CreateFromBytes(
        std::vector<unsigned char>(layout.begin(), layout.end()), nullptr, manager_.get());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(manager_->AttachDialog(root));
    manager_->SetAccessibleActionNames({L"press", L"follow", L"choose", L"check", L"uncheck"});
  }
  void TearDown() override {
    manager_.reset();
    if (window_ != nullptr) ::DestroyWindow(window_);
  }

  // The object handed out for `control` (the root when null), as a client
  // in this process receives it; empty when the control has none.
  Utils::unique_com<IAccessible> ObjectOf(CControlUI* control) {
    Utils::unique_com<IAccessible> object;
    const LRESULT answer = manager_->AnswerGetObject(window_, 0, control);
    if (answer > 0)
      ::ObjectFromLresult(answer, IID_IAccessible, 0, reinterpret_cast<void**>(object.put()));
    return object;
  }
  std::wstring DescribeControl(const wchar_t* name) {
    CControlUI* control = manager_->FindControl(name);
    if (control == nullptr) return L"(no control)";
    const Utils::unique_com<IAccessible> object = ObjectOf(control);
    return object ? Describe(object.get(), CHILDID_SELF) : L"(no object)";
  }

  Utils::unique_ole_apartment ole_ = Utils::InitializeOleApartment();
  HWND window_ = nullptr;
  std::unique_ptr<CPaintManagerUI> manager_;
};

TEST_F(AccessibleRulesTest, EachKindOfControlHasItsRoleNameStateAndAction) {
  const struct {
    const wchar_t* control;
    const wchar_t* seen;
  } cases[] = {
      {L"title", L"text|Welcome||readonly|"},
      {L"named", L"text|Version 2.0||readonly|"},
      {L"terms", L"link|Terms||focusable+linked|follow"},
      {L"install", L"pushbutton|Install||focusable|press"},
      // An icon-only button means what its accname says, and nothing without.
      {L"close", L"pushbutton|Close||focusable|press"},
      {L"bare", L"pushbutton|||focusable|press"},
      {L"later", L"pushbutton|Later||unavailable|press"},
      {L"gone", L"pushbutton|Gone||invisible|press"},
      {L"agree", L"checkbox|I agree||focusable+checked|uncheck"},
      {L"notify", L"checkbox|Notify me||focusable|check"},
      // An edit field and a list are named by the text before them in their row.
      {L"path", L"edit|Folder|C:\\Lumadeck|focusable|"},
      {L"language", L"combobox|Language||focusable|"},
      {L"progress", L"progressbar||25%|readonly|"},
      // The pages of a tab layout; only the current one is shown.
      {L"first", L"page||||"},
      {L"second", L"page|||invisible|"},
      // Nothing to say: no text, no role, no content.
      {L"spacer", L"(no object)"},
      {L"muted", L"(no object)"},
      {L"blank", L"(no object)"},
      {L"pathRow", L"(no object)"},
  };
  ASSERT_TRUE(ObjectOf(nullptr)) << "no accessible object in this process";
  for (const auto& c : cases) EXPECT_EQ(DescribeControl(c.control), c.seen) << c.control;
}

TEST_F(AccessibleRulesTest, AListsItemsAreItsChildrenAndTheChosenOneIsSelected) {
  auto* combo = static_cast<DuiLib::CComboUI*>(manager_->FindControl(L"language"));
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(combo->SelectItem(1));
  const Utils::unique_com<IAccessible> object = ObjectOf(combo);
  ASSERT_TRUE(object);
  LONG count = 0;
  ASSERT_EQ(object.get()->get_accChildCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(Describe(object.get(), 1), L"listitem|English|||choose");
  EXPECT_EQ(Describe(object.get(), 2), L"listitem|Deutsch||selected|choose");
  // The list's value follows the choice.
  EXPECT_EQ(Describe(object.get(), CHILDID_SELF), L"combobox|Language|Deutsch|focusable|");
}

// Layout containers without a meaning of their own are left out: the root's
// children are the controls a user meets, in reading order.
TEST_F(AccessibleRulesTest, TheRootListsTheMeaningfulControlsInReadingOrder) {
  const Utils::unique_com<IAccessible> root = ObjectOf(nullptr);
  ASSERT_TRUE(root);
  LONG count = 0;
  ASSERT_EQ(root.get()->get_accChildCount(&count), S_OK);
  std::vector<std::wstring> names;
  for (LONG i = 1; i <= count; ++i) {
    const std::wstring line = Describe(root.get(), i);
    names.push_back(line.substr(0, line.find(L'|', line.find(L'|') + 1)));
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{
                       L"text|Welcome", L"text|Version 2.0", L"link|Terms", L"pushbutton|Install",
                       L"pushbutton|Close", L"pushbutton|", L"pushbutton|Later",
                       L"pushbutton|Gone", L"checkbox|I agree", L"checkbox|Notify me",
                       L"text|Folder", L"edit|Folder", L"text|Language", L"combobox|Language",
                       L"progressbar|", L"page|", L"page|"}));
}

// The toolkit has no words of its own: without the window's, an action is
// offered and done, only not named.
TEST_F(AccessibleRulesTest, AnActionWithoutAWordIsStillOffered) {
  manager_->SetAccessibleActionNames({});
  EXPECT_EQ(DescribeControl(L"install"), L"pushbutton|Install||focusable|");
  const Utils::unique_com<IAccessible> object = ObjectOf(manager_->FindControl(L"install"));
  ASSERT_TRUE(object);
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  EXPECT_EQ(object.get()->accDoDefaultAction(self), S_OK);
  const Utils::unique_com<IAccessible> text = ObjectOf(manager_->FindControl(L"title"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text.get()->accDoDefaultAction(self), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
