/*
 * Steps the animated label and button through their frames and checks the image, the timer and the
 * attributes. Host puts a control into a real paint manager, where autostart arms the sequence
 * timer; Tick then hands the control a timer event directly and reads the frame number back from
 * its background image. The first tick after a start shows frame 0, not frame 1. The tests without
 * Host cover attribute parsing, class names, creation by name and the check of frame patterns.
 */
#include "ui/sequence_controls.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

using DuiLib::CControlUI;
using DuiLib::CPaintManagerUI;
using DuiLib::CSequenceButtonUI;
using DuiLib::CSequenceLabelUI;
using DuiLib::SequenceTimerId;

// One control in a real manager over a hidden window. Timer events are
// delivered by hand, so the sequence does not depend on timing.
template <typename Control>
class Host {
 public:
  // The control has no manager while its attributes are set, so autostart can take effect only
  // once the tree is attached.
  explicit Host(std::vector<std::pair<const wchar_t*, const wchar_t*>> attributes) {
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
    manager_ = std::make_unique<CPaintManagerUI>();
    manager_->Init(window_);
    control = new Control;
    for (const auto& attribute : attributes) control->SetAttribute(attribute.first, attribute.second);
    auto* root = new DuiLib::CVerticalLayoutUI;
    root->Add(control);
    manager_->AttachDialog(root);
  }
  ~Host() {
    // The manager goes first, while the window it was initialised with still exists, and takes the
    // controls with it.
    manager_.reset();
    ::DestroyWindow(window_);
  }
  CPaintManagerUI& manager() { return *manager_; }
  bool Running() { return manager_->HasTimer(control, SequenceTimerId); }

  // Frame on show after one tick; -1 for no image.
  int Tick() {
    DuiLib::TEventUI event;
    event.Type = DuiLib::UIEVENT_TIMER;
    event.wParam = SequenceTimerId;
    event.pSender = control;
    control->Event(event);
    const std::wstring image = control->GetBkImage();
    if (image.empty()) return -1;
    // Skips the one letter before the number, so f12 gives 12. Only patterns of the form f%d give
    // a usable result; the test with a path looks at the image itself.
    return static_cast<int>(std::wcstol(image.c_str() + 1, nullptr, 10));
  }
  std::vector<int> Ticks(int count) {
    std::vector<int> shown;
    for (int i = 0; i < count; ++i) shown.push_back(Tick());
    return shown;
  }

  // Belongs to the control tree, not to Host, and is valid until the manager is destroyed.
  Control* control = nullptr;

 private:
  HWND window_ = nullptr;
  std::unique_ptr<CPaintManagerUI> manager_;
};

struct SequenceCase {
  const char* name;
  const wchar_t* count;
  const wchar_t* round;
  const wchar_t* loop;
  std::vector<int> shown;  // frame on show after each tick, up to the stop
  bool runningAfter;
};

