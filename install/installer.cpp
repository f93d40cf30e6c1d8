/*
 * Runs a package as a child process and translates the key=value lines it prints into events,
 * while a few lines only update fields. Start fixes the command line and hands over to a worker,
 * where Run launches the child and feeds its output to Parse. A deciding line goes through
 * Outcome, which stores it while the child runs; Run reports it through Final after the child is
 * closed. If Run throws, WorkerFailed ends the child and reports a failure, unless Final was
 * already reached.
 */
#include "install/installer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "utils/command_line.h"
#include "utils/file_system.h"
#include "utils/log.h"
#include "utils/text.h"

namespace InstallProtocol {

const wchar_t kPackageSilentText[] = L"安装包长时间无响应";

// `line` must already have matched the key, so the subtraction cannot wrap below zero. A value of
// 771 characters is passed on; one of 772 becomes empty.
std::wstring TextValue(const std::wstring& line, size_t keyLength) {
  if (line.size() - keyLength > kMaxProtocolText) return std::wstring();
  return line.substr(keyLength);
}

double ShareValue(const std::wstring& text) {
  // Only plain decimals: wcstod would also take "inf", "nan", hex and
  // exponents, and a share that is not finite spoils every later percentage.
  const std::wstring number = Utils::Trim(text);
  // A sign is accepted only in first place; the loop then allows digits and a single point, so
  // "1.2.3" gives 0.
  size_t i = (!number.empty() && (number[0] == L'+' || number[0] == L'-')) ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  for (; i < number.size(); ++i) {
    if (number[i] >= L'0' && number[i] <= L'9') {
      ++digits;
    } else if (number[i] == L'.' && !point) {
      point = true;
    } else {
      return 0;
    }
  }
  // Catches "", "+" and ".", which pass the loop without a single digit.
  if (digits == 0) return 0;
  const double value = std::wcstod(number.c_str(), nullptr);
  // Out-of-range shares are clamped, not rejected: "-0.5" gives 0 and "1.5" gives 1.
  return value < 0 ? 0 : value > 1 ? 1 : value;
}

unsigned UnsignedValue(const std::wstring& text) {
  const long long number = std::wcstoll(text.c_str(), nullptr, 10);
  // The cast keeps the low 32 bits, so 4294967296 gives 0.
  return static_cast<unsigned>(number);
}

namespace {

// One "%d" of the scanf family: blanks, an optional sign, ASCII digits.
bool ReadInt(const wchar_t*& p, int& value) {
  // Works on a copy, so `p` and `value` stay untouched when no number is found.
  const wchar_t* q = p;
  while (*q != L'\0' && std::iswspace(*q)) ++q;
  const bool negative = *q == L'-';
  if (*q == L'-' || *q == L'+') ++q;
  if (*q < L'0' || *q > L'9') return false;
  long long magnitude = 0;
  // The negative limit is one larger, 2147483648, because INT_MIN has no positive counterpart in
  // int. Capping after each digit also keeps `magnitude` far from overflowing long long, however
  // many digits follow.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; *q >= L'0' && *q <= L'9'; ++q) {
    magnitude = std::min(magnitude * 10 + (*q - L'0'), limit);
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  p = q;
  return true;
}

}  // namespace

int VersionParts(const std::wstring& text, int parts[3]) {
  const wchar_t* p = text.c_str();
  int read = 0;
  // `read` counts finished parts: "1.2" gives 2, and "1..3" gives 1 because no number follows the
  // first point.
  for (; read < 3; ++read) {
    if (read > 0) {
      if (*p != L'.') break;
      ++p;
    }
    if (!ReadInt(p, parts[read])) break;
  }
  return read;
}

unsigned PackageCodePage(const std::wstring& value) {
  if (value == L"UTF8") return CP_UTF8;
  if (value == L"ACP") return 0;
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number look bad.
  errno = 0;
  const long number = std::wcstol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno == ERANGE || number <= 0 || number > 65535) return 0;
  // A code page the system cannot decode would turn every later line,
  // "State=Fail" included, into empty text.
  if (number != CP_UTF8 && !::IsValidCodePage(static_cast<UINT>(number))) return 0;
  return static_cast<unsigned>(number);
}

}  // namespace InstallProtocol

