/*
 * Checks the log from both of its outputs: the debugger records, which DebugCapture collects, and
 * the lines of a file opened with OpenLogFile. Tests that inspect records create their
 * DebugCapture before they log, and several split the text with kRecord to compare single fields
 * with values known at the call. The open log file is state shared by the whole process, so the
 * file tests run in a fixture that starts from a deleted file and closes the log before cleaning
 * up. Helper functions read that file through a second handle and cut it into lines.
 */
#include "utils/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "utils/text.h"

#include "tests/support/debug_capture.h"

// Global-namespace classes with the names real log sites have.
struct CDownloadInstaller {
  static void Start() { LOG_LINE(L"DL_TYPE=%d\r\n", 3); }
};
namespace Utils {
struct HardDiskManager {
  bool CheckFreeSpace(const wchar_t* path) const {
    // The message itself spells the class without its namespace, so the record holds two forms of
    // the name: the qualified one in the parentheses and this one in the text.
    LOG_LINE(L"HardDiskManager::CheckFreeSpace FAIL code=%ld\r\n", 3L);
    return path != nullptr;
  }
};
}  // namespace Utils

namespace {

using TestSupport::DebugCapture;

// Groups: 1 process, 2 thread, 3 to 9 date and time down to milliseconds, 10 function, 11 line, 12
// message. The function group is lazy but may hold parentheses, as lambda names do: it ends only
// where ")<", digits and ">: " follow. The message uses [\s\S] because a dot would stop at \r or
// \n.
const std::wregex kRecord(
    LR"(<P(\d{5,})><T(\d{5,})><(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})>\((.*?)\)<(\d{4,})>: ([\s\S]*))");

// The match points into `record`, so the string must outlive it. When nothing matches, the result
// is empty and its groups read as empty strings; callers that convert a group to a number check
// the size first, because std::stoul throws on an empty string.
std::wsmatch Parse(const std::wstring& record) {
  std::wsmatch match;
  EXPECT_TRUE(std::regex_match(record, match, kRecord)) << record.c_str();
  return match;
}

TEST(LogTest, RecordHasTheFixedPrefix) {
  DebugCapture capture;
  const int line = __LINE__ + 1;
  CDownloadInstaller::Start();
  Utils::HardDiskManager().CheckFreeSpace(L"C:");
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);

  const std::wsmatch first = Parse(records[0].text);
  // The whole match plus twelve groups.
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(std::stoul(first[1].str()), ::GetCurrentProcessId());
  EXPECT_EQ(std::stoul(first[2].str()), ::GetCurrentThreadId());
  // Only the year is compared, as the finer fields can move on between the log call and this
  // reading.
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  EXPECT_EQ(std::stoi(first[3].str()), now.wYear);
  EXPECT_EQ(first[10].str(), L"CDownloadInstaller::Start");
  EXPECT_EQ(first[12].str(), L"DL_TYPE=3\r\n");
  EXPECT_NE(std::stoi(first[11].str()), line);  // the line of the log site, not the caller

  const std::wsmatch second = Parse(records[1].text);
  EXPECT_EQ(second[10].str(), L"Utils::HardDiskManager::CheckFreeSpace");
  EXPECT_EQ(second[12].str(), L"HardDiskManager::CheckFreeSpace FAIL code=3\r\n");
}

TEST(LogTest, LineNumberAndMessageAsWritten) {
  DebugCapture capture;
  const int line = __LINE__ + 1;
  // The argument holds its own percent signs, so formatting the finished text a second time would
  // show up here.
  LOG_LINE(L"ExePath: %s", L"C:\\100% sure\\%d%s.exe");
  LOG_LINE(L"progress:%f%%  speed:%f \n", 12.5, 3.0);
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  const std::wsmatch first = Parse(records[0].text);
  wchar_t lineText[16];
  // The line is padded to four digits, so 74 would read 0074; the comparison is made on text to
  // cover the padding as well.
  swprintf(lineText, 16, L"%04d", line);
  EXPECT_EQ(first[11].str(), lineText);
  // No terminator is added; '%' inside an argument is never a format.
  EXPECT_EQ(first[12].str(), L"ExePath: C:\\100% sure\\%d%s.exe");
  EXPECT_EQ(Parse(records[1].text)[12].str(), L"progress:12.500000%  speed:3.000000 \n");
}

