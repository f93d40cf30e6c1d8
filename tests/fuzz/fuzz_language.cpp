// language.json through the installer's language reader. The first byte
// picks the index asked for (-4 to 19), the second the code (none, one of
// the table, or one the table lacks); the rest is the file.
#include "app/language.h"
#include "duilib/ui_manager.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

void RunOne(const Fuzz::Input& input) {
  if (input.size() < 2) return;
  const int index = input[0] % 24 - 4;
  const int codeChoice = input[1] % 16;  // 0 none, 1..14 the table, 15 unknown
  const std::wstring code = codeChoice == 0    ? std::wstring()
                            : codeChoice == 15 ? std::wstring(L"xx-XX")
                                               : LanguageCodeFor(codeChoice - 1);
  const std::vector<unsigned char> json(input.begin() + 2, input.end());
  DuiLib::CPaintManagerUI::RemoveAllMultiLanguageStrings();
  const int result = RegisterLanguageTexts(json, index, code);
  if (code.empty()) {
    Fuzz::Check(result >= 0 && result < kLanguageCount, "the language index left the table");
    Fuzz::Check(index < 0 || index >= kLanguageCount || result == index,
                "a valid index was not kept");
  } else if (codeChoice == 15) {
    Fuzz::Check(result == index, "an unknown code did not keep the index");
  } else {
    Fuzz::Check(result == codeChoice - 1, "a known code did not give its index");
  }
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"language", 2000, 256 * 1024, nullptr, RunOne};
  return target;
}
