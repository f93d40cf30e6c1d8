// How deep a layout may nest: the builder refuses a layout nested deeper
// than it accepts, and a window given one fails the way a broken layout
// fails, instead of overflowing the window thread's stack while it lays
// the controls out or paints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/loose_skin.h"

namespace {

using DuiLib::CControlUI;
using DuiLib::CDialogBuilder;

// Puts a label inside the given number of containers: a depth of 2 gives Window, element, element,
// Label and then the closing tags.
std::string Nested(const std::string& element, size_t depth) {
  std::string xml = "<Window size=\"200,100\">";
  for (size_t i = 0; i < depth; ++i) xml += "<" + element + ">";
  xml += "<Label text=\"x\" width=\"10\"/>";
  for (size_t i = 0; i < depth; ++i) xml += "</" + element + ">";
  return xml + "</Window>";
}

// Counts the levels of a tree with the control itself as 1: a leaf gives 1, a container holding
// one label 2. It recurses, so it is meant for trees the builder has accepted.
size_t Depth(CControlUI* control) {
  size_t deepest = 0;
  for (int i = 0; i < control->GetCount(); ++i) {
    deepest = std::max(deepest, Depth(control->GetItemAt(i)));
  }
  return deepest + 1;
}

// Serves one layout, "Deep.xml", from memory.
class OneLayoutReader : public DuiLib::IArchiveReader {
 public:
  explicit OneLayoutReader(std::string xml) : xml_(std::move(xml)) {}
  // A non-null handle is enough, since Read takes the text from this object and ignores the
  // handle.
  void* Open(const unsigned char*, std::size_t) override { return this; }
  bool Read(void*, const std::wstring& name, std::vector<unsigned char>& out) override {
    if (name != L"Deep.xml") return false;
    out.assign(xml_.begin(), xml_.end());
    return true;
  }
  void Close(void*) override {}

 private:
  std::string xml_;
};

TEST(LayoutDepth, TheBuilderRefusesLayoutsNestedTooDeep) {
  const size_t limit = CDialogBuilder::kMaxLayoutDepth;
  struct Case {
    const char* element;
    size_t containers;  // the label inside adds one level
    bool builds;
  };
  // The label counts towards the limit: limit - 1 containers and the label make exactly limit
  // levels and build, while limit containers make one level too many.
  const Case cases[] = {{"Container", limit - 1, true},
                        {"VerticalLayout", limit - 1, true},
                        {"Container", limit, false},
                        {"HorizontalLayout", limit, false},
                        {"Container", 14000, false},
                        {"TabLayout", 14000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.element << " x" << c.containers);
    const std::string xml = Nested(c.element, c.containers);
    DuiLib::CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root =
        builder.CreateFromBytes(std::vector<unsigned char>(xml.begin(), xml.end()), nullptr,
                                &manager);
    EXPECT_EQ(root != nullptr, c.builds);
    if (root == nullptr) continue;
    // The Window element adds no level; only the containers and the label are counted.
    EXPECT_EQ(Depth(root), c.containers + 1);
    delete root;
  }
}

TEST(LayoutDepth, AWindowFailsOnATooDeepLayoutAndShowsTheDeepestAccepted) {
  const size_t limit = CDialogBuilder::kMaxLayoutDepth;
  std::wstring failed;
  // The handler writes into a local string, so the last line of the test takes it out again.
  DuiLib::WindowImplBase::SetLayoutFailureHandler(
      [&](LPCTSTR file) { failed = file; });
  struct Case {
    size_t containers;
    bool builds;
  };
  // The refused layout comes first, so the accepted one also shows that a failure does not carry
  // over to the next window.
  for (const Case c : {Case{14000, false}, Case{limit - 1, true}}) {
    SCOPED_TRACE(testing::Message() << "Container x" << c.containers);
    failed.clear();
    OneLayoutReader reader(Nested("Container", c.containers));
    // An archive cached from an earlier reader could still be in use, so it is dropped before the
    // reader changes, here and again after the window is gone.
    DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(&reader);
    UiTest::TestFrame frame(UiTest::ConfigFor(L"Deep.xml"));
    // A window is created even when its layout fails; the failure shows in the handler and in the
    // missing root.
    ASSERT_NE(frame.Create(nullptr, L"", WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW), nullptr);
    EXPECT_EQ(failed.empty(), c.builds);
    EXPECT_EQ(frame.m_PaintManager.GetRoot() != nullptr, c.builds);
    // Lays out and paints on this thread's stack.
    ::ShowWindow(frame.GetHWND(), SW_SHOWNOACTIVATE);
    ::UpdateWindow(frame.GetHWND());
    UiTest::PumpFor(50);
    ::DestroyWindow(frame.GetHWND());
    DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
    DuiLib::SetArchiveReader(nullptr);
  }
  DuiLib::WindowImplBase::SetLayoutFailureHandler(nullptr);
}

}  // namespace
