// The 7z reader of the skin package.
//
// OpenFromMemory decodes every file of a 7z archive once, up front, into
// memory of its own; FindEntry and ExtractEntry are then lookups and copies.
// OpenFromMemoryOnDemand decodes nothing yet: DecodeThrough decodes as far as
// the file it names, so a window's first paint waits only for the files
// stored ahead of its own, and DecodeRemaining finishes the job. Either way
// every byte is decoded once.
// Supported: Copy, LZMA and LZMA2 folders, alone or behind the x86 BCJ or the
// ARM filter, the four-coder BCJ2 arrangement, and LZMA-compressed headers.
// Anything else, and any damage the decoder detects, gives no archive (or,
// when damage is found in a later folder, the entries decoded before it).
// User-interface thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One decoded file, in archive order.
struct SkinEntry {
  std::wstring name;        // as stored, "/" separators (no NUL in the string)
  std::uint32_t nameLength;  // UTF-16 units including the terminating NUL
  std::uint32_t index;       // position among all items, folders included
  std::vector<unsigned char> data;
  std::uint64_t size;
};

// What an on-demand archive has not decoded yet (skin_archive.cpp).
struct SkinPendingDecode;
struct SkinPendingDecodeDeleter {
  void operator()(SkinPendingDecode* pending) const;
};

struct SkinArchive {
  std::vector<SkinEntry> entries;  // the files decoded so far, in archive order
  std::unique_ptr<SkinPendingDecode, SkinPendingDecodeDeleter> pending;  // null: all decoded
};

// Results of the lookups.
constexpr std::uint32_t kSkinOk = 0;
constexpr std::uint32_t kSkinFailed = 65536;

// Caps against hostile archives: no single file (and no folder) may unpack
// to more than this, and no archive to more than the total.
constexpr std::uint64_t kSkinMaxFolderBytes = 64u << 20;
constexpr std::uint64_t kSkinMaxTotalBytes = 256u << 20;

// The decoded archive, or null when `bytes` are not a readable 7z archive.
// The bytes are not kept. Release with CloseArchive.
SkinArchive* OpenFromMemory(const void* bytes, std::size_t length);

// Who keeps the packed bytes of an on-demand archive until all is decoded:
// a copy of the archive's own, or the caller, whose bytes then stay valid and
// unchanged until DecodeRemaining or CloseArchive (a module's resource does).
enum class SkinBytes { kCopied, kBorrowed };

// As OpenFromMemory, but no file is decoded yet: FindEntry and ExtractEntry
// see only what DecodeThrough or DecodeRemaining has decoded.
SkinArchive* OpenFromMemoryOnDemand(const void* bytes, std::size_t length,
                                    SkinBytes keep = SkinBytes::kCopied);

// Decodes the files stored up to the first one named `name` (as FindEntry
// matches it); nothing when that one is decoded already or the archive has
// no such file. A file that does not decode ends the decoding for good: the
// files before it stay, as with OpenFromMemory.
void DecodeThrough(SkinArchive* archive, const wchar_t* name);

// Decodes every file not decoded yet; the archive's copy of the bytes goes.
void DecodeRemaining(SkinArchive* archive);

// `name` with "/" or "\" separators, letter case ignored; the first match in
// archive order wins. kSkinOk with *index and *size set, else kSkinFailed
// (no archive, no name, no match).
std::uint32_t FindEntry(const SkinArchive* archive, const wchar_t* name,
                        std::uint32_t* index, std::uint64_t* size);

// Copies the whole entry with that index into `buffer` (size bytes, as
// FindEntry gave). kSkinFailed for no archive or no such index.
std::uint32_t ExtractEntry(const SkinArchive* archive, std::uint32_t index,
                           void* buffer);

// Releases the archive; kSkinFailed for null.
std::uint32_t CloseArchive(SkinArchive* archive);

// How many archives OpenFromMemory has decoded in this process, for tests
// that check the skin is decoded once.
std::uint32_t SkinArchiveOpenCountForTesting();

// Switches the toolkit's archive reader: true installs the 7z reader above,
// false leaves the toolkit without one. Called by start-up before the first
// window.
void Use7zSkin(bool on);
