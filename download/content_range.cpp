/*
 * Reads the header by cutting matched pieces off the front of a string_view: a helper that finds
 * no match leaves the text as it was, and ParseContentRange stops at the first one that fails.
 */
#include "download/content_range.h"

#include <charconv>

namespace Download {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

bool ConsumeDigits(std::string_view& text, int64_t& number) {
  // from_chars would accept a minus sign, so the first character is checked before it.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

bool Consume(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Range units compare without regard to case.
bool ConsumeUnit(std::string_view& text) {
  constexpr std::string_view kUnit = "bytes";
  if (text.size() < kUnit.size()) return false;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    if ((text[i] | 0x20) != kUnit[i]) return false;
  }
  text.remove_prefix(kUnit.size());
  return true;
}

}  // namespace

bool ParseContentRange(std::string_view value, ContentRange& range) {
  ContentRange parsed;
  SkipBlanks(value);
  // At least one blank must follow the unit: "bytes0-1/2" is refused.
  if (!ConsumeUnit(value) || value.empty() || !IsBlank(value.front())) return false;
  SkipBlanks(value);
  if (!ConsumeDigits(value, parsed.first) || !Consume(value, '-') ||
      !ConsumeDigits(value, parsed.last) || !Consume(value, '/')) {
    return false;
  }
  if (!Consume(value, '*') && !ConsumeDigits(value, parsed.total)) return false;
  SkipBlanks(value);
  if (!value.empty() || parsed.last < parsed.first) return false;
  // last counts from zero, so with a total of 100 it is at most 99. An unknown total stays -1 and
  // is not compared.
  if (parsed.total >= 0 && parsed.last >= parsed.total) return false;
  // Written only now, so a refused value leaves the caller's range untouched.
  range = parsed;
  return true;
}

}  // namespace Download
