#include "ui/skin_archive.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "utils/log.h"

extern "C" {
#include "7z.h"
#include "7zCrc.h"
#include "Lzma2Dec.h"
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

constexpr UInt32 kNoFolder = 0xFFFFFFFF;

bool IsLzma2Alone(const CSzAr& db, UInt32 folder, Byte* prop) {
  CSzData sd;
  sd.Data = db.CodersData + db.FoCodersOffsets[folder];
  sd.Size = db.FoCodersOffsets[folder + 1] - db.FoCodersOffsets[folder];
  CSzFolder f;
  if (SzGetNextFolderItem(&f, &sd) != SZ_OK) return false;
  if (f.NumCoders != 1 || f.Coders[0].MethodID != kLzma2 || f.Coders[0].PropsSize != 1)
    return false;
  *prop = db.CodersData[db.FoCodersOffsets[folder] + f.Coders[0].PropsOffset];
  return true;
}

bool SameName(const std::wstring& a, const wchar_t* b, std::size_t length) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(length), b,
                              static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

// "\" becomes "/", as the archive stores names.
std::wstring StoredForm(const wchar_t* name) {
  std::wstring wanted(name);
  for (wchar_t& c : wanted) {
    if (c == L'\\') c = L'/';
  }
  return wanted;
}

}  // namespace

// The SDK's database over the packed bytes (the caller's or a copy), the next item
// to decode, and the decoder of the folder being decoded. An LZMA2 folder of
// one coder (the skin's own) is decoded a file at a time into its buffer;
// any other folder goes whole through the SDK's block cache.
struct SkinPendingDecode {
  std::vector<Byte> copy;  // empty when the caller keeps the bytes
  MemoryLookStream stream = {};
  CSzArEx db;
  UInt32 next = 0;

  UInt32 folder = kNoFolder;  // the LZMA2 folder being decoded a file at a time
  CLzma2Dec lzma2;
  // That folder's bytes, decoded up to lzma2.decoder.dicPos. Left
  // uninitialised: the decoder reads only what it wrote, and pages not yet
  // decoded into stay untouched (and out of the working set).
  std::unique_ptr<Byte[]> out;
  size_t outSize = 0;
  const Byte* in = nullptr;   // its packed bytes not yet read
  SizeT inLeft = 0;

  UInt32 blockIndex = 0xFFFFFFFF;  // the SDK's block cache
  Byte* block = nullptr;
  size_t blockSize = 0;

  SkinPendingDecode() {
    SzArEx_Init(&db);
    Lzma2Dec_CONSTRUCT(&lzma2);
  }
  ~SkinPendingDecode() {
    EndFolder();
    kAlloc.Free(&kAlloc, block);
    SzArEx_Free(&db, &kAlloc);
  }
  void EndFolder() {
    if (folder != kNoFolder) Lzma2Dec_FreeProbs(&lzma2, &kAlloc);
    folder = kNoFolder;
    out.reset();
    outSize = 0;
  }
};

void SkinPendingDecodeDeleter::operator()(SkinPendingDecode* pending) const { delete pending; }