using InstallProtocol::Flag;
using InstallProtocol::K;
using InstallProtocol::Key;
using InstallProtocol::Matches;

CInstaller::CInstaller(DownloadCallback eventCallback, const std::wstring& packagePath,
                       const std::wstring& installDir, bool desktopShortcut, bool quickLaunch,
                       bool consoleUserIsAdmin)
    : eventCallback(std::move(eventCallback)),
      packagePath(packagePath),
      installDir(installDir),
      quickLaunch(quickLaunch),
      desktopShortcut(desktopShortcut),
      consoleUserIsAdmin(consoleUserIsAdmin) {}

// The worker must end before any other member goes: `child` is declared after `worker`, so default
// destruction would take it away first, while Run may still be using it.
CInstaller::~CInstaller() { worker.reset(); }

// The path is inserted as it stands because it comes with its quotes. The language, the extra
// arguments and the directory leave out their options when empty, so a package never sees an
// option without a value.
std::wstring CInstaller::BuildCommandLine() const {
  std::wstring line = packagePath;
  line += L" /S -console=show -version=1.0.0";
  line += L" -adminact=";
  line += Flag(consoleUserIsAdmin);
  line += L" -authorizationact=";
  line += Flag(processIsAdmin);
  line += L" -dsc=";
  line += Flag(desktopShortcut);
  line += L" -ssc=";
  line += Flag(quickLaunch);
  if (!language.empty()) line += L" -inslang=" + Utils::QuoteArgument(language);
  if (!packageArguments.empty()) line += L" " + packageArguments;
  if (!installDir.empty()) {
    line += L" -instdir=" + Utils::QuoteArgument(installDir);
    // Packages read "/D=" raw to the end of the line, blanks and all, and
    // take no quotes in it: it stays unquoted and last.
    line += L" /D=" + installDir;
  }
  return line;
}

void CInstaller::Start(Utils::unique_hfile verifiedPackage) {
  worker.reset();  // waits for an earlier run
  // Must follow the wait above: the fields have no lock, and an earlier Run could still be using
  // `held` and `commandLine`.
  held = std::move(verifiedPackage);
  // Built once per start; a setter called later changes the next run's command line, not this one.
  commandLine = BuildCommandLine();
  LOG_LINE(L"install command: %s\r\n", commandLine.c_str());
  worker = StartRunnerThread(
      this, L"ABDEF", [](void* self) { return static_cast<CInstaller*>(self)->Run(); },
      [this] { WorkerFailed(); });
  // Without a worker there is no Run to report anything, so the failure is raised here, on the
  // caller's thread.
  if (!worker) eventCallback(IST_CODE_FAIL, 2, L"");
}

