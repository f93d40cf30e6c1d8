// ChunkSeal: keyed tags of a file's 1 MiB chunks, kept while the file is
// written, so that the file can be checked again later at memory speed, on
// several cores, instead of hashing it once more.
//
// The hand-over of a verified package (download/package_file.h) must show
// that the bytes it now holds are the bytes it hashed, after an instant in
// which somebody else might have written them. The tags do that without a
// second pass of the digest: each chunk's tag is an NH hash (UMAC's, two
// Toeplitz-shifted 32-bit lanes) of its 1 KiB blocks under a random key made
// for this object, folded by MD5 in order with the chunk's length. The key
// never leaves the process's memory and no tag is shown to anyone, so a
// writer who does not know the key makes a different chunk pass with a
// chance of about 2^-64 per chunk, whatever bytes it picks.
//
// Update() takes the file's bytes in order from its start (any split);
// Restart() starts again from an empty file. Matches() reads the file again
// and checks every chunk, on up to kMaxThreads threads (256 KiB of memory
// each: under Wine every further thread costs the process about 0.8 MiB,
// and four or eight were no faster than two). One thread uses an object at
// a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/md5.h"

namespace Download {

class ChunkSeal {
 public:
  static constexpr size_t kChunkBytes = 1024 * 1024;
  static constexpr int kMaxThreads = 2;

  // A fresh key; IsKeyed() is false when the system gave no random bytes.
  ChunkSeal();
  bool IsKeyed() const { return keyed_; }
  void Restart();
  void Update(const void* data, size_t length);
  // Bytes taken so far.
  int64_t Size() const { return size_; }
  // True when `file` (open for reading, nobody writing) holds exactly
  // Size() bytes and every chunk's tag is the one kept. False when not
  // keyed, or the file could not be read.
  bool Matches(HANDLE file) const;

 private:
  static constexpr size_t kBlockBytes = 1024;
  static constexpr size_t kBlockWords = kBlockBytes / 4;
  static constexpr size_t kReadBytes = 256 * 1024;  // a checking thread's buffer
  struct Tag {
    unsigned char bytes[16];
    bool operator==(const Tag& other) const;
  };
  // One chunk's running state.
  struct Chunk {
    MD5_CTX fold;
    size_t length = 0;
  };

  void StartChunk(Chunk& chunk) const;
  // A whole block, or the last one padded with zeros.
  void AddBlock(Chunk& chunk, const unsigned char* block, size_t length) const;
  Tag EndChunk(Chunk& chunk) const;
  // Whole blocks of `data`, and a last one padded with zeros: a piece of a
  // chunk that ends short of a block only where the chunk ends.
  void AddPiece(Chunk& chunk, const unsigned char* data, size_t length) const;
  bool MatchRange(HANDLE file, const std::vector<Tag>& expected, size_t firstChunk,
                  size_t endChunk) const;

  uint32_t key_[kBlockWords + 2] = {};
  bool keyed_ = false;
  std::vector<Tag> tags_;  // of the whole chunks taken
  Chunk current_;
  unsigned char pending_[kBlockBytes] = {};  // a block not yet whole
  size_t pendingLength_ = 0;
  int64_t size_ = 0;
};

}  // namespace Download
