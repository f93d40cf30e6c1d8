/*
 * Update() cuts the bytes into 1 KiB blocks, AddBlock() reduces each to two 64-bit sums, and those
 * go into the MD5 of the current chunk, which EndChunk() turns into a tag at each full 1 MiB.
 * Matches() cuts the bytes read back in the same way, through MatchRange() and AddPiece(); both
 * paths must form identical blocks, padding and lengths, or an unchanged file would fail. The
 * chunk not yet full stays in current_ and pending_, and Matches() ends only a copy of it, so
 * Update() may go on afterwards.
 */
#include "download/chunk_seal.h"

#include <cstring>
#include <memory>
#include <new>

#include "download/content_digest.h"
#include "utils/log.h"
#include "utils/thread.h"

namespace Download {

namespace {

uint32_t WordAt(const unsigned char* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

}  // namespace

bool ChunkSeal::Tag::operator==(const Tag& other) const {
  return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

ChunkSeal::ChunkSeal() {
  keyed_ = SystemRandom(key_, sizeof(key_));
  if (!keyed_) LOG_LINE(L"no random key for the chunk seal\r\n");
  Restart();
}

void ChunkSeal::Restart() {
  tags_.clear();
  StartChunk(current_);
  pendingLength_ = 0;
  size_ = 0;
}

void ChunkSeal::StartChunk(Chunk& chunk) const {
  MD5Init(&chunk.fold);
  chunk.length = 0;
}

// `length` counts the real bytes only, below kBlockBytes for a padded block. EndChunk() hashes the
// sum in, so 476 bytes and the same 476 followed by zeros do not feed the MD5 alike.
void ChunkSeal::AddBlock(Chunk& chunk, const unsigned char* block, size_t length) const {
  // NH: sums of products of word pairs, each word offset by the key, in two
  // lanes whose keys are shifted by one pair.
  uint64_t lane0 = 0;
  uint64_t lane1 = 0;
  for (size_t i = 0; i < kBlockWords; i += 2) {
    const uint32_t even = WordAt(block + 4 * i);
    const uint32_t odd = WordAt(block + 4 * i + 4);
    // The 32-bit sums wrap before the product is widened to 64 bits, and the lane wraps at 2^64.
    // At the last i, 254, the second lane reads key_[257], the last of the kBlockWords + 2 key
    // words.
    lane0 += static_cast<uint64_t>(even + key_[i]) * (odd + key_[i + 1]);
    lane1 += static_cast<uint64_t>(even + key_[i + 2]) * (odd + key_[i + 3]);
  }
  unsigned char lanes[16];
  for (int b = 0; b < 8; ++b) {
    lanes[b] = static_cast<unsigned char>(lane0 >> (8 * b));
    lanes[8 + b] = static_cast<unsigned char>(lane1 >> (8 * b));
  }
  MD5Update(&chunk.fold, lanes, sizeof(lanes));
  chunk.length += length;
}

ChunkSeal::Tag ChunkSeal::EndChunk(Chunk& chunk) const {
  unsigned char length[8];
  for (int b = 0; b < 8; ++b)
    length[b] = static_cast<unsigned char>(static_cast<uint64_t>(chunk.length) >> (8 * b));
  MD5Update(&chunk.fold, length, sizeof(length));
  MD5Final(&chunk.fold);
  Tag tag;
  std::memcpy(tag.bytes, chunk.fold.digest, sizeof(tag.bytes));
  return tag;
}

void ChunkSeal::Update(const void* data, size_t length) {
  const auto* from = static_cast<const unsigned char*>(data);
  size_ += static_cast<int64_t>(length);
  while (length > 0) {
    // Blocks are taken straight from the caller's bytes only while nothing is pending, or the
    // order would be lost. With 1000 bytes pending and 100 arriving, 24 complete the block and the
    // next round stores 76.
    if (pendingLength_ == 0 && length >= kBlockBytes) {
      AddBlock(current_, from, kBlockBytes);
      from += kBlockBytes;
      length -= kBlockBytes;
    } else {
      const size_t piece =
          length < kBlockBytes - pendingLength_ ? length : kBlockBytes - pendingLength_;
      std::memcpy(pending_ + pendingLength_, from, piece);
      pendingLength_ += piece;
      from += piece;
      length -= piece;
      if (pendingLength_ < kBlockBytes) break;
      AddBlock(current_, pending_, kBlockBytes);
      pendingLength_ = 0;
    }
    // Tested after each block: a chunk is exactly 1024 blocks, so the length meets kChunkBytes and
    // cannot step over it.
    if (current_.length == kChunkBytes) {
      tags_.push_back(EndChunk(current_));
      StartChunk(current_);
    }
  }
}

void ChunkSeal::AddPiece(Chunk& chunk, const unsigned char* data, size_t length) const {
  size_t at = 0;
  for (; at + kBlockBytes <= length; at += kBlockBytes) AddBlock(chunk, data + at, kBlockBytes);
  if (at < length) {
    unsigned char last[kBlockBytes] = {};
    std::memcpy(last, data + at, length - at);
    AddBlock(chunk, last, length - at);
  }
}

bool ChunkSeal::MatchRange(HANDLE file, const std::vector<Tag>& expected, size_t firstChunk,
                           size_t endChunk) const {
  // Read in small pieces, not mapped: the check's memory stays small.
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[kReadBytes]);
  if (!data) return false;
  for (size_t chunk = firstChunk; chunk < endChunk; ++chunk) {
    const int64_t offset = static_cast<int64_t>(chunk) * static_cast<int64_t>(kChunkBytes);
    // Only the file's last chunk can be shorter: with 2.5 MiB, chunk 2 starts at 2 MiB and has 0.5
    // MiB.
    const size_t length = size_ - offset < static_cast<int64_t>(kChunkBytes)
                              ? static_cast<size_t>(size_ - offset)
                              : kChunkBytes;
    Chunk state;
    StartChunk(state);
    for (size_t done = 0; done < length;) {
      // kReadBytes is a whole number of blocks, so only a chunk's last read can need padding, as
      // on the writing side.
      const size_t want = length - done < kReadBytes ? length - done : kReadBytes;
      // At an offset of its own: the threads share the handle.
      const int64_t from = offset + static_cast<int64_t>(done);
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(from);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      DWORD got = 0;
      if (!::ReadFile(file, data.get(), static_cast<DWORD>(want), &got, &at) || got != want) {
        LOG_LINE(L"package chunk at %I64d not read:%lu\r\n", from, ::GetLastError());
        return false;
      }
      AddPiece(state, data.get(), got);
      done += got;
    }
    if (!(EndChunk(state) == expected[chunk])) return false;
  }
  return true;
}

bool ChunkSeal::Matches(HANDLE file) const {
  if (!keyed_) return false;
  LARGE_INTEGER length = {};
  if (!::GetFileSizeEx(file, &length) || length.QuadPart != size_) return false;
  // With no chunks the thread count, and so the divisor of `share`, would be zero.
  if (size_ == 0) return true;
  std::vector<Tag> expected(tags_);
  if (current_.length > 0 || pendingLength_ > 0) {
    // The chunk not yet whole, ended as the check ends it.
    Chunk last = current_;
    AddPiece(last, pending_, pendingLength_);
    expected.push_back(EndChunk(last));
  }
  SYSTEM_INFO system = {};
  ::GetNativeSystemInfo(&system);
  const size_t chunks = expected.size();
  size_t threads = system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
  if (threads > static_cast<size_t>(kMaxThreads)) threads = kMaxThreads;
  // A thread is worth its start only for a few chunks at least.
  if (threads > (chunks + 7) / 8) threads = (chunks + 7) / 8;
  // Rounded up so that the shares cover every chunk: 8 chunks run on one thread, 9 allow two with
  // a share of 5, taking chunks 0-4 and 5-8.
  const size_t share = (chunks + threads - 1) / threads;
  // Each part writes only its own element, which is read after that part's Join(), so the array
  // has no lock.
  bool same[kMaxThreads] = {};
  std::unique_ptr<Utils::Thread> helpers[kMaxThreads];
  const auto range = [&](size_t part) {
    const size_t first = part * share;
    const size_t end = first + share < chunks ? first + share : chunks;
    same[part] = first >= end || MatchRange(file, expected, first, end);
  };
  for (size_t part = 1; part < threads; ++part) {
    helpers[part].reset(new (std::nothrow)
                            Utils::Thread(nullptr, L"package check", [&range, part](void*) {
                              range(part);
                              return 0u;
                            }));
    // Without a helper the part runs on this thread, so a failed start costs time but does not
    // change the answer.
    if (helpers[part] && helpers[part]->handle) {
      ::ResumeThread(helpers[part]->handle.get());
    } else {
      helpers[part].reset();
      range(part);
    }
  }
  range(0);
  bool all = true;
  for (size_t part = 0; part < threads; ++part) {
    // Joined even after a mismatch, because the helpers use this function's locals by reference.
    if (helpers[part]) helpers[part]->Join();
    all = all && same[part];
  }
  return all;
}

}  // namespace Download
