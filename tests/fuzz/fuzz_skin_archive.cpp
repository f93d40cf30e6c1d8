// The 7z skin reader on damaged archives: it opens them or refuses them, and
// what it opens holds together.
#include "tests/fuzz/fuzz_target.h"
#include "ui/skin_archive.h"

namespace {

std::uint32_t Crc32(const unsigned char* data, size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutLe32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLe64(const unsigned char* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// The input with both checksums of the 7z start header made right again, so
// that damage inside the header reaches the header parser instead of
// stopping at the checksum. False when the header names bytes past the end.
bool WithRepairedChecksums(Fuzz::Input& data) {
  constexpr size_t kStartHeader = 32;
  if (data.size() < kStartHeader) return false;
  const std::uint64_t offset = GetLe64(&data[12]);
  const std::uint64_t size = GetLe64(&data[20]);
  if (offset > data.size() - kStartHeader || size > data.size() - kStartHeader - offset) {
    return false;
  }
  PutLe32(&data[28], Crc32(&data[kStartHeader + offset], static_cast<size_t>(size)));
  PutLe32(&data[8], Crc32(&data[12], 20));
  return true;
}

void CheckArchive(const Fuzz::Input& input) {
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
    // Lookups turn "\" into "/", so a stored name with "\" (7-Zip stores
    // "/") is never found, nor one with a NUL inside.
    if (entry.name.find_first_of(std::wstring(L"\\\0", 2)) != std::wstring::npos) continue;
    if (FindEntry(archive, entry.name.c_str(), &index, &size) != kSkinOk) {
      std::string units;
      for (wchar_t c : entry.name) units += std::to_string(static_cast<unsigned>(c)) + " ";
      Fuzz::Fail("an entry is not found by its own name (UTF-16 units " + units + ")");
    }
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

void RunOne(const Fuzz::Input& input) {
  CheckArchive(input);
  Fuzz::Input repaired = input;
  if (WithRepairedChecksums(repaired) && repaired != input) CheckArchive(repaired);
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"skin_archive", 3000, 256 * 1024, nullptr, RunOne};
  return target;
}
