#include "download/block_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/download/endpoint_process.h"
#include "tests/support/run_program.h"
#include "utils/unique_handle.h"

namespace {

using Download::BlockWriter;

Utils::unique_hfile OpenForWriting(const std::wstring& path) {
  return Utils::unique_hfile(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string FileBytes(HANDLE file) {
  LARGE_INTEGER size = {};
  ::GetFileSizeEx(file, &size);
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  OVERLAPPED at = {};
  DWORD got = 0;
  if (!bytes.empty()) ::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, &at);
  bytes.resize(got);
  return bytes;
}

// Pieces of every size around the block's, more than all blocks hold at
// once: the file and what was handed on are the bytes given, in order,
// after what the file held before the offset.
TEST(BlockWriter, WritesAndHandsOnEveryByteInOrder) {
  TestSupport::TempDirectory dir;
  const Utils::unique_hfile file = OpenForWriting(dir.path() + L"\\out.bin");
  ASSERT_TRUE(file);
  const std::string kept = "kept:";
  DWORD wrote = 0;
  ASSERT_TRUE(
      ::WriteFile(file.get(), kept.data(), static_cast<DWORD>(kept.size()), &wrote, nullptr));
  std::string given, handed;
  BlockWriter writer;
  ASSERT_TRUE(
      writer.Start(file.get(), static_cast<int64_t>(kept.size()),
                   [&handed](const char* data, size_t length) { handed.append(data, length); }));
  const size_t sizes[] = {1,
                          BlockWriter::kBlockBytes - 1,
                          2,
                          BlockWriter::kBlockBytes,
                          3 * BlockWriter::kBlockBytes + 7,
                          0,
                          5};
  for (int round = 0; round < 3; ++round) {
    for (const size_t size : sizes) {
      std::string piece(size, '\0');
      for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>(given.size() + i * 31);
      ASSERT_EQ(writer.Append(piece.data(), piece.size()), piece.size());
      given += piece;
    }
  }
  ASSERT_TRUE(writer.Flush());
  EXPECT_TRUE(handed == given);
  EXPECT_TRUE(FileBytes(file.get()) == kept + given);
  // After Flush the next bytes may go elsewhere (a truncated file).
  writer.MoveTo(0);
  ASSERT_EQ(writer.Append("new", 3), 3u);
  writer.Stop();
  EXPECT_EQ(FileBytes(file.get()).substr(0, 8), "newt:" + given.substr(0, 3));
}

// A full disk: nothing is handed on, and both Append and Flush say so with
// ENOSPC once the writer met it.
TEST(BlockWriter, AFailedWriteStopsTheFileAndSaysWhy) {
  TestSupport::TempDirectory dir;
  const std::wstring full = dir.path() + L"\\full.bin";
  ASSERT_TRUE(TestSupport::MakeUnixSymlink("/dev/full", full));
  const Utils::unique_hfile file = OpenForWriting(full);
  ASSERT_TRUE(file);
  size_t handed = 0;
  BlockWriter writer;
  ASSERT_TRUE(
      writer.Start(file.get(), 0, [&handed](const char*, size_t length) { handed += length; }));
  const std::string block(BlockWriter::kBlockBytes, 'x');
  size_t taken = 0;
  for (int i = 0; i < 2 * BlockWriter::kBlocks + 2; ++i)
    taken += writer.Append(block.data(), block.size());
  errno = 0;
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_LT(taken, (2 * BlockWriter::kBlocks + 2) * block.size());
  errno = 0;
  EXPECT_EQ(writer.Append("y", 1), 0u);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(handed, 0u);
}

}  // namespace
