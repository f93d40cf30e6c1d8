// The sample product package: installs the demo product the way the real
// package would and speaks the installer's output protocol.
//
// Command line, as the installer builds it:
//   "<package>" /S -console=show -version=1.0.0 -adminact=.. -authorizationact=..
//   -dsc=.. -ssc=.. [-inslang="xx-YY"] [extra] [-instdir="dir"] /D=dir
// Installs into the /D= directory: Lumadeck.exe (the demo product),
// uninst.ep (the sample uninstaller), product.dat (data that makes the
// package as large as downloaders expect) and config.ini ([Install]
// Language, and [Sample] CommandLine: the whole command line it was given).
//
// Extra arguments choose test scenarios (any number of -scenario=NAME):
//   fail         "State=Fail" instead of installing
//   error        "Error=安装目录不可写" instead of installing
//   slow         progress in steps of 300 ms
//   splitline    "State=Fail" cut in two writes, 200 ms apart
//   longline     a "Message=" line of 700 characters across the read size
//   splitchar    code page 936, a Chinese character cut between two writes
//   stderrflood  1 MiB to standard error first
//   grandchild   starts a copy that holds the output for 20 s
//                ("Message=grandchild <pid>" tells its id)
//   exit259      no "State=" line and exit code 259
//   lastwords    "State=Fail" written right before exiting, nothing after
//   silent       installs and writes nothing at all
//   readinput    reads standard input to its end first
//   message      a "Message=" line for the window to show
//   messageflood 50 "Message=" lines in a burst first
//   args         first prints its arguments (see Sample::PrintArguments)
//   bytewise     every byte of the output is a write of its own
//   badprogress  "Progress=" values that are no share: 50 inf nan 0x1p-1
//                1e400 -2
//   utf8char     a UTF-8 "中" cut between two writes, 200 ms apart
//   hugeline     a "Filler=" line of 100 KiB before the installation
//   flood        30000 "Progress=" lines first, more than a window queue holds
//   nonewline    "State=Fail" as the last bytes, without a line feed
//   afteroutcome "State=Success", then a second later failures, progress and
//                a message
//   breakaway    starts a short-lived copy outside its job, as a product
//                launcher would: "Message=breakaway ok", or
//                "Message=breakaway failed <code>"
//   onewrite     "State=Success" and "StartupStyle=AutoStartup" in one write
//   onewritefail "State=Success" and "Error=late" in one write
//   hang         starts a copy holding the output, then never writes or
//                ends (Sample::Hang)
//   quiethang    installs, says "State=Success", then hangs the same way
// -starturl=URL and -startupstyle=NonStartup|AutoStartup|UserStartup
// (default UserStartup) choose what the installer opens at the end;
// -topshowdelay=N (default 3000) and -finishclosedelay=N (default -1) are
// the milliseconds after which it comes to the front and closes, passed on
// as written.
// -uninstscenario=NAME[,NAME] is kept in config.ini for the sample
// uninstaller, which reads it from there.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/samples/sample_io.h"

namespace {

constexpr int kProductResource = 101;
constexpr int kUninstallerResource = 102;
constexpr int kDataResource = 103;

bool ExtractResource(int id, const std::wstring& path) {
  const HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (found == nullptr) return false;
  const HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void* bytes = ::LockResource(loaded);
  const DWORD size = ::SizeofResource(nullptr, found);
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
  ::CloseHandle(file);
  return ok;
}

bool CreateTree(const std::wstring& dir) {
  for (size_t slash = dir.find(L'\\'); slash != std::wstring::npos;
       slash = dir.find(L'\\', slash + 1)) {
    ::CreateDirectoryW(dir.substr(0, slash).c_str(), nullptr);
  }
  ::CreateDirectoryW(dir.c_str(), nullptr);
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Progress(double share, DWORD pauseMs) {
  char text[64];
  snprintf(text, sizeof(text), "Progress=%.2f", share);
  Sample::Line(text);
  if (pauseMs) ::Sleep(pauseMs);
}

int Run() {
  const Sample::Arguments args = Sample::ParseArguments(L" /D=");
  const std::wstring linger = args.Value(L"-linger");
  if (!linger.empty()) {  // the grandchild of the "grandchild" scenario
    ::Sleep(static_cast<DWORD>(_wtoi(linger.c_str())));
    return 0;
  }
  Sample::Bytewise() = args.Scenario(L"bytewise");
  if (args.Scenario(L"args")) Sample::PrintArguments(L" /D=");
  const bool quiet = args.Scenario(L"silent");
  const auto say = [&](const std::string& line) {
    if (!quiet) Sample::Line(line);
  };

  if (args.Scenario(L"readinput")) {
    char buffer[256];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) &&
           read > 0) {
    }
  }
  if (args.Scenario(L"stderrflood")) Sample::FloodStandardError();

  say("Encode=UTF8");
  const DWORD pause = args.Scenario(L"slow") ? 300 : 0;
  if (!quiet) Progress(0.1, pause);

