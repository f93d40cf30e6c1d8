// Frame-sequence animation controls: they play numbered images by swapping
// their background image on toolkit timer 2100. UI thread only.
//
// The frame path is `sequenceBkImage` formatted with the frame index, e.g.
// "res\mainWnd\installBtnAnimate\%.3d.png". The pattern must hold exactly one
// integer conversion (flags, width and precision allowed) and no other
// conversion but "%%"; any other pattern, or a path that does not fit in 260
// characters, shows no frame for that tick (the sequence goes on).
#pragma once

#include <string>

#include "duilib/UIlib.h"

namespace DuiLib {

constexpr UINT SequenceTimerId = 2100;

// The playing state both controls share.
struct SequenceState {
  CDuiString sequenceBkImage;
  bool autoStart = false;
  bool loopPlay = true;
  bool playForward = true;
  bool roundTrip = false;
  UINT frameIndex = 0;
  int frameCount = 0;
  int frameSpan = 30;
};

// The frame path for `index`, or empty when the pattern is not usable.
CDuiString FormatSequenceFrame(const CDuiString& pattern, UINT index);

// The animation over a stock control: Base is CLabelUI or CButtonUI. The
// class name doubles as the interface name; the defaults differ per kind.
template <typename Base>
class CSequenceControlUI : public Base {
 public:
  // Kills timer 2100 first.
  ~CSequenceControlUI() override;

  LPCTSTR GetClass() const override { return className_; }
  LPVOID GetInterface(LPCTSTR name) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;

  // Store and read; they neither arm nor disarm the timer.
  virtual void SetSequenceBkImage(LPCTSTR pattern);
  virtual CDuiString GetSequenceBkImage() const;
  virtual void SetSequenceCount(int count);
  virtual int GetSequenceCount() const;
  virtual void SetSequenceSpan(int milliseconds);
  virtual int GetSequenceSpan() const;

  // Back to frame 0 and arm timer 2100; a running timer keeps its interval.
  void StartSequence();

  const SequenceState& GetSequenceStateForTesting() const { return state_; }

 protected:
  CSequenceControlUI(LPCTSTR className, bool roundTrip, int frameSpan);

 private:
  LPCTSTR className_;
  SequenceState state_;
};

extern template class CSequenceControlUI<CLabelUI>;
extern template class CSequenceControlUI<CButtonUI>;

// Plays once forward and starts over, a frame every 30 ms.
class CSequenceLabelUI : public CSequenceControlUI<CLabelUI> {
 public:
  CSequenceLabelUI() : CSequenceControlUI(L"SequenceLabel", false, 30) {}
};

// Plays forward and back, a frame every 60 ms.
class CSequenceButtonUI : public CSequenceControlUI<CButtonUI> {
 public:
  CSequenceButtonUI() : CSequenceControlUI(L"SequenceButton", true, 60) {}
};

// For a window's builder callback: "SequenceLabel" and "SequenceButton" in
// any letter case; null for every other name.
CControlUI* CreateSequenceControl(LPCTSTR name);

}  // namespace DuiLib
