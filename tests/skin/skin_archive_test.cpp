// The 7z skin reader on archives made by 7zz (tests/skin/make_fixtures.sh),
// on damaged copies of them, and on the lookup rules of the skin.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "ui/skin_archive.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::wstring FixturePath(const std::wstring& name) {
  return TestSupport::ThisProgramDirectory() + L"\\fixtures\\" + name;
}

Bytes ReadFileBytes(const std::wstring& path) {
  Bytes bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  const DWORD size = GetFileSize(file, nullptr);
  bytes.resize(size);
  DWORD read = 0;
  if (size != 0) ReadFile(file, bytes.data(), size, &read, nullptr);
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

Bytes Fixture(const std::string& name) {
  return ReadFileBytes(FixturePath(std::wstring(name.begin(), name.end()) +
                                   L".7z"));
}

// The item names of the fixture in archive order, folders included.
std::vector<std::wstring> FixtureItems(const std::string& name) {
  const Bytes text = ReadFileBytes(
      FixturePath(std::wstring(name.begin(), name.end()) + L".items"));
  std::vector<std::wstring> items(1);
  for (unsigned char c : text) {
    if (c == '\n') {
      items.emplace_back();
    } else if (c != '\r') {
      items.back().push_back(static_cast<wchar_t>(c));
    }
  }
  if (items.back().empty()) items.pop_back();
  return items;
}

// The files packed into every fixture, relative to the fixture tree.
const wchar_t* const kTreeFiles[] = {
    L"mainWnd.xml",          L"exitTipWnd.xml",
    L"res/Dup.txt",          L"res/dup.txt",
    L"res/common/empty.txt", L"res/mainWnd/chDirBtn1.png",
    L"res/prog.exe",
};

Bytes TreeFile(const std::wstring& name) {
  // The two names that differ only in case: Wine's file system cannot tell
  // them apart, so their contents are known here.
  if (name == L"res/Dup.txt") return {'f', 'i', 'r', 's', 't'};
  if (name == L"res/dup.txt") {
    const char text[] = "second, longer";
    return Bytes(text, text + sizeof(text) - 1);
  }
  // Read once: the damage tests compare thousands of entries.
  static std::map<std::wstring, Bytes> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  std::wstring path = FixturePath(L"tree\\") + name;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return cache[name] = ReadFileBytes(path);
}

struct ArchiveCloser {
  void operator()(SkinArchive* a) const { CloseArchive(a); }
};
using ArchivePtr = std::unique_ptr<SkinArchive, ArchiveCloser>;

ArchivePtr Open(const Bytes& bytes) {
  return ArchivePtr(OpenFromMemory(bytes.data(), bytes.size()));
}

Bytes Extract(const SkinArchive* archive, const wchar_t* name) {
  std::uint32_t index = 0;
  std::uint64_t size = 0;
  if (FindEntry(archive, name, &index, &size) != kSkinOk) return {};
  Bytes out(static_cast<std::size_t>(size));
  EXPECT_EQ(kSkinOk, ExtractEntry(archive, index, out.data()));
  return out;
}

// Every entry that a damaged archive still yields must be a file of the
// tree with exactly its bytes: damage may lose files, never alter them.
void ExpectOnlyIntactEntries(const SkinArchive* archive) {
  for (const SkinEntry& entry : archive->entries) {
    ASSERT_EQ(entry.size, entry.data.size());
    const Bytes original = TreeFile(entry.name);
    EXPECT_EQ(original, entry.data) << "entry " << entry.index;
  }
}

class EveryCoderArrangement : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryCoderArrangement, DecodesEveryFileWithItsIndex) {
  const Bytes bytes = Fixture(GetParam());
  ASSERT_FALSE(bytes.empty()) << "fixture missing";
  ArchivePtr archive = Open(bytes);
  ASSERT_TRUE(archive);

  const std::vector<std::wstring> items = FixtureItems(GetParam());
  ASSERT_EQ(std::size(kTreeFiles), archive->entries.size());
  for (const SkinEntry& entry : archive->entries) {
    ASSERT_LT(entry.index, items.size());
    EXPECT_EQ(items[entry.index], entry.name);
    EXPECT_EQ(entry.name.size() + 1, entry.nameLength);
    EXPECT_EQ(TreeFile(entry.name), entry.data) << GetParam();
    EXPECT_EQ(entry.data.size(), entry.size);
  }
  for (const wchar_t* name : kTreeFiles) {
    if (_wcsicmp(name, L"res/dup.txt") == 0) continue;  // see LookupRules
    EXPECT_EQ(TreeFile(name), Extract(archive.get(), name)) << GetParam();
  }
}