TEST(LogTest, WideFieldsAndLongArgumentsAreWrittenWhole) {
  DebugCapture capture;
  // 3 + 700 + 13 = 716 characters, well past MAX_PATH, so a record cut at a buffer of that size
  // would fail the comparison.
  const std::wstring longPath = L"C:\\" + std::wstring(700, L'a') + L"\\Lumadeck.exe";
  // WriteLog is called directly to fix the ids, time, function and line that LOG_LINE would fill
  // in. The widths are minimums: 812 becomes 00812, while the seven digits of 1234567 stay whole.
  Utils::WriteLog(LUMADECK_LOG_PREFIX L"%s\r\n", 812, 1234567, 2026, 1, 2, 3, 4, 5, 6,
                  L"F::G", 74, longPath.c_str());
  Utils::WriteLog(LUMADECK_LOG_PREFIX L"x", 123456, 7, 2026, 12, 31, 23, 59, 59, 999,
                  L"F", 12345);
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, L"<P00812><T1234567><2026-01-02 03:04:05.006>(F::G)<0074>: " +
                                 longPath + L"\r\n");
  EXPECT_EQ(records[1].text, L"<P123456><T00007><2026-12-31 23:59:59.999>(F)<12345>: x");
}

TEST(LogTest, ThreadsWriteWholeRecords) {
  DebugCapture capture;
  constexpr int kPerThread = 200;
  // kPerThread is a constant expression, so the lambda can use it without capturing it.
  const auto writer = [] {
    for (int i = 0; i < kPerThread; ++i) LOG_LINE(L"record %d of thread\r\n", i);
  };
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u * kPerThread);
  for (const auto& record : records) {
    const std::wsmatch match = Parse(record.text);
    ASSERT_EQ(match.size(), 13u);
    // The id in the text must agree with the one the capture holds for the record, which ties each
    // text to the thread that wrote it. The order between the two threads is left open.
    EXPECT_EQ(std::stoul(match[2].str()), record.threadId);
    EXPECT_TRUE(std::regex_match(match[12].str(), std::wregex(LR"(record \d+ of thread\r\n)")));
  }
}