  if (args.Scenario(L"grandchild")) {
    const DWORD pid = Sample::StartInheritingCopy(L"-linger=20000");
    say("Message=grandchild " + std::to_string(pid));
  }
  if (args.Scenario(L"hang")) Sample::Hang();
  if (args.Scenario(L"breakaway")) {
    const DWORD error = Sample::StartOutsideJob(L"-linger=1");
    say(error == 0 ? std::string("Message=breakaway ok")
                   : "Message=breakaway failed " + std::to_string(error));
  }
  if (args.Scenario(L"flood")) Sample::Flood(30000);
  if (args.Scenario(L"messageflood")) {
    for (int i = 1; i <= 50; ++i) Sample::Line("Message=message " + std::to_string(i));
  }
  if (args.Scenario(L"badprogress")) {
    for (const char* value : {"50", "inf", "nan", "0x1p-1", "1e400", "-2"}) {
      Sample::Line(std::string("Progress=") + value);
    }
  }
  if (args.Scenario(L"utf8char")) {
    Sample::Write("Message=\xE4");  // "中" is E4 B8 AD
    ::Sleep(200);
    Sample::Write("\xB8\xAD\r\n");
  }
  if (args.Scenario(L"hugeline")) Sample::Line("Filler=" + std::string(100 * 1024, 'h'));
  if (args.Scenario(L"nonewline")) {
    Sample::Write("Progress=0.2\r\nState=Fail");
    return 1;
  }
  if (args.Scenario(L"fail")) {
    say("State=Fail");
    return 1;
  }
  if (args.Scenario(L"error")) {
    say(Sample::Utf8(L"Error=安装目录不可写"));
    return 1;
  }
  if (args.Scenario(L"splitline")) {
    Sample::Write("Progress=0.2\r\nSta");
    ::Sleep(200);
    Sample::Write("te=Fail\r\n");
    return 1;
  }
  if (args.Scenario(L"splitchar")) {
    // "中文" in code page 936 is D6 D0 CE C4; the cut falls inside "中".
    Sample::Line("Encode=936");
    Sample::Write("Message=\xD6");
    ::Sleep(200);
    Sample::Write("\xD0\xCE\xC4\r\n");
  }
  if (args.Scenario(L"longline")) {
    Sample::Write("Filler=" + std::string(600, 'f') + "\r\nMessage=" + std::string(700, 'm') +
                  "\r\n");
  }

  const std::wstring dir = args.tail;
  if (dir.empty() || !CreateTree(dir)) {
    say(Sample::Utf8(L"Error=无法创建安装目录"));
    return 2;
  }
  say(Sample::Utf8(L"InstPath=" + dir));
  if (!quiet) Progress(0.3, pause);
  if (!ExtractResource(kProductResource, dir + L"\\Lumadeck.exe") ||
      !ExtractResource(kUninstallerResource, dir + L"\\uninst.ep") ||
      !ExtractResource(kDataResource, dir + L"\\product.dat")) {
    say(Sample::Utf8(L"Error=无法写入产品文件"));
    return 3;
  }
  if (!quiet) Progress(0.6, pause);
  const std::wstring ini = dir + L"\\config.ini";
  const std::wstring language = args.Value(L"-inslang");
  ::WritePrivateProfileStringW(L"Install", L"Language", language.c_str(), ini.c_str());
  // What the installer told this package, for the tests to compare.
  ::WritePrivateProfileStringW(L"Sample", L"CommandLine", ::GetCommandLineW(), ini.c_str());
  const std::wstring uninstScenario = args.Value(L"-uninstscenario");
  if (!uninstScenario.empty()) {
    ::WritePrivateProfileStringW(L"Sample", L"UninstScenario", uninstScenario.c_str(),
                                 ini.c_str());
  }
  if (!quiet) Progress(0.9, pause);

  say("InstallVersion=1.0.0");
  say(Sample::Utf8(L"ExePath=" + dir + L"\\Lumadeck.exe"));
  say(Sample::Utf8(L"UninstExePath=" + dir + L"\\uninst.ep"));
  say(Sample::Utf8(L"UninstEp=" + dir + L"\\uninst.ep"));
  if (args.Scenario(L"message")) say(Sample::Utf8(L"Message=请在重启电脑后使用 Lumadeck AI"));
  say(Sample::Utf8(L"StartUrl=" + args.Value(L"-starturl")));
  const std::wstring style = args.Value(L"-startupstyle");
  say(Sample::Utf8(L"StartupStyle=" + (style.empty() ? std::wstring(L"UserStartup") : style)));
  const std::wstring topShow = args.Value(L"-topshowdelay");
  const std::wstring finishClose = args.Value(L"-finishclosedelay");
  say(Sample::Utf8(L"TopShowDetention=" + (topShow.empty() ? std::wstring(L"3000") : topShow)));
  say(Sample::Utf8(L"FinsihCloseDetention=" +
                   (finishClose.empty() ? std::wstring(L"-1") : finishClose)));
  if (!quiet) Progress(1.0, pause);

  if (args.Scenario(L"exit259")) return 259;
  if (args.Scenario(L"lastwords")) {
    Sample::Write("State=Fail\r\n");
    ::ExitProcess(4);
  }
  if (args.Scenario(L"onewrite") || args.Scenario(L"onewritefail")) {
    ::Sleep(300);  // the reader has taken what came before
    Sample::Write(args.Scenario(L"onewrite") ? "State=Success\r\nStartupStyle=AutoStartup\r\n"
                                             : "State=Success\r\nError=late\r\n");
    return 0;
  }
  say("State=Success");
  if (args.Scenario(L"afteroutcome")) {
    ::Sleep(1000);  // read apart from the deciding line
    for (const char* line : {"State=Fail", "Error=late", "Progress=0.1", "Message=late"}) {
      Sample::Line(line);
    }
  }
  if (args.Scenario(L"quiethang")) Sample::Hang();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
