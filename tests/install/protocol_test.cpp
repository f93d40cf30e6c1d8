// The two line protocols and the command lines, without any process.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "install/child_process.h"
#include "utils/command_line.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "tests/install/install_test_support.h"

namespace {

using InstallTest::Event;
using InstallTest::EventRecorder;

// One event a protocol line should raise. Codes, values and texts are written out as literals, so
// a changed constant in the program shows up as a failure here.
struct Expected {
  int code;
  double value;
  std::wstring text;
};

// One row of a Parse table, used for both protocols. The input may hold several lines. The result
// is what Parse returns for the whole chunk: 0 when no line decides the outcome, 1 for success,
// 1000 for failure.
struct ParseCase {
  const char* name;
  std::wstring input;
  std::vector<Expected> events;
  int result;
};

void ExpectEvents(EventRecorder& recorder, const std::vector<Expected>& expected,
                  const char* name) {
  const std::vector<Event> got = recorder.Events();
  // ASSERT leaves only this function, so a wrong count stops before the indexing below and the
  // caller's loop still goes on to its next case.
  ASSERT_EQ(got.size(), expected.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, expected[i].code) << name << " #" << i;
    EXPECT_DOUBLE_EQ(got[i].value, expected[i].value) << name << " #" << i;
    EXPECT_EQ(got[i].text, expected[i].text) << name << " #" << i;
  }
}

// The two sides of the text limit: 771 characters come through whole, while one more gives an
// empty text rather than one cut short.
const std::wstring k771(771, L'p');
const std::wstring k772(772, L'p');