unsigned CInstaller::Run() {
  // Cleared for each run, so WorkerFailed can tell whether this run has already reported its end.
  finalRaised = false;
  eventCallback(IST_CODE_START, 0, L"");
  eventCallback(IST_CODE_PROGRESS, 0, L"");
  child.reset();
  // Stays empty when no verified file was handed over; the launch then has no identity check to
  // make.
  std::function<bool()> sameFile;
  if (held) {
    std::wstring path = packagePath;
    // The quotes belong to the command line; the file system needs the bare path.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
      path = path.substr(1, path.size() - 2);
    }
    // The held file cannot change, but its folder might be renamed and
    // another file put in its place: only the verified file may run.
    sameFile = [this, path] {
      if (Utils::PathNamesFile(path, held.get())) return true;
      LOG_LINE(L"package path no longer names the verified file\r\n");
      return false;
    };
  }
  child = LaunchChild(commandLine, sameFile);
  // Released only after the launch attempt, because the check above compares against this open
  // handle.
  held.reset();
  if (!child) {
    Final(IST_CODE_FAIL, 2, L"");
    return 0;
  }

  // The outcome is told once the package has ended: until then its file is
  // in use, and the orchestrator deletes it on the outcome.
  bool decided = false;
  // Remembers which read decided: if read 4 holds "State=Success", further bytes numbered 4 are
  // still parsed, and those numbered 5 are dropped.
  unsigned decidingRead = 0;
  holdOutcome = true;
  const ReadEnd end = ReadOutputLines(*child, [&](const std::string& bytes, unsigned read) {
    // What came with the deciding line counts; later reads are drained only,
    // so the package never blocks on us.
    if (decided && read != decidingRead) return;
    // The bytes are decoded before they are parsed, so an "Encode=" line takes effect from the
    // next call, not for the lines beside it.
    if (Parse(Utils::ToWide(bytes, codePage)) != kParseUndecided) {
      decided = true;
      decidingRead = read;
    }
  });
  holdOutcome = false;
  child->Close();
  child.reset();
  if (decided) {
    // A package that said how it went and then hung has still said it.
    if (end == ReadEnd::kSilent) LOG_LINE(L"package ended after its outcome\r\n");
    // Outcome overwrote `heldOutcome` at each deciding line, so this is the last one parsed.
    Final(heldOutcome.code, heldOutcome.value, heldOutcome.text.c_str());
  } else if (end == ReadEnd::kSilent) {
    Final(IST_CODE_FAIL, kOutcomeSilent, InstallProtocol::kPackageSilentText);
  } else {
    // Output that ended without a deciding line counts as success; the value 1 tells it apart from
    // a stated one, which has 0.
    Final(IST_CODE_SUCCESS, 1, L"");
  }
  return 0;
}

void CInstaller::Final(int code, double value, const wchar_t* text) {
  // Set before the callback: if the callback throws, WorkerFailed finds the flag set and does not
  // raise a second final event.
  finalRaised = true;
  eventCallback(code, value, text);
}

// Puts right what the interrupted Run left behind: the hold on outcomes, the open package file and
// the child. The child is ended before the final event, so the package is no longer running when
// the listener reacts.
void CInstaller::WorkerFailed() {
  holdOutcome = false;
  held.reset();
  if (child) {
    // Nobody reads its output any more: it would block on a full pipe.
    child->TerminateTree();
    child->Close();
    child.reset();
  }
  if (!finalRaised) Final(IST_CODE_FAIL, kOutcomeWorkerFailed, L"");
}

// Outside a run the event goes out at once. The return value is the same either way, so a caller
// of Parse learns the decision even while the event is held.
int CInstaller::Outcome(int code, double value, const std::wstring& text) {
  if (holdOutcome) {
    heldOutcome = {code, value, text};
  } else {
    eventCallback(code, value, text.c_str());
  }
  return code == IST_CODE_SUCCESS ? kParseSuccess : kParseFailure;
}

int CInstaller::Parse(const std::wstring& text) {
  return InstallProtocol::ForEachLine(text, [this](const std::wstring& line) {
    return Parse(line, OneLine{});
  });
}

