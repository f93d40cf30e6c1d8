// CInstaller: runs the downloaded product package silently and turns its
// output lines into install events.
//
// Start() is called on the thread that reported the download's success and
// returns at once; every event is raised on the installer's own worker
// ("ABDEF"). Events:
//   2001 IST_CODE_START (0, "") then 2002 IST_CODE_PROGRESS (0, "");
//   2002 for each "Progress=" line: its plain decimal share clamped to
//   0..1, or 0 for a value that cannot be read;
//   3000..3009 information lines (3006 unused);
//   exactly one final event, raised once the package has ended (its file is
//   no longer in use then): 2003 IST_CODE_SUCCESS (0 for "State=Success",
//   1 when the package ended without a deciding line) or 2004 IST_CODE_FAIL
//   (0 "安装包安装失败" for "State=Fail", 1000 with the text of an "Error="
//   line, 2 "" when the package could not be started, 3 "安装包长时间无响应"
//   when it stayed silent for ChildSilenceLimitMs() before deciding and was
//   ended with what it started, 4 "" when the worker failed with an
//   exception (a running package is then ended with what it started)).
//   A package that decided and then stays silent is ended the same way, and
//   its outcome stands.
// Lines that arrive in the same read as the deciding line still raise their
// events, and the last deciding line among them gives the outcome. Lines of
// later reads are read, so that the package is never blocked on a full
// pipe, but raise nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "install/child_process.h"
#include "utils/thread.h"

enum InstallEventCode {
  IST_CODE_START = 2001,
  IST_CODE_PROGRESS = 2002,
  IST_CODE_SUCCESS = 2003,
  IST_CODE_FAIL = 2004,
};

enum InstallInfoCode {
  IST_INFO_INST_PATH = 3000,
  IST_INFO_EXE_PATH = 3001,
  IST_INFO_UNINST_EXE = 3002,
  IST_INFO_UNINST_EP = 3003,
  IST_INFO_START_URL = 3004,
  IST_INFO_STARTUP_STYLE = 3005,
  IST_INFO_TOP_SHOW_DETENTION = 3007,
  IST_INFO_FINISH_CLOSE_DETENTION = 3008,
  IST_INFO_MESSAGE = 3009,
};

// Text values longer than this arrive as empty text.
constexpr size_t kMaxProtocolText = 771;

// The value of a failure event when the child stayed silent and was ended.
constexpr int kOutcomeSilent = 3;
// The value of a failure event when the worker failed with an exception.
constexpr int kOutcomeWorkerFailed = 4;

// Results of the chunk parsers: nothing decided, success, failure.
constexpr int kParseUndecided = 0;
constexpr int kParseSuccess = 1;
constexpr int kParseFailure = 1000;

class CInstaller {
 public:
  // `packagePath` comes already enclosed in double quotes.
  CInstaller(DownloadCallback eventCallback, const std::wstring& packagePath,
             const std::wstring& installDir, bool desktopShortcut, bool quickLaunch,
             bool consoleUserIsAdmin);
  CInstaller(const CInstaller&) = delete;
  CInstaller& operator=(const CInstaller&) = delete;
  // Waits for a running worker.
  ~CInstaller();

  // Builds the command line, waits for a previous worker, starts a new one.
  // Must not be called on this installer's own worker. `verifiedPackage`
  // (the verified package, opened shared for reading only) stays open until
  // the package has been started, so nobody can change it in between, and
  // the package path must still name that very file (volume serial and file
  // id) right before the process is made and again before it runs; if not,
  // nothing runs and the outcome is 2004 (2, "").
  void Start(Utils::unique_hfile verifiedPackage = {});
  // The worker body; returns 0.
  unsigned Run();
  // Parses decoded text line by line (lines end at line feeds) and raises
  // the events of its lines; returns kParseUndecided, kParseSuccess or
  // kParseFailure (the last deciding line wins).
  int Parse(const std::wstring& text);

  // The command line as Start() builds it from the current fields.
  std::wstring BuildCommandLine() const;

