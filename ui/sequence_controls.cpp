/*
 * Plays numbered images as a control's background, one step per timer event. Layout attributes or
 * setters fill a SequenceState, DoInit or StartSequence arms the timer, and DoEvent passes its
 * ticks to SequenceTick, which picks the frame, shows it and moves the index. The work is done in
 * free functions on CControlUI and SequenceState, so the label and button versions share it.
 */
#include "ui/sequence_controls.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace DuiLib {

namespace {

// True when `pattern` has exactly one integer conversion and otherwise only
// "%%": the pattern comes from a layout and is used as a format.
bool IsSafeFramePattern(const CDuiString& pattern) {
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != L'%') continue;
    ++i;
    if (i < pattern.size() && pattern[i] == L'%') continue;
    while (i < pattern.size() && std::wcschr(L"-+ #0", pattern[i]) != nullptr) ++i;
    while (i < pattern.size() && std::iswdigit(pattern[i])) ++i;
    if (i < pattern.size() && pattern[i] == L'.') {
      ++i;
      while (i < pattern.size() && std::iswdigit(pattern[i])) ++i;
    }
    // Refuses a lone % at the end, and also %s and a * width, which would need an argument of
    // another type or an extra one. L"%.3d" passes: the dot and the 3 are skipped and the d is
    // accepted.
    if (i >= pattern.size() || std::wcschr(L"diuxXo", pattern[i]) == nullptr) return false;
    ++conversions;
  }
  // With no conversion each index would give the same path; with two, the second would read an
  // argument that isn't passed.
  return conversions == 1;
}

void ApplySequenceAttribute(SequenceState& state, LPCTSTR name, LPCTSTR value,
                            bool& handled) {
  handled = true;
  if (std::wcscmp(name, L"sequencebkimage") == 0) {
    state.sequenceBkImage = value;
  } else if (::lstrcmpiW(name, L"sequencecount") == 0) {
    state.frameCount = static_cast<int>(std::wcstol(value, nullptr, 10));
  } else if (::lstrcmpiW(name, L"sequencespan") == 0) {
    state.frameSpan = static_cast<int>(std::wcstol(value, nullptr, 10));
  } else if (::lstrcmpiW(name, L"sequenceloop") == 0) {
    // Anything but lower-case "false" means true, even "0" or "False".
    state.loopPlay = std::wcscmp(value, L"false") != 0;
  } else if (::lstrcmpiW(name, L"autostart") == 0) {
    state.autoStart = std::wcscmp(value, L"false") != 0;
  } else if (::lstrcmpiW(name, L"sequenceround") == 0) {
    state.roundTrip = std::wcscmp(value, L"false") != 0;
  } else {
    handled = false;
  }
}

void ArmSequenceTimer(CControlUI* control, const SequenceState& state) {
  if (CPaintManagerUI* manager = control->GetManager()) {
    manager->SetTimer(control, SequenceTimerId, static_cast<UINT>(state.frameSpan));
  }
}

void StopSequence(CControlUI* control) {
  if (CPaintManagerUI* manager = control->GetManager()) {
    manager->KillTimer(control, SequenceTimerId);
  }
}

// One tick: decide the frame, show it, step the index.
void SequenceTick(CControlUI* control, SequenceState& state) {
  // Returns before the index moves, so a pattern set later starts at the frame that was due.
  if (state.sequenceBkImage.empty()) return;
  const UINT last = static_cast<UINT>(state.frameCount - 1);
  // With 4 frames, a looping round trip shows 0 1 2 3 2 1 0 1: index 4 is past the last frame, so
  // it turns back at 2 and frame 3 isn't repeated. With 2 frames it turns back at 0, and the next
  // check sends it forward within the same tick.
  if (state.playForward && state.frameIndex > last) {
    if (state.roundTrip) {
      state.playForward = false;
      state.frameIndex = static_cast<UINT>(state.frameCount - 2);
    } else {
      state.frameIndex = 0;
      if (!state.loopPlay) {
        // Stops without drawing, so the last frame stays on screen; the index is already 0 for the
        // next start.
        StopSequence(control);
        return;
      }
    }
  }
  if (!state.playForward && state.frameIndex == 0) {
    if (state.roundTrip) state.playForward = true;
    state.frameIndex = 0;
    // A round trip that doesn't loop ends before frame 0 is drawn again.
    if (!state.loopPlay) {
      StopSequence(control);
      return;
    }
  }
  // An unusable pattern shows nothing this tick; the sequence goes on.
  control->SetBkImage(FormatSequenceFrame(state.sequenceBkImage, state.frameIndex).c_str());
  control->Invalidate();
  if (state.playForward) {
    ++state.frameIndex;
  } else {
    --state.frameIndex;
  }
}

}  // namespace

