// The output line protocol of the package and of the old uninstaller: bytes
// as a child writes them, cut into reads of varying size (the first byte
// picks the cuts), through the line assembler and both line parsers.
#include <cwchar>

#include "install/child_process.h"
#include "install/installer.h"
#include "install/uninstaller.h"
#include "tests/fuzz/fuzz_target.h"
#include "utils/text.h"

namespace {

// Two closed ranges, with 3006 cut out of the second.
bool IsInstallerCode(int code) {
  return (code >= IST_CODE_PROGRESS && code <= IST_CODE_FAIL) ||
         (code >= IST_INFO_INST_PATH && code <= IST_INFO_MESSAGE && code != 3006);
}

bool IsUninstallerCode(int code) {
  return code == UNIST_CODE_PROGRESS || code == UNIST_CODE_SUCCESS || code == UNIST_CODE_ERROR;
}

// One parser's event rules and the last code it raised. The callback keeps a pointer to this
// object, so the object must stay where it is and outlive the parser that holds the callback.
struct EventCheck {
  bool (*knownCode)(int);
  int lastCode = 0;

  DownloadCallback Callback() {
    return [this](int code, double, const wchar_t* text) {
      Fuzz::Check(text != nullptr, "an event text is null");
      Fuzz::Check(knownCode(code), "an event code outside the protocol");
      Fuzz::Check(std::wcslen(text) <= kMaxProtocolText, "an event text exceeds its cap");
      Fuzz::Check(std::wcschr(text, L'\n') == nullptr, "an event text holds a line feed");
      lastCode = code;
    };
  }
};

// Looks at the raw bytes before conversion, so this cap counts bytes, while the cap on event texts
// counts wide characters.
void CheckLine(const std::string& line) {
  Fuzz::Check(line.find('\n') == std::string::npos, "a line holds a line feed");
  Fuzz::Check(line.find('\0') == std::string::npos, "a line holds a NUL");
  Fuzz::Check(line.size() <= kMaxLineBytes, "a line exceeds its cap");
}

// A deciding parse result comes with its event, raised for the line.
void CheckResult(int result, const EventCheck& events, int successCode, int failureCode) {
  if (result == kParseSuccess) {
    Fuzz::Check(events.lastCode == successCode, "success without its event");
  } else if (result == kParseFailure) {
    Fuzz::Check(events.lastCode == failureCode, "failure without its event");
  } else {
    // The last code is not examined here: a line may raise a progress or information event and
    // still decide nothing.
    Fuzz::Check(result == kParseUndecided, "an unknown parse result");
  }
}

void RunOne(const Fuzz::Input& input) {
  if (input.empty()) return;
  EventCheck installEvents{IsInstallerCode};
  EventCheck uninstallEvents{IsUninstallerCode};
  CInstaller installer(installEvents.Callback(), L"\"package.exe\"", L"", false, false, false);
  UnInstaller uninstaller(uninstallEvents.Callback(), L"", L"");

  LineAssembler lines([&](const std::string& line) {
    CheckLine(line);
    // Cleared before each parse, or a success event from an earlier line could vouch for this one.
    installEvents.lastCode = 0;
    // Each parser names its own code page, so the same bytes may become different text for the
    // two.
    CheckResult(installer.Parse(Utils::ToWide(line, installer.CodePage())), installEvents,
                IST_CODE_SUCCESS, IST_CODE_FAIL);
    uninstallEvents.lastCode = 0;
    CheckResult(uninstaller.Parse(Utils::ToWide(line, uninstaller.CodePage())), uninstallEvents,
                UNIST_CODE_SUCCESS, UNIST_CODE_ERROR);
  });
  unsigned cut = input[0];
  size_t at = 1;
  while (at < input.size()) {
    // Unsigned arithmetic wraps by definition, so the same first byte gives the same cuts on every
    // replay.
    cut = cut * 1103515245u + 12345u;
    // Between 1 and kReadBytes, never 0, so the loop always advances. A first byte of 0 makes cut
    // 12345, whose upper half is 0, and the first read is one byte long.
    const size_t want = 1 + (cut >> 16) % kReadBytes;
    // The last read is shortened to the bytes that are left.
    const size_t count = want < input.size() - at ? want : input.size() - at;
    lines.Feed(reinterpret_cast<const char*>(input.data() + at), count);
    at += count;
  }
  // Comes after the last read, since the input may end without a line feed. An input of one byte
  // gets here with nothing fed.
  lines.Finish();
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"protocol", 2000, 256 * 1024, nullptr, RunOne};
  return target;
}
