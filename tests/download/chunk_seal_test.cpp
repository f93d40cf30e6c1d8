#include "download/chunk_seal.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "utils/unique_handle.h"

namespace {

using Download::ChunkSeal;

constexpr size_t kChunk = ChunkSeal::kChunkBytes;

std::string Bytes(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The file holding `bytes`, open for reading as the hand-over holds it.
Utils::unique_hfile Held(const std::wstring& path, const std::string& bytes) {
  if (!TestSupport::WriteTextFile(path, bytes)) return Utils::unique_hfile();
  return Utils::unique_hfile(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
}

// The seal kept over the bytes (fed in uneven pieces, as a transfer gives
// them) passes them and nothing else: any one changed byte, two chunks
// swapped, a byte more or less, wherever the change lies.
TEST(ChunkSeal, PassesTheBytesTakenAndNothingElse) {
  TestSupport::TempDirectory dir;
  const std::string bytes = Bytes(20 * kChunk + 3000);
  ChunkSeal seal;
  ASSERT_TRUE(seal.IsKeyed());
  for (size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 700001 + 1) {
    seal.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  ASSERT_EQ(seal.Size(), static_cast<int64_t>(bytes.size()));

  std::string swapped = bytes;
  swapped.replace(0, kChunk, bytes, 7 * kChunk, kChunk);
  swapped.replace(7 * kChunk, kChunk, bytes, 0, kChunk);
  const struct {
    const char* name;
    std::string contents;
    bool passes;
  } cases[] = {
      {"the same bytes", bytes, true},
      {"first byte", std::string(1, static_cast<char>(bytes[0] ^ 1)) + bytes.substr(1), false},
      {"inside a middle chunk",
       bytes.substr(0, 9 * kChunk + 517) + "?" + bytes.substr(9 * kChunk + 518), false},
      {"last byte of a whole chunk",
       bytes.substr(0, 20 * kChunk - 1) + static_cast<char>(bytes[20 * kChunk - 1] ^ 0x80) +
           bytes.substr(20 * kChunk),
       false},
      {"inside the last, short chunk", bytes.substr(0, bytes.size() - 1) + "!", false},
      {"two chunks swapped", swapped, false},
      {"one byte short", bytes.substr(0, bytes.size() - 1), false},
      {"one byte more", bytes + '\0', false},
  };
  for (const auto& c : cases) {
    const Utils::unique_hfile file = Held(dir.path() + L"\\f.bin", c.contents);
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(seal.Matches(file.get()), c.passes) << c.name;
  }

  // Restarted, it seals what follows from an empty file.
  seal.Restart();
  const Utils::unique_hfile empty = Held(dir.path() + L"\\e.bin", "");
  EXPECT_TRUE(seal.Matches(empty.get()));
  seal.Update("abc", 3);
  const Utils::unique_hfile abc = Held(dir.path() + L"\\a.bin", "abc");
  EXPECT_TRUE(seal.Matches(abc.get()));
  const Utils::unique_hfile abd = Held(dir.path() + L"\\d.bin", "abd");
  EXPECT_FALSE(seal.Matches(abd.get()));
}

}  // namespace
