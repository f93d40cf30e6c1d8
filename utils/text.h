// Conversions between UTF-16 and narrow text, and the few string helpers the
// protocol parsers use. Pure functions, safe on any thread. A failed
// conversion gives the empty text; nothing throws.
#pragma once

#include <string>

namespace Utils {

// Narrow text in `codePage` (0 = the system ANSI code page, 65001 = UTF-8) to
// UTF-16, up to the first NUL. Empty on an invalid code page or failure.
std::wstring ToWide(const std::string& text, unsigned codePage);
// UTF-16 to narrow text in `codePage`, up to the first NUL. Characters the
// code page lacks become its default character.
std::string ToNarrow(const std::wstring& text, unsigned codePage);
// Strict UTF-8 decoding: malformed input (stray or missing continuation
// bytes, overlong forms, code points above U+10FFFF or surrogates, a sequence
// cut off at the end) gives the empty text, never a partial result.
// Characters above U+FFFF become surrogate pairs.
std::wstring Utf8ToWide(const std::string& text);

// The decimal digits of `value`, with a '-' when negative (as std::to_wstring
// writes them, without the wide printf it goes through).
std::wstring DecimalText(long long value);

bool StartsWith(const std::wstring& text, const std::wstring& prefix);

// White space is space, \t, \n, \v, \f and \r only.
std::wstring TrimLeft(const std::wstring& text);
std::wstring TrimRight(const std::wstring& text);
std::wstring Trim(const std::wstring& text);

// Replaces the first occurrence of `search` and searches again from the
// start until none is left, which gives what that plain loop gives whenever
// it ends. Where it could never end, a replacement that contains `search`,
// each replacement is passed over instead. An empty `search`, or a loop that
// would move more than kMaxReplaceWork characters in all (a result that
// doubles with each occurrence, say), returns the text unchanged.
constexpr size_t kMaxReplaceWork = 16u * 1024 * 1024;
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& search,
                        const std::wstring& replacement);

}  // namespace Utils
