/*
 * Turns layout attribute text into rectangles, sizes and colours. The two list parsers share
 * ParseIntegers and fill a local array first, so a failure midway leaves the caller's value
 * untouched.
 */
#include "duilib/ui_defs.h"

#include <cwchar>
#include <cwctype>

namespace DuiLib {

// Reads up to `count` comma-separated decimal integers.
static bool ParseIntegers(const wchar_t* text, long* values, int count) {
  if (text == nullptr) return false;
  const wchar_t* p = text;
  for (int i = 0; i < count; ++i) {
    while (*p == L' ') ++p;
    wchar_t* end = nullptr;
    values[i] = std::wcstol(p, &end, 10);
    if (end == p) return false;
    p = end;
    while (*p == L' ') ++p;
    // A comma is needed only between numbers; text after the last is ignored, so "1,2,3" read as a
    // size gives 1 and 2.
    if (i + 1 < count) {
      if (*p != L',') return false;
      ++p;
    }
  }
  return true;
}

bool ParseRect(const wchar_t* text, RECT& out) {
  long v[4];
  if (!ParseIntegers(text, v, 4)) return false;
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseSize(const wchar_t* text, SIZE& out) {
  long v[2];
  if (!ParseIntegers(text, v, 2)) return false;
  out = {v[0], v[1]};
  return true;
}

bool ParseColor(const wchar_t* text, DWORD& argb) {
  if (text == nullptr) return false;
  const wchar_t* p = text;
  while (*p == L' ') ++p;
  if (*p == L'#') {
    ++p;
  } else if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    p += 2;
  }
  // wcstoul would itself skip blanks or take a sign, so a hex digit is required here.
  if (!std::iswxdigit(*p)) return false;
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(p, &end, 16);
  argb = static_cast<DWORD>(value);
  return true;
}

}  // namespace DuiLib