namespace {

bool StartFolder(SkinPendingDecode& p, UInt32 folder, Byte prop) {
  const UInt32 packStream = p.db.db.FoStartPackStreamIndex[folder];
  const UInt64 packStart = p.db.dataPos + p.db.db.PackPositions[packStream];
  const UInt64 packSize =
      p.db.db.PackPositions[packStream + 1] - p.db.db.PackPositions[packStream];
  if (packStart > p.stream.size || packSize > p.stream.size - packStart) return false;
  const UInt64 unpackSize = SzAr_GetFolderUnpackSize(&p.db.db, folder);
  p.out.reset(new (std::nothrow) Byte[static_cast<size_t>(unpackSize)]);
  if (!p.out) return false;
  p.outSize = static_cast<size_t>(unpackSize);
  if (Lzma2Dec_AllocateProbs(&p.lzma2, prop, &kAlloc) != SZ_OK) return false;
  p.folder = folder;
  p.lzma2.decoder.dic = p.out.get();
  p.lzma2.decoder.dicBufSize = p.outSize;
  Lzma2Dec_Init(&p.lzma2);
  p.in = p.stream.data + packStart;
  p.inLeft = static_cast<SizeT>(packSize);
  return true;
}

// Decodes the folder on to `limit` bytes; at its end the stream's end mark
// must follow, with no packed byte left over.
bool DecodeFolderTo(SkinPendingDecode& p, SizeT limit) {
  const bool last = limit == p.outSize;
  for (;;) {
    if (p.lzma2.decoder.dicPos == limit && !last) return true;
    SizeT inProcessed = p.inLeft;
    const SizeT before = p.lzma2.decoder.dicPos;
    ELzmaStatus status;
    const SRes res = Lzma2Dec_DecodeToDic(&p.lzma2, limit, p.in, &inProcessed,
                                          last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
    p.in += inProcessed;
    p.inLeft -= inProcessed;
    if (res != SZ_OK) return false;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      return last && p.lzma2.decoder.dicPos == limit && p.inLeft == 0;
    }
    if (inProcessed == 0 && p.lzma2.decoder.dicPos == before) return false;
  }
}

// The next file of an LZMA2 folder, decoded into the folder's buffer and
// checked against its stored CRC.
bool DecodeStreamed(SkinPendingDecode& p, UInt32 item, UInt32 folder, const Byte** data,
                    size_t* size) {
  const UInt64 folderStart = p.db.UnpackPositions[p.db.FolderToFile[folder]];
  const size_t offset = static_cast<size_t>(p.db.UnpackPositions[item] - folderStart);
  *size = static_cast<size_t>(SzArEx_GetFileSize(&p.db, item));
  if (offset > p.outSize || *size > p.outSize - offset) return false;
  if (!DecodeFolderTo(p, offset + *size)) return false;
  *data = p.out.get() + offset;
  if (SzBitWithVals_Check(&p.db.CRCs, item) && CrcCalc(*data, *size) != p.db.CRCs.Vals[item])
    return false;
  if (offset + *size == p.outSize && SzBitWithVals_Check(&p.db.db.FolderCRCs, folder) &&
      CrcCalc(p.out.get(), p.outSize) != p.db.db.FolderCRCs.Vals[folder])
    return false;
  return true;
}

// Decodes item p.next into a new entry; false when it does not decompress.
bool DecodeNextItem(SkinPendingDecode& p, SkinArchive& archive) {
  const UInt32 i = p.next++;
  if (SzArEx_IsDir(&p.db, i)) return true;
  const size_t nameLength = SzArEx_GetFileNameUtf16(&p.db, i, nullptr);
  if (nameLength == 0) return false;
  std::vector<UInt16> name(nameLength, 0);
  SzArEx_GetFileNameUtf16(&p.db, i, name.data());

  const UInt32 folder = p.db.FileToFolder[i];
  Byte prop = 0;
  // An empty file (no folder) between two files of the folder keeps it going.
  if (folder != kNoFolder && p.folder != folder) p.EndFolder();
  const bool streamed = folder != kNoFolder &&
                        (p.folder == folder ||
                         (IsLzma2Alone(p.db.db, folder, &prop) && StartFolder(p, folder, prop)));
  const Byte* data = nullptr;
  size_t size = 0;
  bool decoded = false;
  if (streamed) {
    decoded = DecodeStreamed(p, i, folder, &data, &size);
  } else {
    size_t offset = 0;
    const SRes res = SzArEx_Extract(&p.db, &p.stream.vt, i, &p.blockIndex, &p.block,
                                    &p.blockSize, &offset, &size, &kAlloc, &kAlloc);
    decoded = res == SZ_OK && offset <= p.blockSize && size <= p.blockSize - offset;
    data = p.block + offset;
  }
  if (!decoded) {
    LOG_LINE(L"item %u does not decompress", i);
    return false;
  }
  SkinEntry entry;
  entry.name.assign(name.begin(), name.end() - 1);
  entry.nameLength = static_cast<std::uint32_t>(nameLength);
  entry.index = i;
  entry.size = size;
  if (size != 0) entry.data.assign(data, data + size);
  archive.entries.push_back(std::move(entry));
  return true;
}

// Decodes the items before `end`; a failure ends all decoding of the archive.
void DecodeItemsBefore(SkinArchive& archive, UInt32 end) {
  SkinPendingDecode* p = archive.pending.get();
  if (p == nullptr) return;
  while (p->next < end && p->next < p->db.NumFiles) {
    if (!DecodeNextItem(*p, archive)) {
      archive.pending.reset();
      return;
    }
  }
  if (p->next >= p->db.NumFiles) archive.pending.reset();
}

}  // namespace

