#include "utils/text.h"

#include <windows.h>

#include <vector>

namespace Utils {

std::wstring ToWide(const std::string& text, unsigned codePage) {
  const int length = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(codePage, 0, text.c_str(), -1, &result[0], length) <= 0) {
    return std::wstring();
  }
  result.resize(static_cast<size_t>(length) - 1);  // drop the terminating NUL
  return result;
}

std::string ToNarrow(const std::wstring& text, unsigned codePage) {
  const int length =
      ::WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string result(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(codePage, 0, text.c_str(), -1, &result[0], length, nullptr,
                            nullptr) <= 0) {
    return std::string();
  }
  result.resize(static_cast<size_t>(length) - 1);
  return result;
}

// A decoder of our own: std::wstring_convert is deprecated, and the rules
// (reject, never repair) are easier to see here.
std::wstring Utf8ToWide(const std::string& text) {
  std::wstring result;
  result.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned lead = *p++;
    unsigned codePoint;
    int continuation;
    unsigned minimum;
    if (lead < 0x80) {
      result.push_back(static_cast<wchar_t>(lead));
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      codePoint = lead & 0x1F, continuation = 1, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      codePoint = lead & 0x0F, continuation = 2, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      codePoint = lead & 0x07, continuation = 3, minimum = 0x10000;
    } else {
      return std::wstring();  // stray continuation byte or invalid lead
    }
    if (end - p < continuation) return std::wstring();
    for (int i = 0; i < continuation; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return std::wstring();
      codePoint = (codePoint << 6) | (*p & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return std::wstring();
    }
    if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      result.push_back(static_cast<wchar_t>(0xD800 + (codePoint >> 10)));
      result.push_back(static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      result.push_back(static_cast<wchar_t>(codePoint));
    }
  }
  return result;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

static bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

std::wstring TrimLeft(const std::wstring& text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  return text.substr(begin);
}

std::wstring TrimRight(const std::wstring& text) {
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  return text.substr(0, end);
}

std::wstring Trim(const std::wstring& text) { return TrimLeft(TrimRight(text)); }

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& search,
                        const std::wstring& replacement) {
  if (search.empty()) return text;
  std::wstring result = text;
  // Each search starts again from the left. An occurrence formed by a
  // replacement must overlap it, so resuming just before it finds the same
  // one a search from the very start would.
  const bool selfContaining = replacement.find(search) != std::wstring::npos;
  // Re-scanning can only go on forever for odd pairs of texts; no real caller
  // comes near this bound.
  size_t budget = text.size() + 1;
  size_t from = 0;
  for (size_t at = result.find(search); at != std::wstring::npos && budget > 0;
       at = result.find(search, from), --budget) {
    result.replace(at, search.size(), replacement);
    from = selfContaining ? at + replacement.size()
                          : (at >= search.size() - 1 ? at - (search.size() - 1) : 0);
  }
  return result;
}

}  // namespace Utils
