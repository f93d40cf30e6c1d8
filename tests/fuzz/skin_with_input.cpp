/*
 * Serves the fuzzed layout from memory under one name and every other name from the real skin
 * archive. The reader is registered before the archive is attached; after that a new input only
 * replaces a pointer, with no lock.
 */
#include "tests/fuzz/skin_with_input.h"

#include <windows.h>

#include "duilib/UIlib.h"
#include "ui/skin_archive.h"

namespace Fuzz {

namespace {

const Input* g_layout = nullptr;

class SkinWithInputReader : public DuiLib::IArchiveReader {
 public:
  void* Open(const unsigned char* bytes, std::size_t length) override {
    return OpenFromMemory(bytes, length);
  }
  bool Read(void* archive, const std::wstring& name, std::vector<unsigned char>& out) override {
    // Compared without regard to case and before the archive is searched, so an entry of this name
    // there would be hidden.
    if (::lstrcmpiW(name.c_str(), kFuzzLayoutName) == 0) {
      if (g_layout == nullptr) return false;
      out = *g_layout;
      return true;
    }
    std::uint32_t index = 0;
    std::uint64_t size = 0;
    const auto* skin = static_cast<SkinArchive*>(archive);
    if (FindEntry(skin, name.c_str(), &index, &size) != kSkinOk) return false;
    out.resize(static_cast<size_t>(size));
    return ExtractEntry(skin, index, out.data()) == kSkinOk;
  }
  void Close(void* archive) override { CloseArchive(static_cast<SkinArchive*>(archive)); }
};

}  // namespace

bool AttachSkinWithInput() {
  // Static, because the toolkit is handed its address.
  static SkinWithInputReader reader;
  DuiLib::SetArchiveReader(&reader);
  return DuiLib::CPaintManagerUI::AttachArchiveFromResource(::GetModuleHandleW(nullptr),
                                                            MAKEINTRESOURCEW(147));
}

void SetLayoutInput(const Input& input) { g_layout = &input; }

}  // namespace Fuzz
