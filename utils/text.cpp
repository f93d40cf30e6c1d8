#include "utils/text.h"

#include <windows.h>

#include <charconv>
#include <new>
#include <vector>

namespace Utils {

// Both conversions size their result from the input, which may come from a
// child process: a result that cannot be allocated is a failed conversion.
std::wstring ToWide(const std::string& text, unsigned codePage) {
  try {
    const int length = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(length), L'\0');
    if (::MultiByteToWideChar(codePage, 0, text.c_str(), -1, &result[0], length) <= 0) {
      return std::wstring();
    }
    result.resize(static_cast<size_t>(length) - 1);  // drop the terminating NUL
    return result;
  } catch (const std::bad_alloc&) {
    return std::wstring();
  }
}

std::string ToNarrow(const std::wstring& text, unsigned codePage) {
  try {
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
  } catch (const std::bad_alloc&) {
    return std::string();
  }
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

std::wstring DecimalText(long long value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), value);
  return std::wstring(digits, end.ptr);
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
  // All occurrences have the same length, so the leftmost one is also the one
  // that ends first: characters move one by one from `pending` to `out`, and
  // the moment `out` ends with `search` that is the occurrence a search from
  // the very start would find. Its replacement goes back to the front of
  // `pending` to be searched again.
  // A replacement that holds the search text would be found again for ever:
  // such a replacement goes straight to `out` and is passed over.
  const bool selfContaining = replacement.find(search) != std::wstring::npos;
  const size_t m = search.size();
  try {
    std::wstring out;
    out.reserve(text.size());
    std::wstring pending(text.rbegin(), text.rend());  // the next character is last
    size_t passedOver = 0;  // `out` up to here holds no occurrence's start
    size_t work = 0;
    while (!pending.empty()) {
      out.push_back(pending.back());
      pending.pop_back();
      if (++work > kMaxReplaceWork) return text;
      if (out.size() < m || out.size() - m < passedOver ||
          out.compare(out.size() - m, m, search) != 0) {
        continue;
      }
      out.resize(out.size() - m);
      if (selfContaining) {
        out += replacement;
        passedOver = out.size();
      } else {
        pending.append(replacement.rbegin(), replacement.rend());
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return text;
  }
}

}  // namespace Utils
