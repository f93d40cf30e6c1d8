#include "utils/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// Allocations of at least this many bytes fail while a test asks for it.
static size_t g_failAllocationsFrom = static_cast<size_t>(-1);

void* operator new(size_t size) {
  if (size >= g_failAllocationsFrom) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace Utils {
namespace {

TEST(TextTest, WideAndNarrowStopAtFirstNul) {
  EXPECT_EQ(ToWide(std::string("ab\0cd", 5), 65001), L"ab");
  EXPECT_EQ(ToNarrow(std::wstring(L"ab\0cd", 5), 65001), "ab");
}

// A result that cannot be allocated is a failed conversion, not an exception.
TEST(TextTest, ConversionsGiveEmptyTextWhenMemoryRunsOut) {
  const std::string narrow(4096, 'n');
  const std::wstring wide(4096, L'w');
  g_failAllocationsFrom = 4096;
  std::wstring toWide = L"x";
  std::string toNarrow = "x";
  EXPECT_NO_THROW(toWide = ToWide(narrow, 65001));
  EXPECT_NO_THROW(toNarrow = ToNarrow(wide, 65001));
  g_failAllocationsFrom = static_cast<size_t>(-1);
  EXPECT_EQ(toWide, L"");
  EXPECT_EQ(toNarrow, "");
  EXPECT_EQ(ToWide(narrow, 65001).size(), 4096u);
}

TEST(TextTest, CodePages) {
  EXPECT_EQ(ToWide("\xC4\xE3\xBA\xC3", 936), L"\u4F60\u597D");  // GBK
  EXPECT_EQ(ToNarrow(L"\u4F60\u597D", 936), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(ToWide("abc", 12345), L"");  // invalid code page
  EXPECT_EQ(ToNarrow(L"abc", 12345), "");
  // Characters missing from the code page become its default character.
  EXPECT_EQ(ToNarrow(L"C:\\\u4F60\\a", 1252), "C:\\?\\a");
  EXPECT_EQ(ToWide("", 0), L"");
}

TEST(TextTest, Utf8ToWide) {
  struct Case {
    const char* input;
    const wchar_t* expected;
  } const cases[] = {
      {"plain", L"plain"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", L"\u4F60\u597D"},
      {"\xC3\x28", L""},              // lead byte without continuation
      {"\x80" "abc", L""},            // stray continuation byte
      {"ab\xE4\xBD", L""},            // cut after the lead byte
      {"\xF4\x90\x80\x80", L""},      // above U+10FFFF
      {"\xC0\xAF", L""},              // overlong
      {"\xED\xA0\x80", L""},          // surrogate
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.input;
}

TEST(TextTest, DecimalTextWritesWhatToWstringWrites) {
  const long long cases[] = {0, 7, -1, 100, 4294967295LL, -2147483648LL,
                             9223372036854775807LL, -9223372036854775807LL - 1};
  for (const long long value : cases) {
    EXPECT_EQ(DecimalText(value), std::to_wstring(value)) << value;
  }
}

TEST(TextTest, StartsWith) {
  EXPECT_TRUE(StartsWith(L"Progress=42", L"Progress="));
  EXPECT_FALSE(StartsWith(L"Progress=42", L"State="));
  EXPECT_FALSE(StartsWith(L"xxProgress=42", L"Progress="));
  EXPECT_FALSE(StartsWith(L"Prog", L"Progress="));
  EXPECT_TRUE(StartsWith(L"anything", L""));
}

TEST(TextTest, Trim) {
  EXPECT_EQ(Trim(L"  word \r\n"), L"word");
  EXPECT_EQ(Trim(L" \t\n\v\f\r"), L"");
  EXPECT_EQ(TrimLeft(L"  a b "), L"a b ");
  EXPECT_EQ(TrimRight(L"  a b "), L"  a b");
  // Only the six ASCII blanks count: U+3000 and U+00A0 stay.
  EXPECT_EQ(Trim(L"\u3000a\u00A0"), L"\u3000a\u00A0");
}

TEST(TextTest, ReplaceAll) {
  struct Case {
    const wchar_t* text;
    const wchar_t* search;
    const wchar_t* replacement;
    const wchar_t* expected;
  } const cases[] = {
      {L"http://h/${ROUTE}/a/${ROUTE}", L"${ROUTE}", L"download_silent",
       L"http://h/download_silent/a/download_silent"},
      {L"none here", L"${ROUTE}", L"x", L"none here"},
      // Searching again from the start catches occurrences a replacement forms.
      {L"AABB", L"AB", L"A", L"AA"},
      {L"aaabbb", L"ab", L"ba", L"bbbaaa"},
      {L"aaaab", L"ab", L"bba", L"bbbbbbbbbbbbbbbbaaaa"},
      // These would never end with a plain restart from the start.
      {L"a-a", L"a", L"aa", L"aa-aa"},
      {L"abc", L"", L"x", L"abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected) << c.text;
  }
  // Doubling per "a": a result past the limit is not built.
  const std::wstring growing = std::wstring(30, L'a') + L"b";
  EXPECT_EQ(ReplaceAll(growing, L"ab", L"bba"), growing);
}

}  // namespace
}  // namespace Utils
