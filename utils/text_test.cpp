#include "utils/text.h"

#include <gtest/gtest.h>

namespace Utils {
namespace {

TEST(TextTest, WideAndNarrowStopAtFirstNul) {
  EXPECT_EQ(ToWide(std::string("ab\0cd", 5), 65001), L"ab");
  EXPECT_EQ(ToNarrow(std::wstring(L"ab\0cd", 5), 65001), "ab");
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
  EXPECT_EQ(ReplaceAll(L"http://h/${ROUTE}/a/${ROUTE}", L"${ROUTE}", L"download_silent"),
            L"http://h/download_silent/a/download_silent");
  EXPECT_EQ(ReplaceAll(L"none here", L"${ROUTE}", L"x"), L"none here");
  // Searching again from the start catches occurrences a replacement forms.
  EXPECT_EQ(ReplaceAll(L"AABB", L"AB", L"A"), L"AA");
  // These would never end with a plain restart from the start.
  EXPECT_EQ(ReplaceAll(L"a-a", L"a", L"aa"), L"aa-aa");
  EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc");
}

}  // namespace
}  // namespace Utils