TEST(SequenceLabel, PlaysTheSequencesOfEachMode) {
  // With 4 frames a loop repeats after 4 ticks and a looping round trip after 6 (0 1 2 3 2 1).
  // Without the loop, one more tick ends the sequence: it stops the timer and leaves the image
  // alone, so the last number comes twice. The single round trip ends on frame 1 and does not come
  // back to 0.
  const std::vector<SequenceCase> cases = {
      {"loop", L"4", L"false", L"true", {0, 1, 2, 3, 0, 1, 2, 3, 0}, true},
      {"round trip, loop", L"4", L"true", L"true", {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0}, true},
      {"once", L"4", L"false", L"false", {0, 1, 2, 3, 3}, false},
      {"round trip once", L"4", L"true", L"false", {0, 1, 2, 3, 2, 1, 1}, false},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host<CSequenceLabelUI> host({{L"sequencebkimage", L"f%d"},
                                 {L"sequencecount", c.count},
                                 {L"sequenceround", c.round},
                                 {L"sequenceloop", c.loop},
                                 {L"autostart", L"true"}});
    ASSERT_TRUE(host.Running());
    EXPECT_EQ(host.Ticks(static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(host.Running(), c.runningAfter);
  }
}

TEST(SequenceLabel, TwentyFiveFramesWrapFrom24To0) {
  Host<CSequenceLabelUI> host({{L"sequencebkimage", L"res\\a\\%.3d.png"},
                               {L"sequencecount", L"25"},
                               {L"sequencespan", L"24"},
                               {L"sequenceround", L"false"},
                               {L"autostart", L"true"}});
  // Ticks 1 to 25 show frames 0 to 24; the 26th wraps to 0.
  for (int i = 0; i < 25; ++i) host.Tick();
  EXPECT_EQ(host.control->GetBkImage(), L"res\\a\\024.png");
  host.Tick();
  EXPECT_EQ(host.control->GetBkImage(), L"res\\a\\000.png");
  EXPECT_EQ(host.manager().GetTimerIntervalForTesting(host.control, SequenceTimerId), 24u);
}

TEST(SequenceLabel, RoundTripNeverShowsAnEndFrameTwiceInARow) {
  Host<CSequenceLabelUI> host({{L"sequencebkimage", L"f%d"},
                               {L"sequencecount", L"4"},
                               {L"sequenceround", L"true"},
                               {L"autostart", L"true"}});
  // Looping is the default, so 40 ticks of a 6-tick round pass each end several times.
  const std::vector<int> shown = host.Ticks(40);
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_NE(shown[i], shown[i - 1]) << "tick " << i;
    EXPECT_GE(shown[i], 0);
    EXPECT_LE(shown[i], 3);
  }
}

TEST(SequenceLabel, EmptyPatternChangesNothingAndKeepsRunning) {
  Host<CSequenceLabelUI> host({{L"sequencecount", L"4"}, {L"autostart", L"true"},
                               {L"bkimage", L"still.png"}});
  // Six ticks go past the 4 frames, so the wrap is covered as well.
  for (int i = 0; i < 6; ++i) host.Tick();
  EXPECT_EQ(host.control->GetBkImage(), L"still.png");
  EXPECT_TRUE(host.Running());
}

TEST(SequenceLabel, StartSequenceRestartsAtFrameZeroKeepingTheInterval) {
  Host<CSequenceLabelUI> host({{L"sequencebkimage", L"f%d"},
                               {L"sequencecount", L"10"},
                               {L"sequencespan", L"24"},
                               {L"autostart", L"true"}});
  host.Ticks(5);
  // Only stored for now: the armed timer keeps its interval of 24, even through the restart below,
  // until it is killed and started anew.
  host.control->SetSequenceSpan(100);
  host.control->StartSequence();
  EXPECT_EQ(host.manager().GetTimerIntervalForTesting(host.control, SequenceTimerId), 24u);
  EXPECT_EQ(host.Tick(), 0);

  // Stopped by its owner, it keeps its frame; a start arms the new span.
  host.manager().KillTimer(host.control, SequenceTimerId);
  EXPECT_EQ(host.control->GetBkImage(), L"f0");
  host.control->StartSequence();
  EXPECT_EQ(host.manager().GetTimerIntervalForTesting(host.control, SequenceTimerId), 100u);
}

TEST(SequenceLabel, ArmsOnlyWithAutostart) {
  Host<CSequenceLabelUI> idle({{L"sequencebkimage", L"f%d"}, {L"sequencecount", L"4"}});
  EXPECT_FALSE(idle.Running());
  Host<CSequenceLabelUI> off({{L"sequencebkimage", L"f%d"}, {L"autostart", L"false"}});
  EXPECT_FALSE(off.Running());
  // The value is compared with its case, so FALSE does not switch autostart off.
  Host<CSequenceLabelUI> on({{L"sequencebkimage", L"f%d"}, {L"autostart", L"FALSE"}});
  EXPECT_TRUE(on.Running());
}

TEST(SequenceControls, AttributesAndDefaults) {
  CSequenceLabelUI label;
  CSequenceButtonUI button;
  // The two classes differ in their defaults: the label runs forward with a span of 30, the button
  // back and forth with 60.
  EXPECT_EQ(label.GetSequenceSpan(), 30);
  EXPECT_EQ(button.GetSequenceSpan(), 60);
  EXPECT_FALSE(label.GetSequenceStateForTesting().roundTrip);
  EXPECT_TRUE(button.GetSequenceStateForTesting().roundTrip);
  EXPECT_TRUE(label.GetSequenceStateForTesting().loopPlay);

  // Only the exact "false" turns a switch off; "sequencebkimage" is matched
  // exactly, the other names in any case.
  label.SetAttribute(L"sequenceloop", L"False");
  label.SetAttribute(L"SequenceBkImage", L"ignored%d");
  label.SetAttribute(L"SEQUENCECOUNT", L"25");
  label.SetAttribute(L"SequenceSpan", L"24");
  EXPECT_TRUE(label.GetSequenceStateForTesting().loopPlay);
  EXPECT_EQ(label.GetSequenceBkImage(), L"");
  EXPECT_EQ(label.GetSequenceCount(), 25);
  EXPECT_EQ(label.GetSequenceSpan(), 24);
  // Other attributes reach the base class.
  label.SetAttribute(L"name", L"progressAnLb");
  EXPECT_EQ(label.GetName(), L"progressAnLb");

  EXPECT_EQ(std::wstring(label.GetClass()), L"SequenceLabel");
  EXPECT_EQ(std::wstring(button.GetClass()), L"SequenceButton");
  // A control answers to its own class name and to that of its base with its own address, and to
  // the other sequence class with null.
  EXPECT_EQ(label.GetInterface(L"SequenceLabel"), &label);
  EXPECT_EQ(label.GetInterface(L"Label"), &label);
  EXPECT_EQ(label.GetInterface(L"SequenceButton"), nullptr);
  EXPECT_EQ(button.GetInterface(L"Button"), &button);
}

TEST(SequenceControls, BuilderNamesInAnyCase) {
  struct Case {
    const wchar_t* name;
    const wchar_t* expectedClass;  // null: nothing created
  };
  // Case is ignored, but the whole name must match: one letter more or a part of the name gives
  // null, and so does a plain Label.
  const Case cases[] = {
      {L"SequenceLabel", L"SequenceLabel"},   {L"sequencelabel", L"SequenceLabel"},
      {L"SEQUENCEBUTTON", L"SequenceButton"}, {L"SequenceLabelX", nullptr},
      {L"Sequence", nullptr},                 {L"Label", nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CControlUI> control(DuiLib::CreateSequenceControl(c.name));
    if (c.expectedClass == nullptr) {
      EXPECT_EQ(control, nullptr) << c.name;
    } else {
      ASSERT_NE(control, nullptr) << c.name;
      EXPECT_EQ(std::wstring(control->GetClass()), c.expectedClass);
    }
  }
}

TEST(SequenceControls, OnlySafeIntegerPatternsAreFormatted) {
  // The pattern is used as a format with a single integer, so it must hold exactly one integer
  // conversion. %s would take the number for a pointer, and a second %d would read an argument
  // that is not there. A refused pattern gives an empty string, while %% is allowed and stands for
  // a percent sign.
  EXPECT_EQ(DuiLib::FormatSequenceFrame(L"res\\a\\%.3d.png", 7), L"res\\a\\007.png");
  EXPECT_EQ(DuiLib::FormatSequenceFrame(L"100%%_%02u", 3), L"100%_03");
  EXPECT_EQ(DuiLib::FormatSequenceFrame(L"%s.png", 1), L"");
  EXPECT_EQ(DuiLib::FormatSequenceFrame(L"%d_%d.png", 1), L"");
  EXPECT_EQ(DuiLib::FormatSequenceFrame(L"frame.png", 1), L"");
  // 258 letters and two digits make 260 characters; a result that long is refused instead of being
  // cut short.
  EXPECT_EQ(DuiLib::FormatSequenceFrame(std::wstring(258, L'a') + L"%d", 12), L"");
}

TEST(SequenceButton, RoundTripIsItsDefault) {
  Host<CSequenceButtonUI> host({{L"sequencebkimage", L"f%d"},
                                {L"sequencecount", L"3"},
                                {L"autostart", L"true"}});
  EXPECT_EQ(host.manager().GetTimerIntervalForTesting(host.control, SequenceTimerId), 60u);
  // Three frames make a round of 4 ticks, 0 1 2 1, so the fifth tick shows 0 again.
  EXPECT_EQ(host.Ticks(7), (std::vector<int>{0, 1, 2, 1, 0, 1, 2}));
}

}  // namespace