INSTANTIATE_TEST_SUITE_P(
    SevenZip, EveryCoderArrangement,
    ::testing::Values("copy", "lzma", "lzma2", "lzma2_plain_header",
                      "lzma2_non_solid", "bcj_lzma", "arm_lzma2", "bcj2"));

std::vector<std::wstring> EntryNames(const SkinArchive* archive) {
  std::vector<std::wstring> names;
  for (const SkinEntry& entry : archive->entries) names.push_back(entry.name);
  return names;
}

// Opened on demand, an archive decodes as far as the file asked for, in
// archive order, and picks up from there: paused after any file, it ends
// with the very entries of an archive decoded at open. One LZMA2 stream,
// one per file, and the SDK's block cache (BCJ2). Reading the caller's bytes
// in place decodes the same as reading a copy.
TEST(SkinArchive, OnDemandDecodesUpToTheFileAskedForAndResumes) {
  for (const SkinBytes keep : {SkinBytes::kCopied, SkinBytes::kBorrowed})
  for (const char* fixture : {"lzma2", "lzma2_non_solid", "bcj2"}) {
    const Bytes bytes = Fixture(fixture);
    ArchivePtr whole = Open(bytes);
    ASSERT_TRUE(whole);
    const std::vector<std::wstring> all = EntryNames(whole.get());
    for (std::size_t stop = 0; stop < all.size(); ++stop) {
      ArchivePtr archive(OpenFromMemoryOnDemand(bytes.data(), bytes.size(), keep));
      ASSERT_TRUE(archive);
      EXPECT_TRUE(archive->entries.empty());
      EXPECT_EQ(kSkinFailed, FindEntry(archive.get(), all[stop].c_str(), nullptr, nullptr));

      std::wstring asked = all[stop];
      std::replace(asked.begin(), asked.end(), L'/', L'\\');
      DecodeThrough(archive.get(), asked.c_str());
      DecodeThrough(archive.get(), L"res/none.txt");
      // Names are matched without case: the first of "Dup" and "dup" ends it.
      std::size_t last = 0;
      while (_wcsicmp(all[last].c_str(), all[stop].c_str()) != 0) ++last;
      const std::vector<std::wstring> upTo(all.begin(), all.begin() + last + 1);
      EXPECT_EQ(upTo, EntryNames(archive.get())) << fixture << " through " << stop;
      EXPECT_EQ(last + 1 < all.size(), archive->pending != nullptr);

      DecodeRemaining(archive.get());
      EXPECT_EQ(nullptr, archive->pending);
      ASSERT_EQ(all.size(), archive->entries.size());
      for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(whole->entries[i].index, archive->entries[i].index);
        EXPECT_EQ(whole->entries[i].data, archive->entries[i].data) << fixture << " " << i;
      }
    }
  }
}

TEST(SkinArchive, RefusesCodersOutsideTheSkinSet) {
  for (const char* name : {"ppmd", "bzip2", "delta_lzma2", "aes"}) {
    const Bytes bytes = Fixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_FALSE(Open(bytes)) << name;
  }
}

TEST(SkinArchive, RefusesWhatIsNoArchive) {
  Bytes bytes = Fixture("lzma2");
  EXPECT_EQ(nullptr, OpenFromMemory(nullptr, 10));
  EXPECT_EQ(nullptr, OpenFromMemory(bytes.data(), 0));
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_FALSE(Open(text));

  Bytes badSignature = bytes;
  badSignature[1] ^= 0x20;
  EXPECT_FALSE(Open(badSignature));
  Bytes majorVersion1 = bytes;
  majorVersion1[6] = 1;
  EXPECT_FALSE(Open(majorVersion1));
}

