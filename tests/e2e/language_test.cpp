/*
 * Feeds JSON texts to RegisterLanguageTexts and checks two results: the language index it returns
 * and the strings it leaves in CPaintManagerUI. The index is resolved from a language code and a
 * fallback index, whether or not the JSON can be read. The string table is shared by the whole
 * process, so tests that look into it empty it first. Mapping of Windows language ids and reading
 * the language from an installed config.ini are covered too.
 */
#include "app/language.h"

#include <gtest/gtest.h>

#include <string>

#include "duilib/ui_manager.h"
#include "tests/support/run_program.h"

namespace {

using DuiLib::CPaintManagerUI;

// Copies by length, so a NUL inside the text reaches the reader; one of the refused cases depends
// on that.
std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::wstring Registered(int id) {
  LPCTSTR text = CPaintManagerUI::GetMultiLanguageString(id);
  return text ? text : L"<none>";
}

// The primary language alone does not decide: 0x0416 and 0x0816 share it, yet give 8 and 0. Ids
// without an entry fall back to 0.
TEST(LanguageTest, MapsInterfaceLanguagesToTableIndexes) {
  struct Case {
    LANGID id;
    int index;
  } cases[] = {
      {0x0409, 0}, {0x0804, 0}, {0x0404, 2}, {0x0421, 3}, {0x041F, 4},  {0x0407, 5},
      {0x040C, 6}, {0x040A, 7}, {0x080A, 7}, {0x500A, 7}, {0x540A, 0},  {0x0416, 8},
      {0x0816, 0}, {0x0411, 9}, {0x0412, 10}, {0x0415, 11}, {0x0413, 12}, {0x0813, 12},
      {0x0410, 13}, {0x0810, 0}, {0x0000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexFromLanguageId(c.id), c.index) << std::hex << c.id;
  EXPECT_EQ(LanguageCodeFor(1), L"zh-CN");
  EXPECT_EQ(LanguageCodeFor(13), L"it-IT");
  // 13 is the last index with a code; one past it and a negative index both give an empty string.
  EXPECT_EQ(LanguageCodeFor(14), L"");
  EXPECT_EQ(LanguageCodeFor(-1), L"");
}

TEST(LanguageTest, RegistersTheResolvedLanguagesTexts) {
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
  const auto json = Bytes(
      "[{\"id\": 12, \"en-US\": \"Install\", \"zh-CN\": \"\xE5\xAE\x89\xE8\xA3\x85\"},"
      " {\"id\": 13, \"en-US\": \"Path\"},"
      " {\"id\": [1], \"zh-CN\": \"bad id\"},"
      " {\"id\": 14, \"zh-CN\": {\"nested\": 1}},"
      " {\"zh-CN\": \"no id\"}]");

  // A known code wins over the index; the member of that code is taken.
  EXPECT_EQ(RegisterLanguageTexts(json, 5, L"zh-CN"), 1);
  EXPECT_EQ(Registered(12), L"安装");
  EXPECT_EQ(Registered(13), L"") << "absent member: empty text";
  EXPECT_EQ(Registered(14), L"<none>") << "unreadable member: skipped";
  EXPECT_EQ(Registered(0), L"no id");

  // Switching replaces the ids it contains.
  EXPECT_EQ(RegisterLanguageTexts(json, 0, L""), 0);
  EXPECT_EQ(Registered(12), L"Install");
  EXPECT_EQ(Registered(13), L"Path");

  // Index resolution: unknown code keeps the index, out-of-table index gives 0.
  EXPECT_EQ(RegisterLanguageTexts(json, 10, L"xx-XX"), 10);
  EXPECT_EQ(RegisterLanguageTexts(json, 20, L""), 0);
  // Index 10 has no member in this JSON and left an empty text here, so "Install" shows that the
  // fallback to 0 also loads the texts of index 0.
  EXPECT_EQ(Registered(12), L"Install");
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
}

TEST(LanguageTest, MalformedJsonRegistersNothingButResolvesTheIndex) {
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
  // The array is never closed, so no text is registered, but the code still resolves to 10.
  // Callers get a usable index from a broken file.
  EXPECT_EQ(RegisterLanguageTexts(Bytes("[{\"id\": 1, \"ko-KR\": \"x\""), 0, L"ko-KR"), 10);
  EXPECT_EQ(Registered(1), L"<none>");
}

// Nested(2, "1") gives "[[1]]".
std::string Nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// The file is read by the rules it has always been read by: what the reader
// took (comments, trailing commas, a byte-order mark, duplicate members,
// numbers such as 1.0 or +1 as an id) still gives the same texts, and what
// it refused still registers nothing.
TEST(LanguageTest, ReadsTheFileByTheRulesItAlwaysHad) {
  // The valid record most cases are built around. Where the rest of the file is refused, this
  // record must not be registered either.
  const std::string a = "{\"id\": 1, \"en-US\": \"A\"}";
  // For the depth cases the outer bracket counts as a level: Nested(999, "") inside it reaches
  // 1000. A value inside the innermost array needs a level of its own, so Nested(998, "1") is the
  // deepest that still passes.
  struct Case {
    std::string json;
    // The id to look up, which need not be the one written: a lone "-" is read as 0.
    int id;
    const wchar_t* text;  // L"<none>": nothing registered under the id
  } cases[] = {
      {"[" + a + "]", 1, L"A"},
      {"/*c*/[//x\n" + a + "/*c*/,/*c*/{\"id\":2} // end\n]// end", 1, L"A"},
      {"[{\"id\": 1, \"en-US\": \"A\",},]", 1, L"A"},
      {"{\"x\": {\"id\": 1, \"en-US\": \"A\"} ,/*c*/ }", 1, L"A"},
      {"\xEF\xBB\xBF[" + a + "]", 1, L"A"},
      {"[" + a + "] garbage /* unterminated", 1, L"A"},
      {"[{\"id\": 2, \"id\": 1, \"en-US\": \"B\", \"en-US\": \"A\"}]", 1, L"A"},
      {"[{\"id\": 1.0, \"en-US\": \"A\"}]", 1, L"A"},
      {"[{\"id\": +1, \"en-US\": \"A\"}]", 1, L"A"},
      {"[{\"id\": 10E-1, \"en-US\": \"A\"}]", 1, L"A"},
      {"[{\"id\": -, \"en-US\": \"A\"}]", 0, L"A"},
      {"[{\"id\": 1.5, \"en-US\": \"A\"}]", 1, L"<none>"},
      {"[{\"id\": 2147483648, \"en-US\": \"A\"}]", 1, L"<none>"},
      {"[{\"id\": 1, \"en-US\": \"\\u00e9\\uD83D\\uDE00\\n\"}]", 1, L"\u00e9\U0001F600\n"},
      {"[{\"id\": 1, \"en-US\": \"\\uD800\\u0041\"}]", 1, L"\U00010041"},
      {"[{\"id\": 1, \"en-US\": \"x\\uDC00\"}]", 1, L""},
      {"[{\"id\": 1, \"en-US\": \"a\\u0000b\"}]", 1, L"a"},
      // Object roots: by member name, the last of a duplicate name.
      {"{\"b\": {\"id\": 1, \"en-US\": \"A\"}, \"a\": {\"id\": 1, \"en-US\": \"B\"}}", 1, L"A"},
      {"{\"a\": {\"id\": 1, \"en-US\": \"B\"}, \"b\": " + a + ", \"a\": {\"id\": 2}}", 1, L"A"},
      // 1000 levels are read; a value one level deeper is refused.
      {"[" + a + "," + Nested(999, "") + "]", 1, L"A"},
      {"[" + a + "," + Nested(1000, "") + "]", 1, L"<none>"},
      {"[" + a + "," + Nested(998, "1") + "]", 1, L"A"},
      {"[" + a + "," + Nested(999, "1") + "]", 1, L"<none>"},
      {"[" + a + ",[{\"k\":" + Nested(997, "") + "}]]", 1, L"A"},
      {"[" + a + ",[{\"k\":" + Nested(997, "0") + "}]]", 1, L"<none>"},
      // Refused.
      {"[" + a, 1, L"<none>"},
      {"[" + a + ", /*c*/ ]", 1, L"<none>"},
      {"[ /*c*/ ]", 1, L"<none>"},
      {"[{\"id\" /*c*/ : 1, \"en-US\": \"A\"}]", 1, L"<none>"},
      {"[" + a + ",,]", 1, L"<none>"},
      {"[,]", 1, L"<none>"},
      {"[" + a + "\v]", 1, L"<none>"},
      {std::string("[") + a + '\0' + "]", 1, L"<none>"},
      {"[" + a + ", 1e999]", 1, L"<none>"},
      {"[" + a + ", +]", 1, L"<none>"},
      {"[" + a + ", -e5]", 1, L"<none>"},
      {"[" + a + ", .5]", 1, L"<none>"},
      {"[" + a + ", 'x']", 1, L"<none>"},
      {"[" + a + ", NaN]", 1, L"<none>"},
      {"[" + a + ", \"\\x\"]", 1, L"<none>"},
      {"[" + a + ", \"\\uD800\"]", 1, L"<none>"},
      {"[" + a + ", \"\\uD800x\"]", 1, L"<none>"},
      {"[" + a + " / ]", 1, L"<none>"},
      {"[" + a + "] /* after the root */ [", 1, L"A"},
      {"[" + a + "}", 1, L"<none>"},
  };
  for (const Case& c : cases) {
    // Without this, the "A" of an accepted case would still be there when a refused one is
    // checked.
    CPaintManagerUI::RemoveAllMultiLanguageStrings();
    // Index 0 with no code selects en-US. The return value is 0 for accepted and refused files
    // alike, so only the lookup below tells them apart.
    EXPECT_EQ(RegisterLanguageTexts(Bytes(c.json), 0, L""), 0);
    // The message is cut to 120 characters because the nested cases run to about 2000.
    EXPECT_EQ(Registered(c.id), c.text) << c.json.substr(0, 120);
  }
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
}

// The counterpart of Nested for objects: Members(2) gives "{\"k\": {\"k\": 0}}".
std::string Members(int levels) {
  std::string json;
  for (int i = 0; i < levels; ++i) json += "{\"k\": ";
  return json + "0" + std::string(levels, '}');
}

// Nesting far beyond the limit (an array per "[") must not end the process.
TEST(LanguageTest, DeeplyNestedFileRegistersNothing) {
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
  // Covers arrays that are never closed, closed arrays after a valid record, and nested objects.
  // In the last two a readable id and text come before the deep part and must still not be
  // registered.
  for (const std::string& json :
       {std::string(2000, '['), "[{\"id\": 1, \"en-US\": \"A\"}," + Nested(100000, "") + "]",
        "{\"id\": 1, \"en-US\": \"A\", \"k\": " + Members(2000) + "}"}) {
    EXPECT_EQ(RegisterLanguageTexts(Bytes(json), 3, L"ko-KR"), 10);
    EXPECT_EQ(Registered(1), L"<none>");
  }
}

TEST(LanguageTest, WithoutASkinArchiveEveryIndexIsZero) {
  // A skin archive left cached by another test in this process would give the calls below
  // something to read, so the test stops here in that case.
  ASSERT_FALSE(CPaintManagerUI::HasCachedArchive());
  EXPECT_EQ(LoadLanguageTexts(9, L""), 0);
  // Unlike RegisterLanguageTexts, which resolves ko-KR to 10 even for broken JSON, loading without
  // an archive gives 0 for a known code too.
  EXPECT_EQ(LoadLanguageTexts(0, L"ko-KR"), 0);
}

TEST(LanguageTest, ReadsTheEarlierInstallationsLanguage) {
  TestSupport::TempDirectory dir;
  EXPECT_EQ(ReadInstalledLanguageCode(dir.path()), L"") << "no config.ini";
  ASSERT_TRUE(TestSupport::WriteTextFile(dir.path() + L"\\config.ini", "[Install]\r\nOther=1\r\n"));
  // A config.ini without a Language entry counts as en-US, while a missing file gives an empty
  // code. The difference matters because a known code overrides the index and an empty one leaves
  // it in force.
  EXPECT_EQ(ReadInstalledLanguageCode(dir.path()), L"en-US");
  ASSERT_TRUE(
      TestSupport::WriteTextFile(dir.path() + L"\\config.ini", "[Install]\r\nLanguage=ko-KR\r\n"));
  EXPECT_EQ(ReadInstalledLanguageCode(dir.path()), L"ko-KR");
  // The code read from disk goes straight into the lookup. The empty array supplies no texts, so
  // only the resolved index is checked.
  EXPECT_EQ(RegisterLanguageTexts(Bytes("[]"), 0, ReadInstalledLanguageCode(dir.path())), 10);
}

}  // namespace
