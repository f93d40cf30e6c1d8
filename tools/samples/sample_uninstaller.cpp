// The sample uninstaller (installed as uninst.ep): removes what the sample
// package installed and speaks the uninstaller's output protocol.
//
// Command line, as the installer builds it:
//   "<copy>" /S -adminact=.. -authorizationact=.. -console=show _?=<dir>
// Removes <dir>\Lumadeck.exe, product.dat, uninst.ep, config.ini and set.ini, then <dir>
// when it is empty. A product that still runs cannot be removed:
// "Error=..." then.
//
// Scenarios come from [Sample] UninstScenario of <dir>\config.ini (a comma
// list, written there by the sample package): fail, error, splitline,
// stderrflood, grandchild, exit259, lastwords, silent, slow, as for the
// package, and lateerror ("State=Success", then "Error=" right before the
// end), twoerrors (two "Error=" lines, then "State=Fail"), args, bytewise,
// flood, nonewline and hang as for the package.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/samples/sample_io.h"

namespace {

std::set<std::wstring> ScenariosOf(const std::wstring& dir) {
  wchar_t text[260] = {};
  ::GetPrivateProfileStringW(L"Sample", L"UninstScenario", L"", text, 260,
                             (dir + L"\\config.ini").c_str());
  std::set<std::wstring> result;
  std::wstring list = text;
  size_t begin = 0;
  while (begin <= list.size()) {
    const size_t comma = list.find(L',', begin);
    const std::wstring item = list.substr(begin, comma == std::wstring::npos ? comma : comma - begin);
    if (!item.empty()) result.insert(item);
    if (comma == std::wstring::npos) break;
    begin = comma + 1;
  }
  return result;
}

bool Remove(const std::wstring& path) {
  return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

int Run() {
  Sample::Arguments args = Sample::ParseArguments(L" _?=");
  const std::wstring linger = args.Value(L"-linger");
  if (!linger.empty()) {
    ::Sleep(static_cast<DWORD>(_wtoi(linger.c_str())));
    return 0;
  }
  const std::wstring dir = args.tail;
  if (!args.Has(L"/S") || dir.empty()) {
    Sample::Line("Error=usage: /S ... _?=<dir>");
    return 2;
  }
  args.scenarios = ScenariosOf(dir);
  const bool quiet = args.Scenario(L"silent");
  const auto say = [&](const std::string& line) {
    if (!quiet) Sample::Line(line);
  };
  const DWORD pause = args.Scenario(L"slow") ? 300 : 0;
  Sample::Bytewise() = args.Scenario(L"bytewise");
  if (args.Scenario(L"args")) Sample::PrintArguments(L" _?=");

  if (args.Scenario(L"stderrflood")) Sample::FloodStandardError();
  say("Encode=UTF8");
  say("Progress=0.1");
  if (args.Scenario(L"grandchild")) {
    const DWORD pid = Sample::StartInheritingCopy(L"-linger=20000");
    say("Message=grandchild " + std::to_string(pid));
  }
  if (args.Scenario(L"hang")) Sample::Hang();
  if (args.Scenario(L"flood")) Sample::Flood(30000);
  if (args.Scenario(L"twoerrors")) {
    say(Sample::Utf8(L"Error=第一个错误"));
    say(Sample::Utf8(L"Error=第二个错误"));
    say("State=Fail");
    return 1;
  }
  if (args.Scenario(L"nonewline")) {
    Sample::Write("Progress=0.2\r\nState=Fail");
    return 1;
  }
  if (args.Scenario(L"fail")) {
    say("State=Fail");
    say("Progress=0.6");  // a failed removal may still report progress
    return 1;
  }
  if (args.Scenario(L"error")) {
    say(Sample::Utf8(L"Error=卸载被拒绝"));
    return 1;
  }
  if (args.Scenario(L"splitline")) {
    Sample::Write("Progress=0.2\r\nErr");
    ::Sleep(200);
    Sample::Write("or=split\r\n");
    return 1;
  }
  ::Sleep(pause);

  if (!Remove(dir + L"\\Lumadeck.exe")) {
    say(Sample::Utf8(L"Error=Lumadeck.exe 正在使用，无法删除"));
    return 3;
  }
  say("Progress=0.5");
  ::Sleep(pause);
  Remove(dir + L"\\product.dat");
  Remove(dir + L"\\config.ini");
  Remove(dir + L"\\set.ini");
  // uninst.ep may be this very program only when run in place; the
  // installer runs a copy, so the original can go.
  Remove(dir + L"\\uninst.ep");
  ::RemoveDirectoryW(dir.c_str());
  say("Progress=1");

  if (args.Scenario(L"exit259")) return 259;
  if (args.Scenario(L"lastwords")) {
    Sample::Write("State=Fail\r\n");
    ::ExitProcess(4);
  }
  if (args.Scenario(L"lateerror")) {  // success first, then a failure right at the end
    Sample::Line("State=Success");
    Sample::Write(Sample::Utf8(L"Error=清理失败\r\n"));
    ::ExitProcess(5);
  }
  say("State=Success");
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
