#include "ui/skin_archive.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "utils/log.h"

extern "C" {
#include "7z.h"
#include "7zCrc.h"
}

namespace {

// Method ids of the 7z format.
constexpr UInt32 kCopy = 0;
constexpr UInt32 kLzma2 = 0x21;
constexpr UInt32 kLzma = 0x30101;
constexpr UInt32 kBcj = 0x3030103;
constexpr UInt32 kArm = 0x3030501;
constexpr UInt32 kBcj2 = 0x303011B;

// The SDK allocates through this; refusing oversized blocks keeps a lying
// size field from reserving (and then filling) hundreds of megabytes.
void* CappedAlloc(ISzAllocPtr, size_t size) {
  if (size == 0 || size > kSkinMaxFolderBytes) return nullptr;
  return std::malloc(size);
}
void CappedFree(ISzAllocPtr, void* address) { std::free(address); }
const ISzAlloc kAlloc = {CappedAlloc, CappedFree};

// A seekable view of the caller's bytes; Look hands out pointers into them.
struct MemoryLookStream {
  ILookInStream vt;
  const Byte* data;
  size_t size;
  size_t pos;
};

MemoryLookStream* StreamOf(ILookInStreamPtr p) {
  return const_cast<MemoryLookStream*>(
      reinterpret_cast<const MemoryLookStream*>(p));
}

SRes StreamLook(ILookInStreamPtr p, const void** buf, size_t* size) {
  MemoryLookStream* s = StreamOf(p);
  const size_t left = s->size - s->pos;
  if (*size > left) *size = left;
  *buf = s->data + s->pos;
  return SZ_OK;
}

SRes StreamSkip(ILookInStreamPtr p, size_t offset) {
  MemoryLookStream* s = StreamOf(p);
  if (offset > s->size - s->pos) return SZ_ERROR_INPUT_EOF;
  s->pos += offset;
  return SZ_OK;
}

SRes StreamRead(ILookInStreamPtr p, void* buf, size_t* size) {
  MemoryLookStream* s = StreamOf(p);
  const size_t left = s->size - s->pos;
  if (*size > left) *size = left;
  if (*size != 0) std::memcpy(buf, s->data + s->pos, *size);
  s->pos += *size;
  return SZ_OK;
}

SRes StreamSeek(ILookInStreamPtr p, Int64* pos, ESzSeek origin) {
  MemoryLookStream* s = StreamOf(p);
  Int64 base = 0;
  switch (origin) {
    case SZ_SEEK_SET: base = 0; break;
    case SZ_SEEK_CUR: base = static_cast<Int64>(s->pos); break;
    case SZ_SEEK_END: base = static_cast<Int64>(s->size); break;
    default: return SZ_ERROR_PARAM;
  }
  const Int64 target = base + *pos;
  if (target < 0 || static_cast<UInt64>(target) > s->size) {
    return SZ_ERROR_INPUT_EOF;
  }
  s->pos = static_cast<size_t>(target);
  *pos = target;
  return SZ_OK;
}

bool IsMainCoder(const CSzCoderInfo& c) {
  return c.NumStreams == 1 &&
         (c.MethodID == kCopy || c.MethodID == kLzma || c.MethodID == kLzma2);
}

// Only the arrangements the skin may use: one main coder, a main coder with
// the x86 or ARM branch filter, or BCJ2 fed by three main coders. The SDK
// knows more filters; a skin that needs them is not ours.
bool IsSupportedFolder(const CSzAr& db, UInt32 folder) {
  CSzData sd;
  sd.Data = db.CodersData + db.FoCodersOffsets[folder];
  sd.Size = db.FoCodersOffsets[folder + 1] - db.FoCodersOffsets[folder];
  CSzFolder f;
  if (SzGetNextFolderItem(&f, &sd) != SZ_OK) return false;
  if (f.NumCoders == 1) return IsMainCoder(f.Coders[0]);
  if (f.NumCoders == 2) {
    const UInt32 filter = f.Coders[1].MethodID;
    return IsMainCoder(f.Coders[0]) && f.Coders[1].NumStreams == 1 &&
           (filter == kBcj || filter == kArm);
  }
  if (f.NumCoders == 4) {
    return IsMainCoder(f.Coders[0]) && IsMainCoder(f.Coders[1]) &&
           IsMainCoder(f.Coders[2]) && f.Coders[3].MethodID == kBcj2;
  }
  return false;
}

// Checks every folder before anything is decoded: coders and unpacked sizes.
bool CheckFolders(const CSzArEx& db) {
  UInt64 total = 0;
  for (UInt32 i = 0; i < db.db.NumFolders; ++i) {
    if (!IsSupportedFolder(db.db, i)) {
      LOG_LINE(L"folder %u uses an unsupported coder", i);
      return false;
    }
    const UInt64 size = SzAr_GetFolderUnpackSize(&db.db, i);
    total += size;
    if (size > kSkinMaxFolderBytes || total > kSkinMaxTotalBytes) {
      LOG_LINE(L"folder %u unpacks to too many bytes", i);
      return false;
    }
  }
  return true;
}

std::uint32_t g_openCount = 0;

struct CrcTable {
  CrcTable() { CrcGenerateTable(); }
};

}  // namespace

