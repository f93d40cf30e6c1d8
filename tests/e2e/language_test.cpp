#include "app/language.h"

#include <gtest/gtest.h>

#include <string>

#include "duilib/ui_manager.h"
#include "tests/support/run_program.h"

namespace {

using DuiLib::CPaintManagerUI;

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::wstring Registered(int id) {
  LPCTSTR text = CPaintManagerUI::GetMultiLanguageString(id);
  return text ? text : L"<none>";
}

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
  EXPECT_EQ(Registered(12), L"Install");
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
}

TEST(LanguageTest, MalformedJsonRegistersNothingButResolvesTheIndex) {
  CPaintManagerUI::RemoveAllMultiLanguageStrings();
  EXPECT_EQ(RegisterLanguageTexts(Bytes("[{\"id\": 1, \"ko-KR\": \"x\""), 0, L"ko-KR"), 10);
  EXPECT_EQ(Registered(1), L"<none>");
}

TEST(LanguageTest, WithoutASkinArchiveEveryIndexIsZero) {
  ASSERT_FALSE(CPaintManagerUI::HasCachedArchive());
  EXPECT_EQ(LoadLanguageTexts(9, L""), 0);
  EXPECT_EQ(LoadLanguageTexts(0, L"ko-KR"), 0);
}

TEST(LanguageTest, ReadsTheEarlierInstallationsLanguage) {
  TestSupport::TempDirectory dir;
  EXPECT_EQ(ReadInstalledLanguageCode(dir.path()), L"") << "no config.ini";
  ASSERT_TRUE(TestSupport::WriteTextFile(dir.path() + L"\\config.ini", "[Install]\r\nOther=1\r\n"));
  EXPECT_EQ(ReadInstalledLanguageCode(dir.path()), L"en-US");
  ASSERT_TRUE(
      TestSupport::WriteTextFile(dir.path() + L"\\config.ini", "[Install]\r\nLanguage=ko-KR\r\n"));
  EXPECT_EQ(ReadInstalledLanguageCode(dir.path()), L"ko-KR");
  EXPECT_EQ(RegisterLanguageTexts(Bytes("[]"), 0, ReadInstalledLanguageCode(dir.path())), 10);
}

}  // namespace