// Names: case ignored, either separator, the first of two wins.
TEST(SkinArchive, LookupRules) {
  ArchivePtr archive = Open(Fixture("lzma2"));
  ASSERT_TRUE(archive);
  const Bytes layout = TreeFile(L"mainWnd.xml");
  EXPECT_EQ(layout, Extract(archive.get(), L"MainWnd.xml"));
  EXPECT_EQ(layout, Extract(archive.get(), L"MAINWND.XML"));
  EXPECT_EQ(TreeFile(L"exitTipWnd.xml"),
            Extract(archive.get(), L"ExitTipWnd.xml"));

  const Bytes button = TreeFile(L"res/mainWnd/chDirBtn1.png");
  EXPECT_EQ(button, Extract(archive.get(), L"res/mainWnd/chDirBtn1.png"));
  EXPECT_EQ(button, Extract(archive.get(), L"res\\mainWnd\\chDirBtn1.png"));
  EXPECT_EQ(button, Extract(archive.get(), L"RES\\MAINWND/chdirbtn1.PNG"));

  // "res/Dup.txt" and "res/dup.txt": whichever comes first in the archive.
  const SkinEntry* first = nullptr;
  for (const SkinEntry& entry : archive->entries) {
    if (_wcsicmp(entry.name.c_str(), L"res/dup.txt") == 0) {
      first = &entry;
      break;
    }
  }
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(TreeFile(first->name), Extract(archive.get(), L"RES/DUP.TXT"));
  std::uint32_t index = 0;
  std::uint64_t size = 0;
  for (const wchar_t* name : {L"res/DUP.txt", L"res\\dup.TXT"}) {
    ASSERT_EQ(kSkinOk, FindEntry(archive.get(), name, &index, &size));
    EXPECT_EQ(first->index, index);
    EXPECT_EQ(first->size, size);
  }

  // An empty file is found and extracts to nothing.
  ASSERT_EQ(kSkinOk,
            FindEntry(archive.get(), L"res/common/empty.txt", &index, &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(kSkinOk, ExtractEntry(archive.get(), index, nullptr));
}

TEST(SkinArchive, MissesAndMissingHandles) {
  ArchivePtr archive = Open(Fixture("lzma2"));
  ASSERT_TRUE(archive);
  std::uint32_t index = 0;
  std::uint64_t size = 0;
  for (const wchar_t* name :
       {L"", L"mainWnd.xm", L"mainWnd.xml2", L"/mainWnd.xml", L"res",
        L"res/mainWnd", L"res/mainWnd/installPrg3.png"}) {
    EXPECT_EQ(kSkinFailed, FindEntry(archive.get(), name, &index, &size))
        << name;
  }
  EXPECT_EQ(kSkinFailed, FindEntry(archive.get(), nullptr, &index, &size));
  EXPECT_EQ(kSkinFailed, FindEntry(nullptr, L"mainWnd.xml", &index, &size));

  // Indexes are item positions: folder items have none, nor do indexes past
  // the end.
  Bytes buffer(1 << 16);
  EXPECT_EQ(kSkinFailed, ExtractEntry(archive.get(), 0, buffer.data()))
      << "item 0 is the folder res";
  EXPECT_EQ(kSkinFailed, ExtractEntry(archive.get(), 1000, buffer.data()));
  EXPECT_EQ(kSkinFailed, ExtractEntry(nullptr, 3, buffer.data()));
  EXPECT_EQ(kSkinFailed, CloseArchive(nullptr));
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0 - (crc & 1)));
  }
  return ~crc;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Recomputes the header CRCs after the plain end header was edited, so the
// reader has to survive the edited fields themselves.
void FixHeaderCrcs(Bytes& b) {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) {
    offset |= static_cast<std::uint64_t>(b[12 + i]) << (8 * i);
    size |= static_cast<std::uint64_t>(b[20 + i]) << (8 * i);
  }
  Put32(b, 28, Crc32(b.data() + 32 + offset, static_cast<std::size_t>(size)));
  Put32(b, 8, Crc32(b.data() + 12, 20));
}

std::size_t HeaderStart(const Bytes& b) {
  std::uint64_t offset = 0;
  for (int i = 0; i < 8; ++i) offset |= static_cast<std::uint64_t>(b[12 + i]) << (8 * i);
  return static_cast<std::size_t>(32 + offset);
}

