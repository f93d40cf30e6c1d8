#include "ui/box_queue.h"

#include <algorithm>

bool CBoxQueue::Open(const std::wstring& kind, const std::wstring& text) {
  if (open_.count(kind) != 0) return false;
  open_[kind].shown = text;
  return true;
}

void CBoxQueue::Defer(const std::wstring& kind, const std::wstring& text) {
  const auto it = open_.find(kind);
  if (it == open_.end() || it->second.shown == text) return;
  std::deque<std::wstring>& waiting = it->second.waiting;
  if (std::find(waiting.begin(), waiting.end(), text) == waiting.end()) waiting.push_back(text);
}

bool CBoxQueue::Next(const std::wstring& kind, std::wstring& text) {
  const auto it = open_.find(kind);
  if (it == open_.end() || it->second.waiting.empty()) return false;
  text = it->second.waiting.front();
  it->second.waiting.pop_front();
  it->second.shown = text;
  return true;
}

void CBoxQueue::Close(const std::wstring& kind) { open_.erase(kind); }