SkinArchive* OpenFromMemoryOnDemand(const void* bytes, std::size_t length, SkinBytes keep) {
  if (bytes == nullptr || length == 0) return nullptr;
  static CrcTable crcTable;

  std::unique_ptr<SkinPendingDecode, SkinPendingDecodeDeleter> pending(
      new (std::nothrow) SkinPendingDecode);
  if (!pending) return nullptr;
  const Byte* first = static_cast<const Byte*>(bytes);
  if (keep == SkinBytes::kCopied) {
    pending->copy.assign(first, first + length);
    first = pending->copy.data();
  }
  MemoryLookStream& stream = pending->stream;
  stream.vt.Look = StreamLook;
  stream.vt.Skip = StreamSkip;
  stream.vt.Read = StreamRead;
  stream.vt.Seek = StreamSeek;
  stream.data = first;
  stream.size = length;
  stream.pos = 0;

  const SRes opened = SzArEx_Open(&pending->db, &stream.vt, &kAlloc, &kAlloc);
  if (opened != SZ_OK) {
    LOG_LINE(L"not a readable 7z archive (%d)", static_cast<int>(opened));
    return nullptr;
  }
  if (!CheckFolders(pending->db)) return nullptr;

  SkinArchive* archive = new (std::nothrow) SkinArchive;
  if (archive == nullptr) return nullptr;
  archive->pending = std::move(pending);
  ++g_openCount;
  return archive;
}

SkinArchive* OpenFromMemory(const void* bytes, std::size_t length) {
  // Everything is decoded before the caller gets its bytes back.
  SkinArchive* archive = OpenFromMemoryOnDemand(bytes, length, SkinBytes::kBorrowed);
  DecodeRemaining(archive);
  return archive;
}

void DecodeThrough(SkinArchive* archive, const wchar_t* name) {
  if (archive == nullptr || name == nullptr || !archive->pending) return;
  if (FindEntry(archive, name, nullptr, nullptr) == kSkinOk) return;
  const std::wstring wanted = StoredForm(name);
  const std::size_t length = wanted.size();
  SkinPendingDecode& p = *archive->pending;
  std::vector<UInt16> stored;
  for (UInt32 i = p.next; i < p.db.NumFiles; ++i) {
    if (SzArEx_IsDir(&p.db, i)) continue;
    const size_t storedLength = SzArEx_GetFileNameUtf16(&p.db, i, nullptr);
    if (storedLength != length + 1) continue;
    stored.assign(storedLength, 0);
    SzArEx_GetFileNameUtf16(&p.db, i, stored.data());
    const std::wstring text(stored.begin(), stored.end() - 1);
    if (SameName(text, wanted.c_str(), length)) {
      DecodeItemsBefore(*archive, i + 1);
      return;
    }
  }
}

void DecodeRemaining(SkinArchive* archive) {
  if (archive != nullptr) DecodeItemsBefore(*archive, 0xFFFFFFFF);
}

std::uint32_t SkinArchiveOpenCountForTesting() { return g_openCount; }

std::uint32_t FindEntry(const SkinArchive* archive, const wchar_t* name,
                        std::uint32_t* index, std::uint64_t* size) {
  if (archive == nullptr || name == nullptr) return kSkinFailed;
  const std::wstring wanted = StoredForm(name);
  const std::size_t length = wanted.size();
  for (const SkinEntry& entry : archive->entries) {
    if (entry.nameLength != length + 1) continue;
    if (SameName(entry.name, wanted.c_str(), length)) {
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
