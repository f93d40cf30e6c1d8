// For the layout targets: the shipped skin archive (resource "ZIPRES" 147 of
// the target program, read by the installer's 7z reader) as the toolkit's
// cached archive, with one more entry, "Fuzz.xml", whose bytes are the
// current input. Images named by a fuzzed layout thus come from the skin.
#pragma once

#include "tests/fuzz/fuzz_target.h"

namespace Fuzz {

constexpr wchar_t kFuzzLayoutName[] = L"Fuzz.xml";

// Once per process; false when the skin cannot be attached.
bool AttachSkinWithInput();
// The bytes "Fuzz.xml" gives from now on; `input` must outlive their use.
void SetLayoutInput(const Input& input);

}  // namespace Fuzz