TEST(PackageProtocol, LinesGiveTheirEvents) {
  // The returned result and the event value are separate things: "State=Fail" raises 2004 with
  // value 0 and "Error=" raises 2004 with value 1000, yet Parse returns 1000 for both. In
  // "State=Success", "StartupStyle=AutoStartup", "Error=x", all three events are raised in line
  // order, and the last deciding line turns the result from 1 into 1000. "TopShowDetention=-1"
  // arrives as 4294967295, which is -1 taken as an unsigned 32-bit number.
  const std::vector<ParseCase> cases = {
      {"progress", L"Progress=0.5", {{2002, 0.5, L""}}, 0},
      // A share is a plain decimal, clamped to 0..1; anything else is 0.
      {"progress clamped", L"Progress=50\nProgress=-0.5\nProgress= .25 ",
       {{2002, 1, L""}, {2002, 0, L""}, {2002, 0.25, L""}}, 0},
      {"progress not a plain decimal",
       L"Progress=abc\nProgress=inf\nProgress=nan\nProgress=0x1p-1\nProgress=1e-1\n"
       L"Progress=\nProgress=.\nProgress=0.5x\nProgress=1.2.3",
       std::vector<Expected>(9, {2002, 0, L""}), 0},
      {"every line of a chunk counts", L"State=Success\nStartupStyle=AutoStartup\nError=x\n",
       {{2003, 0, L""}, {3005, 1, L""}, {2004, 1000, L"x"}}, 1000},
      {"progress then success", L"Progress=0.5\nState=Success\n",
       {{2002, 0.5, L""}, {2003, 0, L""}}, 1},
      {"success with blanks and CR", L"State=  Success \r", {{2003, 0, L""}}, 1},
      {"success lower case ignored", L"State=success", {}, 0},
      {"other state ignored", L"State=Running", {}, 0},
      {"fail", L"State=Fail", {{2004, 0, L"安装包安装失败"}}, 1000},
      {"last deciding line wins", L"State=Fail\nState=Success", {{2004, 0, L"安装包安装失败"},
                                                                  {2003, 0, L""}}, 1},
      {"error", L"Error=磁盘已满 请清理", {{2004, 1000, L"磁盘已满 请清理"}}, 1000},
      {"error empty", L"Error=", {{2004, 1000, L""}}, 1000},
      {"CR LF ends a line", L"InstPath=C:\\Apps\\Lumadeck\r\n",
       {{3000, 0, L"C:\\Apps\\Lumadeck"}}, 0},
      {"only the ending CR goes", L"Message=a\rb\r\r\n", {{3009, 0, L"a\rb\r"}}, 0},
      {"exe path", L"ExePath=C:\\A\\Lumadeck.exe", {{3001, 0, L"C:\\A\\Lumadeck.exe"}}, 0},
      {"start exe", L"StartExe=x.exe", {{3001, 0, L"x.exe"}}, 0},
      {"uninst exe path", L"UninstExePath=u.exe", {{3002, 0, L"u.exe"}}, 0},
      {"uninst exe", L"UninstExe=u2.exe", {{3002, 0, L"u2.exe"}}, 0},
      {"uninst ep", L"UninstEp=C:\\A\\uninst.ep", {{3003, 0, L"C:\\A\\uninst.ep"}}, 0},
      {"start url", L"StartUrl=https://x/y?a=b", {{3004, 0, L"https://x/y?a=b"}}, 0},
      {"startup styles",
       L"StartupStyle=NonStartup\nStartupStyle= AutoStartup\nStartupStyle=UserStartup\n"
       L"StartupStyle=Other",
       {{3005, 0, L""}, {3005, 1, L""}, {3005, 2, L""}, {3005, 0, L""}}, 0},
      {"top show -1", L"TopShowDetention=-1", {{3007, 4294967295.0, L""}}, 0},
      {"top show 2500", L"TopShowDetention=2500", {{3007, 2500, L""}}, 0},
      {"finish close unreadable", L"FinsihCloseDetention=x", {{3008, 0, L""}}, 0},
      {"message", L"Message=请重启电脑", {{3009, 0, L"请重启电脑"}}, 0},
      {"text of 771 kept", L"Message=" + k771, {{3009, 0, k771}}, 0},
      {"text of 772 empty", L"Message=" + k772, {{3009, 0, L""}}, 0},
      {"lower-case key ignored", L"progress=0.5\nstate=Fail", {}, 0},
      {"key after blanks ignored", L" State=Fail\n\tError=x", {}, 0},
      {"version has no event", L"InstallVersion=2.3.4", {}, 0},
      {"unknown and empty lines", L"Hello\n\n=\nEncode=UTF8", {}, 0},
  };
  for (const auto& c : cases) {
    // A new recorder and installer for each row, so neither events nor an earlier outcome carry
    // over. The installer is not started: Parse is called directly, and its events must have been
    // raised by the time it returns.
    EventRecorder recorder;
    CInstaller installer(recorder.Callback(), L"\"p.exe\"", L"C:\\A", true, true, true);
    EXPECT_EQ(installer.Parse(c.input), c.result) << c.name;
    ExpectEvents(recorder, c.events, c.name);
  }
}

TEST(PackageProtocol, EncodeAndVersionChangeState) {
  EventRecorder recorder;
  CInstaller installer(recorder.Callback(), L"\"p.exe\"", L"", true, true, true);
  // A value that is neither UTF8 nor the number of a usable code page gives 0; blanks around it do
  // not matter.
  const std::vector<std::pair<std::wstring, unsigned>> encodings = {
      {L"UTF8", 65001}, {L"936", 936}, {L" ACP ", 0}, {L"1252", 1252},
      {L"GBK", 0},      {L"99999999999", 0}, {L"12345", 0},  // not a code page Windows has
      {L"65001", 65001},
  };
  for (const auto& [value, codePage] : encodings) {
    // Puts a known non-zero code page in place first. Several rows in a row expect 0, and without
    // this an ignored "Encode=" line would pass on the 0 left by the row before.
    installer.Parse(L"Encode=936");
    installer.Parse(L"Encode=" + value);
    EXPECT_EQ(installer.CodePage(), codePage) << value.c_str();
  }
  installer.Parse(L"InstallVersion=2.3.4");
  installer.Parse(L"InstallVersion=7.x");  // only the major part readable
  // The second line overwrites only the parts it could read, so 2.3.4 becomes 7.3.4 and not 7.0.0.
  EXPECT_EQ(installer.InstallVersion()[0], 7);
  EXPECT_EQ(installer.InstallVersion()[1], 3);
  EXPECT_EQ(installer.InstallVersion()[2], 4);
  EXPECT_TRUE(recorder.Events().empty());
}

