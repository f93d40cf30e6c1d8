// The log viewer reads a real program's records through the debugging API.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/foundation/probe_paths.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

struct Record {
  std::wstring pid, tid, function, message;
};

// Cuts the viewer's output at each record prefix. A message is whatever lies between the end of
// its prefix and the start of the next, so it keeps its own line ending and may have none. Text
// before the first prefix goes to rest, or the whole output when no prefix is found.
std::vector<Record> ParseRecords(const std::wstring& output, std::wstring* rest) {
  static const std::wregex prefix(
      LR"(<P(\d{5,})><T(\d{5,})><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>\((.*?)\)<\d{4,}>: )");
  std::vector<Record> records;
  std::wsregex_iterator it(output.begin(), output.end(), prefix), end;
  std::vector<std::wsmatch> matches(it, end);
  size_t covered = 0;
  for (size_t i = 0; i < matches.size(); ++i) {
    const size_t begin = matches[i].position(0) + matches[i].length(0);
    const size_t stop = i + 1 < matches.size() ? matches[i + 1].position(0) : output.size();
    std::wstring message = output.substr(begin, stop - begin);
    // Thread-name lines of the viewer sit between records.
    const size_t bracket = message.find(L"[thread ");
    // Everything from the bracket on is cut, so a name line directly behind a message does not
    // become part of it.
    if (bracket != std::wstring::npos) message.erase(bracket);
    records.push_back({matches[i][1].str(), matches[i][2].str(), matches[i][3].str(), message});
    covered = stop;
  }
  *rest = output.substr(0, matches.empty() ? output.size() : matches[0].position(0));
  (void)covered;
  return records;
}

TEST(LogViewerTest, PrintsEveryRecordAndThreadNameOfTheProgram) {
  const ProgramRun run = RunProgram(Quoted(ToolProgram(L"logviewer.exe")) +
                                    L" --timeout-ms 60000 --thread-names " +
                                    Quoted(FoundationProgram(L"log_probe.exe")));
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 42u);  // the program's own exit code
  const std::wstring output = Utils::ToWide(run.output, CP_UTF8);
  std::wstring beforeFirst;
  const std::vector<Record> records = ParseRecords(output, &beforeFirst);
  EXPECT_EQ(beforeFirst, L"");
  // Three records come from the main thread and four from the two workers, which the loop from
  // index 3 checks.
  ASSERT_EQ(records.size(), 7u) << run.output;

  for (const Record& r : records) EXPECT_EQ(r.pid, records[0].pid);
  EXPECT_EQ(records[0].function, L"CDownloadInstaller::Start");
  EXPECT_EQ(records[0].message, L"DL_TYPE=1\r\n");
  // No terminator: the next record runs on directly after it.
  EXPECT_EQ(records[1].function, L"wmain");
  EXPECT_EQ(records[1].message, L"ExePath: C:\\Program Files\\Lumadeck\\100%\\Lumadeck.exe");
  // Narrow records arrive in the ANSI code page of the prefix.
  EXPECT_EQ(records[2].message,
            (::GetACP() == 936 ? std::wstring(L"\u4E2D\u6587") : std::wstring(L"??")) +
                L" text\r\n");

  std::map<std::wstring, std::wstring> threadNames;  // id -> name
  // Searched in the whole output, since ParseRecords has cut these lines out of the messages.
  static const std::wregex nameLine(LR"re(\[thread (\d+) named "([^"]*)"\])re");
  for (std::wsregex_iterator it(output.begin(), output.end(), nameLine), end; it != end; ++it) {
    threadNames[(*it)[1].str()] = (*it)[2].str();
  }
  ASSERT_EQ(threadNames.size(), 2u) << run.output;
  std::vector<std::wstring> begins;
  for (size_t i = 3; i < records.size(); ++i) {
    EXPECT_EQ(records[i].function, L"Utils::Thread::CallBack");
    if (records[i].message == L"THREAD BEGIN\r\n") begins.push_back(records[i].tid);
  }
  ASSERT_EQ(begins.size(), 2u);
  for (const std::wstring& tid : begins) {
    // The prefix pads the id to at least five digits but the name line does not, so "00312" must
    // become "312" before the lookup.
    const std::wstring id = std::to_wstring(std::stoul(tid));
    ASSERT_TRUE(threadNames.count(id)) << tid.c_str();
    const std::wstring& name = threadNames[id];
    // A thread created without a name is expected as "t" and its id, such as "t312". Either name
    // is accepted for either thread, so this check does not depend on their order.
    EXPECT_TRUE(name == L"ABDEF" || name == L"t" + id) << name.c_str();
  }
}

// The viewer's own failures never read as a code the installer returns.
TEST(LogViewerTest, OwnFailuresHaveCodesOfTheirOwn) {
  const std::wstring viewer = Quoted(ToolProgram(L"logviewer.exe"));
  const std::wstring probe = Quoted(FoundationProgram(L"log_probe.exe"));
  // The first case shows the program's own code passed through: -1 read as a DWORD is 0xFFFFFFFF.
  // The others make the viewer itself fail, by a missing program, a timeout far below the probe's
  // 30 s wait and an unknown option, each with its own code and words.
  struct Case {
    std::wstring arguments;
    DWORD exitCode;
    const char* says;
  } cases[] = {
      {L" " + probe + L" -1", 0xFFFFFFFFu, ""},
      {L" C:\\no\\such\\program.exe", 251u, "cannot start"},
      {L" --timeout-ms 300 " + probe + L" wait", 252u, "did not end"},
      {L" --no-such-option", 250u, "usage"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(viewer + c.arguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << Utils::ToNarrow(c.arguments, CP_UTF8);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

}  // namespace