// Truncations and flipped bits: every position of the signature header and
// of the end header, every 11th position of the packed data. No crash, no
// hang, and never an entry with bytes other than the original's.
TEST(SkinArchive, DamagedArchivesLoseFilesButNeverAlterThem) {
  for (const char* name : {"lzma2", "lzma2_plain_header", "bcj2", "copy"}) {
    const Bytes good = Fixture(name);
    ASSERT_FALSE(good.empty());
    const std::size_t header = HeaderStart(good);
    ASSERT_LT(header, good.size());
    auto next = [&](std::size_t at) {
      return (at < 32 || at >= header) ? at + 1 : std::min(at + 11, header);
    };
    for (std::size_t length = 0; length < good.size(); length = next(length)) {
      ArchivePtr archive(OpenFromMemory(good.data(), length));
      if (archive) ExpectOnlyIntactEntries(archive.get());
    }
    for (std::size_t at = 0; at < good.size(); at = next(at)) {
      Bytes bad = good;
      bad[at] ^= static_cast<unsigned char>(1u << (at % 8));
      ArchivePtr archive = Open(bad);
      if (archive) ExpectOnlyIntactEntries(archive.get());
      if (HasFailure()) FAIL() << name << ": flipped byte " << at;
    }
  }
}

// Hostile headers that carry valid CRCs: every header byte replaced by
// values that make counts, sizes and ids lie.
TEST(SkinArchive, SurvivesHeadersThatLieWithValidCrcs) {
  const Bytes good = Fixture("lzma2_plain_header");
  ASSERT_FALSE(good.empty());
  {
    Bytes same = good;
    FixHeaderCrcs(same);
    ASSERT_EQ(good, same) << "the CRC fix-up must reproduce 7zz's";
  }
  const std::size_t start = HeaderStart(good);
  ASSERT_LT(start, good.size());
  for (std::size_t at = start; at < good.size(); ++at) {
    for (unsigned value : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFFu,
                           static_cast<unsigned>(good[at] + 1)}) {
      Bytes bad = good;
      bad[at] = static_cast<unsigned char>(value);
      FixHeaderCrcs(bad);
      ArchivePtr archive = Open(bad);
      if (archive) {
        for (const SkinEntry& entry : archive->entries) {
          ASSERT_EQ(entry.size, entry.data.size()) << "byte " << at;
        }
      }
    }
  }
}

// A folder that claims 256 MiB is refused before anything is allocated.
TEST(SkinArchive, RefusesOversizedClaims) {
  const Bytes good = Fixture("big");
  ASSERT_FALSE(good.empty());
  {
    ArchivePtr archive = Open(good);
    ASSERT_TRUE(archive);
    ASSERT_EQ(1u, archive->entries.size());
    EXPECT_EQ(0x234567u, archive->entries[0].size);
  }
  const unsigned char claim[] = {0xE0, 0x67, 0x45, 0x23};
  Bytes bad = good;
  auto at = std::search(bad.begin() + HeaderStart(bad), bad.end(),
                        std::begin(claim), std::end(claim));
  ASSERT_NE(bad.end(), at);
  at[0] = 0xEF;  // 0x0FFFFFFF bytes
  at[1] = at[2] = at[3] = 0xFF;
  FixHeaderCrcs(bad);
  EXPECT_FALSE(Open(bad));
}

// A damaged stream shows only once the decoding reaches it: the files
// before the damage are whole, the rest never appear.
TEST(SkinArchive, OnDemandMeetsDamageWhereItLies) {
  const Bytes good = Fixture("lzma2");
  const std::size_t header = HeaderStart(good);
  Bytes bad = good;
  bad[32 + (header - 32) / 2] ^= 0x55;  // inside the last, largest file
  ArchivePtr archive(OpenFromMemoryOnDemand(bad.data(), bad.size()));
  ASSERT_TRUE(archive);
  DecodeThrough(archive.get(), L"mainWnd.xml");
  ASSERT_FALSE(archive->entries.empty());
  EXPECT_EQ(L"mainWnd.xml", archive->entries.back().name);
  EXPECT_EQ(TreeFile(L"mainWnd.xml"), archive->entries.back().data);
  DecodeRemaining(archive.get());
  EXPECT_EQ(nullptr, archive->pending);
  EXPECT_LT(archive->entries.size(), std::size(kTreeFiles));
  ExpectOnlyIntactEntries(archive.get());
}

}  // namespace