// The version reader replaced swscanf("%d.%d.%d"); it must read what swscanf
// read, so the run time's own swscanf checks every case too.
TEST(PackageProtocol, VersionPartsReadAsSwscanfDid) {
  // `read` is the number of parts converted; the parts after that many are expected to keep the
  // value they had before the call.
  struct VersionCase {
    std::wstring text;
    int read;
    int parts[3];
  };
  // kMin is built by subtraction because 2147483648 does not fit an int, so it cannot be negated
  // as one. No row contains -7 as a number, so finding it afterwards proves the part was not
  // written.
  const int kMax = 2147483647, kMin = -kMax - 1, u = -7;  // u: untouched
  // Reading stops at the first mismatch and keeps what came before: "1 .2.3" gives one part
  // because a blank before a dot is not skipped, and "0x10.1.1" gives 0 and stops at the x. The
  // large numbers tell saturation from wrapping: 4294967297 is 2^32 + 1 and 18446744073709551617
  // is 2^64 + 1, so either would come out as 1 if its high bits were simply dropped.
  const std::vector<VersionCase> cases = {
      {L"1.2.3", 3, {1, 2, 3}},
      {L" 1.2.3", 3, {1, 2, 3}},
      {L"1. 2.\t3", 3, {1, 2, 3}},  // blanks before a number only
      {L"1 .2.3", 1, {1, u, u}},
      {L"+1.-2.+3", 3, {1, -2, 3}},
      {L"1.2", 2, {1, 2, u}},
      {L"1.2.3.4", 3, {1, 2, 3}},
      {L"1.2.3abc", 3, {1, 2, 3}},
      {L"7.x", 1, {7, u, u}},
      {L"1..2", 1, {1, u, u}},
      {L"00012.0002.3", 3, {12, 2, 3}},
      {L"0x10.1.1", 1, {0, u, u}},
      {L"a.b.c", 0, {u, u, u}},
      {L"", 0, {u, u, u}},
      {L"   ", 0, {u, u, u}},
      {L"+", 0, {u, u, u}},
      {L"- 1.2.3", 0, {u, u, u}},
      {L"-.1.1", 0, {u, u, u}},
      {L"\uFF11.2.3", 0, {u, u, u}},  // full-width digit
      {L"1.2.\u0663", 2, {1, 2, u}},  // Arabic-Indic digit
      {L"\u30001.\u00A02.\u20283", 3, {1, 2, 3}},  // blanks beyond ASCII
      // Outside int: saturated, also past 64 bits.
      {L"2147483647.2147483648.4294967297", 3, {kMax, kMax, kMax}},
      {L"-2147483648.-2147483649.-99999999999999999999", 3, {kMin, kMin, kMin}},
      {L"99999999999999999999.18446744073709551617.1", 3, {kMax, kMax, 1}},
  };
  for (const auto& c : cases) {
    // Both arrays start from the same marker, so the comparison also covers the parts that neither
    // reader reached.
    int ours[3] = {u, u, u};
    int theirs[3] = {u, u, u};
    const int read = InstallProtocol::VersionParts(c.text, ours);
    const int scanned = std::swscanf(c.text.c_str(), L"%d.%d.%d", &theirs[0], &theirs[1],
                                     &theirs[2]);
    EXPECT_EQ(read, c.read) << c.text.c_str();
    // swscanf returns EOF, a negative number, when the text ends before the first conversion, as
    // with "" or blanks only. VersionParts reports 0 there, so the two are brought together before
    // comparing.
    EXPECT_EQ(read, scanned < 0 ? 0 : scanned) << c.text.c_str();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ours[i], c.parts[i]) << c.text.c_str() << " #" << i;
      EXPECT_EQ(ours[i], theirs[i]) << c.text.c_str() << " #" << i;
    }
  }
}