TEST(LogTest, QualifiedNameFromPrettyFunction) {
  using Utils::LogDetail::QualifiedName;
  // Each row pairs a signature, as the compiler spells it, with the name to be kept. Return type,
  // parameters, a trailing const and the "[with T = int]" note go; the template argument of a
  // class and the parameter list of a lambda stay. `actual` is a copy, so the rows do not depend
  // on how long a result of QualifiedName lives.
  struct Case {
    const wchar_t* expected;
    std::wstring actual;
  } const cases[] = {
      {L"Utils::Thread::CallBack",
       QualifiedName("static unsigned int Utils::Thread::CallBack(void*)").data()},
      {L"CDownloadInstaller::Start",
       QualifiedName("void CDownloadInstaller::Start(const std::wstring&, int)").data()},
      {L"Foo::Bar", QualifiedName("std::vector<int, std::allocator<int> > Foo::Bar(std::map<int, "
                                  "int>) const").data()},
      {L"Foo<T>::Bar", QualifiedName("void Foo<T>::Bar() [with T = int]").data()},
      {L"main", QualifiedName("int main()").data()},
      {L"CMainWnd::OnInit::<lambda(int, double, const wchar_t*)>",
       QualifiedName("CMainWnd::OnInit()::<lambda(int, double, const wchar_t*)>").data()},
      {L"CurlClient::ProgressCallback",
       QualifiedName("static int CurlClient::ProgressCallback(void*, curl_off_t, curl_off_t, "
                     "curl_off_t, curl_off_t)").data()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(LogTest, LambdaSitesNameTheirEnclosingFunction) {
  DebugCapture capture;
  struct CMainWnd {
    static void OnInit() {
      [](int code) { LOG_LINE(L"code=%d\r\n", code); }(5);
    }
  };
  CMainWnd::OnInit();
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  const std::wstring function = Parse(records[0].text)[10].str();
  // CMainWnd is local to the test body, so the test's own function stands in front of its name.
  // The expected part is therefore searched for, not compared whole.
  EXPECT_NE(function.find(L"CMainWnd::OnInit::<lambda(int)>"), std::wstring::npos)
      << function.c_str();
}

// The whole file as another reader sees it while the installer writes it.
std::string ReadShared(const std::wstring& path) {
  // The log holds the file open for writing, so this open must share write access; without
  // FILE_SHARE_WRITE it would fail with a sharing violation.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the log file cannot be read while open";
  // A gtest ASSERT cannot be used in a function that returns a value, hence the expectation
  // followed by a plain return.
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

// Splits at \r\n and drops the separators: "a\r\nb\r\n" gives "a" and "b" and leaves `start` at 6,
// the size of the text. A tail without \r\n is not returned but fails the test; a lone \n stays
// inside its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the file does not end with a whole line";
  return lines;
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = std::wstring(temp) + L"lumadeck_log_file_test";
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    // The name has non-ASCII letters and a space, so the path has to reach the system as wide
    // text. Deleting a leftover file matters because the log appends to what it finds.
    path_ = folder_ + L"\\安装 log.txt";
    ::DeleteFileW(path_.c_str());
  }
  void TearDown() override {
    // Closing comes first: while the log is open, its file can keep the folder from being removed.
    // It also ends file logging before the next test.
    Utils::CloseLogFile();
    ::DeleteFileW(path_.c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }
  std::wstring folder_, path_;
};

TEST_F(LogFileTest, EveryRecordIsOneUtf8LineReadableWhileOpen) {
  DebugCapture capture;
  ASSERT_TRUE(Utils::OpenLogFile(path_));
  LOG_LINE(L"目录 %s\r\n", L"C:\\Program Files\\Lumadeck");
  LOG_LINE(L"ExePath: %s", L"x.exe");
  // A line break in the middle and one at the end: the inner \r\n must become two spaces so the
  // record stays on one line, while the final \n is dropped and the space before it kept.
  LOG_LINE(L"安装程序检测到Lumadeck AI\r\n正在运行 \n");
  // Read while the file is still open for writing: nothing waits in a buffer.
  const std::vector<std::string> lines = Lines(ReadShared(path_));
  ASSERT_EQ(lines.size(), 3u);
  const auto message = [](const std::string& line) {
    // Strict decoding: anything but UTF-8 gives an empty line.
    const std::wstring wide = Utils::Utf8ToWide(line);
    const std::wsmatch match = Parse(wide);
    // The text is copied out here because `match` points into `wide`, which ends with the call.
    return match.size() == 13 ? match[12].str() : std::wstring(L"<unparsed>");
  };
  EXPECT_EQ(message(lines[0]), L"目录 C:\\Program Files\\Lumadeck");
  EXPECT_EQ(message(lines[1]), L"ExePath: x.exe");
  EXPECT_EQ(message(lines[2]), L"安装程序检测到Lumadeck AI  正在运行 ");
  // The debugger channel still gets every record as it was (Wine hands it
  // over in the ANSI code page, so the plain one is compared).
  const auto records = capture.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Parse(records[1].text)[12].str(), L"ExePath: x.exe");
}

TEST_F(LogFileTest, AnUnopenablePathKeepsTheFileInUse) {
  ASSERT_TRUE(Utils::OpenLogFile(path_));
  LOG_LINE(L"first run\r\n");
  Utils::CloseLogFile();
  // Written between close and reopen, so it must be missing from the file; the count of three
  // lines below proves it.
  LOG_LINE(L"not in the file\r\n");
  // A second run appends rather than replaces.
  ASSERT_TRUE(Utils::OpenLogFile(path_));
  LOG_LINE(L"second run\r\n");
  EXPECT_FALSE(Utils::OpenLogFile(folder_ + L"\\missing folder\\log.txt"));
  EXPECT_FALSE(Utils::OpenLogFile(folder_));  // a folder
  EXPECT_FALSE(Utils::OpenLogFile(L""));
  // Shows that the three failed opens left the earlier file open and in use.
  LOG_LINE(L"after the refusals\r\n");
  const std::vector<std::string> lines = Lines(ReadShared(path_));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("first run"), std::string::npos);
  EXPECT_NE(lines[1].find("second run"), std::string::npos);
  EXPECT_NE(lines[2].find("after the refusals"), std::string::npos);
}

TEST_F(LogFileTest, ThreadsWriteWholeLines) {
  ASSERT_TRUE(Utils::OpenLogFile(path_));
  constexpr int kPerThread = 300;
  const auto writer = [] {
    for (int i = 0; i < kPerThread; ++i) LOG_LINE(L"line %d of a thread with some length\r\n", i);
  };
  std::thread a(writer), b(writer), c(writer);
  a.join();
  b.join();
  c.join();
  const std::vector<std::string> lines = Lines(ReadShared(path_));
  ASSERT_EQ(lines.size(), 3u * kPerThread);
  for (const std::string& line : lines) {
    // The pattern must cover the whole line, so two records run into each other fail here, and a
    // lost one fails the count of 900 above.
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(<P\d{5,}><T\d{5,}><[^>]*>\(.*\)<\d{4,}>: line \d+ of a thread with some length)")))
        << line;
  }
}

}  // namespace