  void SetInstallDir(const std::wstring& dir) { installDir = dir; }
  void SetDesktopShortcut(bool on) { desktopShortcut = on; }
  void SetQuickLaunch(bool on) { quickLaunch = on; }
  void SetConsoleUserIsAdmin(bool on) { consoleUserIsAdmin = on; }
  void SetProcessIsAdmin(bool on) { processIsAdmin = on; }
  void SetLanguage(const std::wstring& code) { language = code; }
  // Put as they are between the language and the directory (InstCmd).
  void SetPackageArguments(const std::wstring& arguments) { packageArguments = arguments; }
  unsigned CodePage() const { return codePage; }
  const std::wstring& CommandLine() const { return commandLine; }
  const int* InstallVersion() const { return installVersion; }

 private:
  // One line; named Parse too, so its records carry the name support
  // searches for.
  struct OneLine {};
  int Parse(const std::wstring& line, OneLine);
  // Raises a deciding event, or keeps it while the package still runs.
  int Outcome(int code, double value, const std::wstring& text);
  // The one final event of a run.
  void Final(int code, double value, const wchar_t* text);
  // On the worker, after Run() threw.
  void WorkerFailed();

  DownloadCallback eventCallback;
  std::wstring packagePath;
  std::wstring installDir;
  std::wstring commandLine;
  bool quickLaunch;
  bool desktopShortcut;
  unsigned codePage = 0;
  Utils::unique_hfile held;
  std::unique_ptr<Utils::Thread> worker;
  std::unique_ptr<ChildProcess> child;
  int installVersion[3] = {0, 0, 0};
  bool consoleUserIsAdmin;
  bool processIsAdmin = true;
  std::wstring language;
  std::wstring packageArguments;

  struct HeldEvent {
    int code = 0;
    double value = 0;
    std::wstring text;
  };
  bool holdOutcome = false;  // worker only
  bool finalRaised = false;  // worker only
  HeldEvent heldOutcome;
};

namespace InstallProtocol {

extern const wchar_t kPackageSilentText[];

// A protocol key such as "State=", with its length known at compile time.
struct Key {
  const wchar_t* text;
  size_t length;
};
template <size_t N>
constexpr Key K(const wchar_t (&text)[N]) {
  return Key{text, N - 1};
}
// True when `line` starts with `key`.
inline bool Matches(const std::wstring& line, const Key& key) {
  return line.compare(0, key.length, key.text) == 0;
}
// The rest of `line` after `key`, as it is.
inline std::wstring Rest(const std::wstring& line, const Key& key) {
  return line.substr(key.length);
}
// A yes/no option of a child's command line.
inline const wchar_t* Flag(bool on) { return on ? L"true" : L"false"; }

// A text value: the rest of the line, empty when longer than 771 characters.
std::wstring TextValue(const std::wstring& line, size_t keyLength);
inline std::wstring TextValue(const std::wstring& line, const Key& key) {
  return TextValue(line, key.length);
}
// A progress share: `text` (blanks around it aside) read as a plain decimal
// number, optionally signed, without exponent, clamped to 0..1; 0 for
// anything else ("inf", "nan", hex, "1e3", "", "abc"), which cannot be read.
double ShareValue(const std::wstring& text);
// A decimal integer taken as unsigned 32-bit (-1 gives 4294967295); 0 when
// there is none.
unsigned UnsignedValue(const std::wstring& text);
// Reads up to three integers "a.b.c" into `parts` the way "%d.%d.%d" does:
// white space before each number is skipped, a sign is allowed, a number
// outside int saturates, and reading stops at the first part that does not
// fit. Returns how many parts were read (0..3); the others are untouched.
int VersionParts(const std::wstring& text, int parts[3]);
// The code page an "Encode=" value of the package selects: "UTF8" 65001,
// "ACP" 0, else its leading number when that is a code page the system
// knows, else 0.
unsigned PackageCodePage(const std::wstring& value);
// Splits at line feeds; the text after the last line feed is a line too.
// A carriage return that ends a line belongs to its line ending (packages
// written for Windows end lines with CR LF): left in, it would turn every
// path into one that names no file.
template <typename F>
int ForEachLine(const std::wstring& text, F&& parseLine) {
  int result = kParseUndecided;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(L'\n', begin);
    std::wstring line = text.substr(begin, end == std::wstring::npos ? end : end - begin);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    const int r = parseLine(line);
    if (r != kParseUndecided) result = r;
    if (end == std::wstring::npos) break;
    begin = end + 1;
  }
  return result;
}

}  // namespace InstallProtocol