TEST(UninstallerProtocol, LinesGiveTheirEvents) {
  // Unlike in the package's protocol, "State=Fail" and "Error=" both raise 5005 with value 0 and
  // differ only in text. A progress line after a failure still raises its event but leaves the
  // result at 1000.
  const std::vector<ParseCase> cases = {
      {"progress then success", L"Progress=0.5\r\nState=Success\r\n",
       {{5002, 0.5, L""}, {5003, 0, L""}}, 1},
      {"fail then progress", L"State=Fail\nProgress=0.7",
       {{5005, 0, L"安装包卸载失败"}, {5002, 0.7, L""}}, 1000},
      {"progress clamped or 0", L"Progress=7\nProgress=abc\nProgress=",
       {{5002, 1, L""}, {5002, 0, L""}, {5002, 0, L""}}, 0},
      {"last deciding line wins", L"State=Fail\nState=Success",
       {{5005, 0, L"安装包卸载失败"}, {5003, 0, L""}}, 1},
      {"error", L"Error=拒绝访问", {{5005, 0, L"拒绝访问"}}, 1000},
      {"error too long", L"Error=" + k772, {{5005, 0, L""}}, 1000},
      {"keys of the package unknown here", L"Message=x\nInstPath=y", {}, 0},
      {"lower case", L"state=Fail", {}, 0},
  };
  for (const auto& c : cases) {
    EventRecorder recorder;
    UnInstaller uninstaller(recorder.Callback(), L"u.exe", L"C:\\Old");
    EXPECT_EQ(uninstaller.Parse(c.input), c.result) << c.name;
    ExpectEvents(recorder, c.events, c.name);
  }
}

TEST(UninstallerProtocol, EncodeKnowsOnlyUtf8) {
  EventRecorder recorder;
  UnInstaller uninstaller(recorder.Callback(), L"u.exe", L"C:\\Old");
  uninstaller.Parse(L"Encode= UTF8 ");
  EXPECT_EQ(uninstaller.CodePage(), 65001u);
  // Sent after UTF8 on purpose: a code page number the package's protocol accepts sets this one
  // back to 0 instead of leaving 65001 in place.
  uninstaller.Parse(L"Encode=936");
  EXPECT_EQ(uninstaller.CodePage(), 0u);
}

TEST(CommandLines, PackageArgumentsInOrder) {
  // The package path is handed over already quoted and goes into the line as it is; UnInstaller
  // takes a bare path and adds the quotes itself.
  CInstaller installer([](int, double, const wchar_t*) {}, L"\"C:\\My Dir\\__Package_Lumadeck.exe\"",
                       L"C:\\Apps\\Lumadeck", true, false, false);
  installer.SetProcessIsAdmin(true);
  installer.SetLanguage(L"zh-CN");
  installer.SetPackageArguments(L"-scenario=slow -x=\"a b\"");
  // The directory appears twice, quoted in -instdir and raw after /D=, which has to come last. The
  // extra arguments go in unchanged, between the language and the directory.
  EXPECT_EQ(installer.BuildCommandLine(),
            L"\"C:\\My Dir\\__Package_Lumadeck.exe\" /S -console=show -version=1.0.0"
            L" -adminact=false -authorizationact=true -dsc=true -ssc=false -inslang=\"zh-CN\""
            L" -scenario=slow -x=\"a b\" -instdir=\"C:\\Apps\\Lumadeck\" /D=C:\\Apps\\Lumadeck");

  // No language, no extra arguments, no directory: those parts are left out.
  installer.SetPackageArguments(L"");
  installer.SetLanguage(L"");
  installer.SetInstallDir(L"");
  // Both admin settings are now the reverse of the first half. The console user's drives -adminact
  // and the process's drives -authorizationact, so swapping them would fail one of the two
  // comparisons.
  installer.SetConsoleUserIsAdmin(true);
  installer.SetProcessIsAdmin(false);
  EXPECT_EQ(installer.BuildCommandLine(),
            L"\"C:\\My Dir\\__Package_Lumadeck.exe\" /S -console=show -version=1.0.0"
            L" -adminact=true -authorizationact=false -dsc=true -ssc=false");
}

