// The words the screen-reader tests print for MSAA roles and states, so that
// the in-process table and the out-of-process client read alike.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <string>

namespace TestSupport {

// The words are part of the tests' expected strings, so a changed word must change there too.
inline std::wstring RoleWord(LONG role) {
  switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON: return L"pushbutton";
    case ROLE_SYSTEM_CHECKBUTTON: return L"checkbox";
    case ROLE_SYSTEM_LINK: return L"link";
    case ROLE_SYSTEM_STATICTEXT: return L"text";
    case ROLE_SYSTEM_TEXT: return L"edit";
    case ROLE_SYSTEM_PROGRESSBAR: return L"progressbar";
    case ROLE_SYSTEM_PROPERTYPAGE: return L"page";
    case ROLE_SYSTEM_CLIENT: return L"client";
    case ROLE_SYSTEM_DIALOG: return L"dialog";
    case ROLE_SYSTEM_COMBOBOX: return L"combobox";
    case ROLE_SYSTEM_LISTITEM: return L"listitem";
    // A role without a word keeps its number, so it stays visible in a failed comparison: 9 gives
    // "role9".
    default: return L"role" + std::to_wstring(role);
  }
}

// The words come in the order of the table, not of the bit values, so a focusable link reads
// "focusable+linked". Bits that the table does not list are dropped, and a state with none of the
// listed bits gives an empty string.
inline std::wstring StateWords(LONG state) {
  static const struct {
    LONG bit;
    const wchar_t* word;
  } kStates[] = {{STATE_SYSTEM_FOCUSED, L"focused"},     {STATE_SYSTEM_FOCUSABLE, L"focusable"},
                 {STATE_SYSTEM_CHECKED, L"checked"},     {STATE_SYSTEM_UNAVAILABLE, L"unavailable"},
                 {STATE_SYSTEM_INVISIBLE, L"invisible"}, {STATE_SYSTEM_SELECTED, L"selected"},
                 {STATE_SYSTEM_LINKED, L"linked"},       {STATE_SYSTEM_READONLY, L"readonly"}};
  std::wstring words;
  for (const auto& entry : kStates) {
    if ((state & entry.bit) == 0) continue;
    if (!words.empty()) words += L"+";
    words += entry.word;
  }
  return words;
}

}  // namespace TestSupport