CDuiString FormatSequenceFrame(const CDuiString& pattern, UINT index) {
  if (!IsSafeFramePattern(pattern)) return CDuiString();
  wchar_t buffer[260];
  const int written = _snwprintf(buffer, 260, pattern.c_str(), index);
  // _snwprintf returns a negative number when the text is too long, and 260 when it fills the
  // buffer with no room for the terminator, so the longest path is 259 characters.
  if (written < 0 || written >= 260) return CDuiString();
  buffer[259] = L'\0';
  return CDuiString(buffer, static_cast<size_t>(written));
}

// --- CSequenceControlUI ------------------------------------------------------

template <typename Base>
CSequenceControlUI<Base>::CSequenceControlUI(LPCTSTR className, bool roundTrip,
                                             int frameSpan)
    : className_(className) {
  state_.loopPlay = true;
  state_.roundTrip = roundTrip;
  state_.frameSpan = frameSpan;
}

template <typename Base>
CSequenceControlUI<Base>::~CSequenceControlUI() {
  StopSequence(this);
}

template <typename Base>
LPVOID CSequenceControlUI<Base>::GetInterface(LPCTSTR name) {
  if (::lstrcmpiW(name, className_) == 0) return this;
  return Base::GetInterface(name);
}

template <typename Base>
void CSequenceControlUI<Base>::DoInit() {
  Base::DoInit();
  // The flag is read only here, so turning it on later starts nothing by itself.
  if (state_.autoStart) ArmSequenceTimer(this, state_);
}

template <typename Base>
void CSequenceControlUI<Base>::DoEvent(TEventUI& event) {
  Base::DoEvent(event);
  if (event.Type == UIEVENT_TIMER) SequenceTick(this, state_);
}

template <typename Base>
void CSequenceControlUI<Base>::SetAttribute(LPCTSTR name, LPCTSTR value) {
  bool handled = false;
  ApplySequenceAttribute(state_, name, value, handled);
  if (!handled) Base::SetAttribute(name, value);
}

template <typename Base>
void CSequenceControlUI<Base>::SetSequenceBkImage(LPCTSTR pattern) {
  state_.sequenceBkImage = pattern != nullptr ? pattern : L"";
}

template <typename Base>
CDuiString CSequenceControlUI<Base>::GetSequenceBkImage() const {
  return state_.sequenceBkImage;
}

template <typename Base>
void CSequenceControlUI<Base>::SetSequenceCount(int count) {
  state_.frameCount = count;
}

template <typename Base>
int CSequenceControlUI<Base>::GetSequenceCount() const {
  return state_.frameCount;
}

template <typename Base>
void CSequenceControlUI<Base>::SetSequenceSpan(int milliseconds) {
  state_.frameSpan = milliseconds;
}

template <typename Base>
int CSequenceControlUI<Base>::GetSequenceSpan() const {
  return state_.frameSpan;
}

template <typename Base>
void CSequenceControlUI<Base>::StartSequence() {
  state_.frameIndex = 0;
  ArmSequenceTimer(this, state_);
}

// The member bodies are in this file and the header declares both instantiations extern, so
// another Base needs its own line here or its users won't link.
template class CSequenceControlUI<CLabelUI>;
template class CSequenceControlUI<CButtonUI>;

CControlUI* CreateSequenceControl(LPCTSTR name) {
  if (name == nullptr) return nullptr;
  // Nothing here keeps the new control, so the caller takes it over.
  if (::lstrcmpiW(name, L"SequenceButton") == 0) return new CSequenceButtonUI;
  if (::lstrcmpiW(name, L"SequenceLabel") == 0) return new CSequenceLabelUI;
  return nullptr;
}

}  // namespace DuiLib