// Read back the way the package's C run time reads them.
TEST(CommandLines, QuotedArgumentsSplitBackUnchanged) {
  const std::wstring cases[] = {L"C:\\Apps\\", L"D:\\Games\\\\", L"C:\\with blank\\Lumadeck",
                                L"a\\\"b", L"\\\\server\\share\\", L"C:\\\u8f6f\u4ef6\\", L""};
  for (const std::wstring& argument : cases) {
    // The /D=x at the end is a guard: if the closing quote were lost, it would be swallowed into
    // the argument before it and the count would be 2.
    const std::wstring line = L"p.exe -instdir=" + Utils::QuoteArgument(argument) + L" /D=x";
    int count = 0;
    // The array and its strings are one block, released by the single LocalFree below, so the
    // items must be read before that.
    wchar_t** items = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(count, 3) << line;
    EXPECT_EQ(std::wstring(items[1]), L"-instdir=" + argument) << line;
    EXPECT_STREQ(items[2], L"/D=x") << line;
    ::LocalFree(items);
  }
}

TEST(CommandLines, UninstallerArgumentsInOrder) {
  UnInstaller uninstaller([](int, double, const wchar_t*) {},
                          L"C:\\Temp Dir\\~PelkoTemp.92482B06FB471E17\\\\Lumadeck_un_asa.exe",
                          L"C:\\Program Files\\Lumadeck");
  // The directory after _?= is left unquoted in spite of its blank and ends the line. The doubled
  // backslash in the program path is kept.
  EXPECT_EQ(uninstaller.BuildCommandLine(false, true),
            L"\"C:\\Temp Dir\\~PelkoTemp.92482B06FB471E17\\\\Lumadeck_un_asa.exe\" /S"
            L" -adminact=false -authorizationact=true -console=show"
            L" _?=C:\\Program Files\\Lumadeck");
}

// Lines are cut only at line feeds, however the bytes arrive.
TEST(LineAssembler, JoinsPiecesAndCapsLongLines) {
  std::vector<std::string> lines;
  // The callback writes into `lines`, which is declared first so that it outlives the assembler.
  LineAssembler assembler([&](const std::string& line) { lines.push_back(line); });
  assembler.Feed("Sta", 3);
  assembler.Feed("te=Fail\r\nProg", 13);
  // The lengths are passed explicitly because of the NUL: counting up to it would give 9 bytes
  // here instead of 12 and lose the rest.
  assembler.Feed("ress=1\n\nA\0B\n", 12);  // an empty line; a NUL is dropped
  // Ten bytes over the limit: they are dropped, not carried over into a line of their own.
  const std::string huge(kMaxLineBytes + 10, 'x');
  assembler.Feed(huge.data(), huge.size());
  // The line feed ends the huge line. "tail" has none after it, so it stays pending until Finish
  // hands it over.
  assembler.Feed("\ntail", 5);
  assembler.Finish();
  assembler.Finish();  // nothing pending any more
  // Guards the indexing below, and also shows that the second Finish did not deliver "tail" again.
  ASSERT_EQ(lines.size(), 6u);
  // The CR is still there: the assembler cuts only at the line feed, and taking off the one ending
  // CR is left to Parse.
  EXPECT_EQ(lines[0], "State=Fail\r");
  EXPECT_EQ(lines[1], "Progress=1");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "AB");
  EXPECT_EQ(lines[4], std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(lines[5], "tail");
}

}  // namespace
