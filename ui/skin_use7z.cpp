// The toolkit's archive hook backed by the 7z skin reader. Kept apart from
// skin_archive.cpp so that programs using only the reader need no toolkit.
#include <cstdint>

#include "duilib/archive_reader.h"
#include "ui/skin_archive.h"

namespace {

class SevenZipReader final : public DuiLib::IArchiveReader {
 public:
  void* Open(const unsigned char* bytes, std::size_t length) override {
    // The first window's files are stored first: its paint waits for them
    // only, and the rest is decoded once it is on screen. The toolkit's bytes
    // outlive the archive, so they are not copied.
    return OpenFromMemoryOnDemand(bytes, length, SkinBytes::kBorrowed);
  }

  bool Read(void* archive, const std::wstring& name,
            std::vector<unsigned char>& out) override {
    SkinArchive* skin = static_cast<SkinArchive*>(archive);
    DecodeThrough(skin, name.c_str());
    std::uint32_t index = 0;
    std::uint64_t size = 0;
    if (FindEntry(skin, name.c_str(), &index, &size) != kSkinOk) return false;
    if (size > kSkinMaxFolderBytes) return false;
    out.resize(static_cast<std::size_t>(size));
    return ExtractEntry(skin, index, out.data()) == kSkinOk;
  }

  void Complete(void* archive) override {
    DecodeRemaining(static_cast<SkinArchive*>(archive));
  }

  void Close(void* archive) override {
    CloseArchive(static_cast<SkinArchive*>(archive));
  }
};

}  // namespace

void Use7zSkin(bool on) {
  static SevenZipReader reader;
  DuiLib::SetArchiveReader(on ? &reader : nullptr);
}