SkinArchive* OpenFromMemory(const void* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return nullptr;
  static CrcTable crcTable;

  MemoryLookStream stream;
  stream.vt.Look = StreamLook;
  stream.vt.Skip = StreamSkip;
  stream.vt.Read = StreamRead;
  stream.vt.Seek = StreamSeek;
  stream.data = static_cast<const Byte*>(bytes);
  stream.size = length;
  stream.pos = 0;

  CSzArEx db;
  SzArEx_Init(&db);
  const SRes opened = SzArEx_Open(&db, &stream.vt, &kAlloc, &kAlloc);
  if (opened != SZ_OK) {
    LOG_LINE(L"not a readable 7z archive (%d)", static_cast<int>(opened));
    SzArEx_Free(&db, &kAlloc);
    return nullptr;
  }
  if (!CheckFolders(db)) {
    SzArEx_Free(&db, &kAlloc);
    return nullptr;
  }

  SkinArchive* archive = new (std::nothrow) SkinArchive;
  if (archive == nullptr) {
    SzArEx_Free(&db, &kAlloc);
    return nullptr;
  }

  // One shared output buffer: the SDK keeps a solid block decoded while
  // consecutive files lie in it.
  UInt32 blockIndex = 0xFFFFFFFF;
  Byte* block = nullptr;
  size_t blockSize = 0;
  std::vector<UInt16> name;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (SzArEx_IsDir(&db, i)) continue;
    const size_t nameLength = SzArEx_GetFileNameUtf16(&db, i, nullptr);
    if (nameLength == 0) break;
    name.assign(nameLength, 0);
    SzArEx_GetFileNameUtf16(&db, i, name.data());

    size_t offset = 0;
    size_t processed = 0;
    const SRes res = SzArEx_Extract(&db, &stream.vt, i, &blockIndex, &block,
                                    &blockSize, &offset, &processed, &kAlloc,
                                    &kAlloc);
    if (res != SZ_OK || offset > blockSize || processed > blockSize - offset) {
      LOG_LINE(L"item %u does not decompress (%d)", i, static_cast<int>(res));
      break;
    }
    SkinEntry entry;
    entry.name.assign(name.begin(), name.end() - 1);
    entry.nameLength = static_cast<std::uint32_t>(nameLength);
    entry.index = i;
    entry.size = processed;
    if (processed != 0) {
      entry.data.assign(block + offset, block + offset + processed);
    }
    archive->entries.push_back(std::move(entry));
  }
  kAlloc.Free(&kAlloc, block);
  SzArEx_Free(&db, &kAlloc);
  ++g_openCount;
  return archive;
}

std::uint32_t SkinArchiveOpenCountForTesting() { return g_openCount; }

std::uint32_t FindEntry(const SkinArchive* archive, const wchar_t* name,
                        std::uint32_t* index, std::uint64_t* size) {
  if (archive == nullptr || name == nullptr) return kSkinFailed;
  std::wstring wanted(name);
  for (wchar_t& c : wanted) {
    if (c == L'\\') c = L'/';
  }
  const std::size_t length = wanted.size();
  for (const SkinEntry& entry : archive->entries) {
    if (entry.nameLength != length + 1) continue;
    if (CompareStringOrdinal(entry.name.c_str(), static_cast<int>(length),
                             wanted.c_str(), static_cast<int>(length),
                             TRUE) == CSTR_EQUAL) {
      if (index != nullptr) *index = entry.index;
      if (size != nullptr) *size = entry.size;
      return kSkinOk;
    }
  }
  return kSkinFailed;
}

std::uint32_t ExtractEntry(const SkinArchive* archive, std::uint32_t index,
                           void* buffer) {
  if (archive == nullptr) return kSkinFailed;
  for (const SkinEntry& entry : archive->entries) {
    if (entry.index != index) continue;
    if (!entry.data.empty()) {
      if (buffer == nullptr) return kSkinFailed;
      std::memcpy(buffer, entry.data.data(), entry.data.size());
    }
    return kSkinOk;
  }
  return kSkinFailed;
}

std::uint32_t CloseArchive(SkinArchive* archive) {
  if (archive == nullptr) return kSkinFailed;
  delete archive;
  return kSkinOk;
}
