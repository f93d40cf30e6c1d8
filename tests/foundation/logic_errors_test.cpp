// The installer ends a misuse of the standard library as the run time's own
// helpers did (through std::terminate, as an uncaught exception), and still
// throws std::bad_alloc where an allocator is asked too much.
#include <gtest/gtest.h>

#include "tests/foundation/probe_paths.h"

namespace {

using namespace TestSupport;

ProgramRun RunProbe(const wchar_t* program, const wchar_t* how) {
  const ProgramRun run = RunProgram(Quoted(FoundationProgram(program)) + L" " + how);
  EXPECT_TRUE(run.started && run.finished) << program;
  return run;
}

TEST(QuietLogicErrors, EndTheProcessAsTheRunTimesOwnHelpers) {
  for (const wchar_t* how : {L"at", L"substr", L"reserve", L"null", L"vector"}) {
    const ProgramRun ours = RunProbe(L"logic_error_probe.exe", how);
    const ProgramRun theirs = RunProbe(L"logic_error_probe_reference.exe", how);
    EXPECT_EQ(ours.exitCode, theirs.exitCode) << how;
    EXPECT_EQ(ours.exitCode, 3u) << how;  // abort(), from the terminate handler
    EXPECT_EQ(ours.output.find("no misuse"), std::string::npos) << how;
  }
}

TEST(QuietLogicErrors, AllocatorsPastTheirLimitStillThrowBadAlloc) {
  for (const wchar_t* how : {L"alloc", L"array"}) {
    const ProgramRun ours = RunProbe(L"logic_error_probe.exe", how);
    EXPECT_EQ(ours.exitCode, 0u) << how;
    EXPECT_NE(ours.output.find("caught bad_alloc"), std::string::npos) << how;
  }
}

}  // namespace