int CInstaller::Parse(const std::wstring& line, OneLine) {
  using InstallProtocol::TextValue;
  // Matching is by prefix at the start of the line. Each key has its only "=" at the end, so none
  // is a prefix of another and the order of the tests below does not matter. A new key should keep
  // to that form.
  static constexpr Key kProgress = K(L"Progress="), kInstPath = K(L"InstPath="),
                       kState = K(L"State="), kVersion = K(L"InstallVersion="),
                       kExePath = K(L"ExePath="), kStartExe = K(L"StartExe="),
                       kUninstExePath = K(L"UninstExePath="), kUninstExe = K(L"UninstExe="),
                       kUninstEp = K(L"UninstEp="), kError = K(L"Error="),
                       kTopShow = K(L"TopShowDetention="),
                       kFinishClose = K(L"FinsihCloseDetention="), kStartUrl = K(L"StartUrl="),
                       kStartupStyle = K(L"StartupStyle="), kEncode = K(L"Encode="),
                       kMessage = K(L"Message=");
  const auto rest = [&](const Key& key) { return InstallProtocol::Rest(line, key); };

  if (Matches(line, kProgress)) {
    // Numeric values take the raw rest of the line, so the 771-character limit of TextValue does
    // not apply to them.
    eventCallback(IST_CODE_PROGRESS, InstallProtocol::ShareValue(rest(kProgress)), L"");
  } else if (Matches(line, kInstPath)) {
    eventCallback(IST_INFO_INST_PATH, 0, TextValue(line, kInstPath).c_str());
  } else if (Matches(line, kState)) {
    const std::wstring state = Utils::Trim(TextValue(line, kState));
    // Any other state, such as "State=Running", decides nothing and falls through to the undecided
    // result.
    if (state == L"Success") return Outcome(IST_CODE_SUCCESS, 0, L"");
    if (state == L"Fail") return Outcome(IST_CODE_FAIL, 0, L"安装包安装失败");
  } else if (Matches(line, kVersion)) {
    int parts[3] = {installVersion[0], installVersion[1], installVersion[2]};
    const int read = InstallProtocol::VersionParts(rest(kVersion), parts);
    // Only the parts that were read are stored: "InstallVersion=2.5" after 1.0.7 leaves 2.5.7.
    for (int i = 0; i < read; ++i) installVersion[i] = parts[i];
  } else if (Matches(line, kExePath)) {
    const std::wstring path = TextValue(line, kExePath);
    LOG_LINE(L"ExePath: %s", path.c_str());
    eventCallback(IST_INFO_EXE_PATH, 0, path.c_str());
  } else if (Matches(line, kStartExe)) {
    eventCallback(IST_INFO_EXE_PATH, 0, TextValue(line, kStartExe).c_str());
  } else if (Matches(line, kUninstExePath)) {
    eventCallback(IST_INFO_UNINST_EXE, 0, TextValue(line, kUninstExePath).c_str());
  } else if (Matches(line, kUninstExe)) {
    eventCallback(IST_INFO_UNINST_EXE, 0, TextValue(line, kUninstExe).c_str());
  } else if (Matches(line, kUninstEp)) {
    eventCallback(IST_INFO_UNINST_EP, 0, TextValue(line, kUninstEp).c_str());
  } else if (Matches(line, kError)) {
    return Outcome(IST_CODE_FAIL, 1000, TextValue(line, kError));
  } else if (Matches(line, kTopShow)) {
    eventCallback(IST_INFO_TOP_SHOW_DETENTION, InstallProtocol::UnsignedValue(rest(kTopShow)),
                  L"");
  } else if (Matches(line, kFinishClose)) {
    eventCallback(IST_INFO_FINISH_CLOSE_DETENTION,
                  InstallProtocol::UnsignedValue(rest(kFinishClose)), L"");
  } else if (Matches(line, kStartUrl)) {
    eventCallback(IST_INFO_START_URL, 0, TextValue(line, kStartUrl).c_str());
  } else if (Matches(line, kStartupStyle)) {
    const std::wstring style = Utils::Trim(TextValue(line, kStartupStyle));
    // An unknown style is still reported, with the value 0.
    const double value = style == L"AutoStartup" ? 1 : style == L"UserStartup" ? 2 : 0;
    eventCallback(IST_INFO_STARTUP_STYLE, value, L"");
  } else if (Matches(line, kEncode)) {
    codePage = InstallProtocol::PackageCodePage(Utils::Trim(TextValue(line, kEncode)));
  } else if (Matches(line, kMessage)) {
    eventCallback(IST_INFO_MESSAGE, 0, TextValue(line, kMessage).c_str());
  }
  return kParseUndecided;
}
