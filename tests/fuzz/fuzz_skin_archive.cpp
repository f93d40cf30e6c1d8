// The 7z skin reader on damaged archives: it opens them or refuses them, and
// what it opens holds together.
#include "tests/fuzz/fuzz_target.h"
#include "ui/skin_archive.h"

namespace {

void RunOne(const Fuzz::Input& input) {
  SkinArchive* archive = OpenFromMemory(input.data(), input.size());
  if (archive == nullptr) return;
  std::uint64_t total = 0;
  for (const SkinEntry& entry : archive->entries) {
    Fuzz::Check(entry.data.size() == entry.size, "an entry's bytes differ from its size");
    Fuzz::Check(entry.nameLength == entry.name.size() + 1, "a name length is off");
    Fuzz::Check(entry.size <= kSkinMaxFolderBytes, "an entry exceeds the folder cap");
    total += entry.size;
    std::uint32_t index = 0;
    std::uint64_t size = 0;
    if (entry.name.find(L'\0') != std::wstring::npos) continue;
    Fuzz::Check(FindEntry(archive, entry.name.c_str(), &index, &size) == kSkinOk,
                "an entry is not found by its own name");
    // The first entry of that name (ignoring case) wins; it need not be this one.
    const SkinEntry* first = nullptr;
    for (const SkinEntry& other : archive->entries) {
      if (other.index == index) first = &other;
    }
    Fuzz::Check(first != nullptr && first->size == size, "the lookup names no entry");
    Fuzz::Check(first->name.size() == entry.name.size(), "the lookup found another name");
    std::vector<unsigned char> copy(static_cast<size_t>(size));
    Fuzz::Check(ExtractEntry(archive, index, copy.data()) == kSkinOk, "extraction failed");
    Fuzz::Check(copy == first->data, "extraction gave other bytes");
  }
  Fuzz::Check(total <= kSkinMaxTotalBytes, "the archive exceeds the total cap");
  Fuzz::Check(CloseArchive(archive) == kSkinOk, "closing failed");
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"skin_archive", 3000, 256 * 1024, nullptr, RunOne};
  return target;
}
