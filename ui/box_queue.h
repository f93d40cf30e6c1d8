// CBoxQueue: which kinds of box (a layout and a caption) the main window has
// open, and the notices that wait for the open one of their kind. A box runs
// a nested message loop, where the next event would open the same box again
// over it; one box of a kind at a time, and a notice that comes meanwhile is
// shown after it, in the order the notices came. UI thread only.
#pragma once

#include <deque>
#include <map>
#include <string>

class CBoxQueue {
 public:
  // True when no box of `kind` is open: the caller shows one with `text`
  // now, and the kind is open until Close.
  bool Open(const std::wstring& kind, const std::wstring& text);
  // Keeps `text` for after the open box of `kind`, unless that box shows
  // it or it waits already.
  void Defer(const std::wstring& kind, const std::wstring& text);
  // The box of `kind` was answered: true with the next waiting text, which
  // the caller shows in the kind's next box; false when none waits.
  bool Next(const std::wstring& kind, std::wstring& text);
  // No box of `kind` is open any more; what waited for it is dropped.
  void Close(const std::wstring& kind);

 private:
  struct Kind {
    std::wstring shown;
    std::deque<std::wstring> waiting;
  };
  std::map<std::wstring, Kind> open_;
};
