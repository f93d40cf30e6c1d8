/*
 * Checks the MD5 code in memory, on files and in the reading of a digest out of a URL. Published
 * text digests pin down the algorithm; a generated byte pattern then covers long input, fed in
 * pieces and read from disk, with the same expected digest for both.
 */
#include "download/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

// Passes the whole input in one update, with its length, so zero bytes count. The digest is read
// from the context after MD5Final.
std::string Md5Of(const std::string& bytes) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  MD5Final(&context);
  return Md5DigestText(context.digest);
}

// Gives 3, 10, 17 and so on. As 7 is odd, each run of 256 bytes holds every byte value once. The
// digests below depend on this formula.
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

// The 62-character text has no room left in its 64-byte block for the padding and length, so a
// second block is needed; the 80 digits fill more than one block by themselves.
TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Of(c.message), c.digest) << '"' << c.message << '"';
}

// Feeding the same bytes in uneven pieces must not change the digest: this
// is where the carry of partial blocks goes wrong.
TEST(Md5, UpdateInPiecesEqualsOneShot) {
  const std::string bytes = Pattern(1000000);
  // Sizes around the 64-byte block: 63 leaves it one byte short, 64 fills it exactly, and 65
  // carries one byte over.
  const size_t pieces[] = {1, 55, 56, 63, 64, 65, 127, 1024, 4093};
  for (size_t piece : pieces) {
    MD5_CTX context;
    MD5Init(&context);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // The last piece may be shorter: with 4093, 244 full pieces leave 1308 bytes.
      const size_t n = std::min(piece, bytes.size() - at);
      MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data() + at), n);
    }
    MD5Final(&context);
    EXPECT_EQ(Md5DigestText(context.digest), "4e8560dbecc9d8178fccd03632c646cb") << piece;
  }
}

TEST(Md5, FileDigestAroundTheReadBlock) {
  TestSupport::TempDirectory dir;
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {0, "d41d8cd98f00b204e9800998ecf8427e"},
      {1024, "a66351d9c8f941b70a02eaf9c41e69c3"},
      {1025, "ee57403eb3428e1a0be41fad4a70b174"},
      {1000000, "4e8560dbecc9d8178fccd03632c646cb"},
  };
  for (const auto& c : cases) {
    const std::wstring path = dir.path() + L"\\f" + std::to_wstring(c.length) + L".bin";
    ASSERT_TRUE(TestSupport::WriteTextFile(path, Pattern(c.length)));
    EXPECT_EQ(GetFileMd5(path), c.digest) << c.length;
    // The narrow and wide overloads must agree on the same file.
    std::string narrow(path.begin(), path.end());  // the temp path is ASCII
    EXPECT_EQ(GetFileMd5(narrow), c.digest) << c.length;
  }
}

// Empty text keeps a failure apart from an empty file, which has a digest of its own.
TEST(Md5, FileThatCannotBeReadGivesEmptyText) {
  TestSupport::TempDirectory dir;
  EXPECT_EQ(GetFileMd5(std::string()), "");
  EXPECT_EQ(GetFileMd5(std::wstring()), "");
  EXPECT_EQ(GetFileMd5(dir.path() + L"\\missing.bin"), "");
  EXPECT_EQ(GetFileMd5(dir.path()), "");  // a directory
}

// The segment is the text between the last two slashes, whether or not it looks like a digest;
// with fewer than two slashes it is empty.
TEST(Md5, UrlDigestSegment) {
  const struct {
    const char* url;
    const char* segment;
  } cases[] = {
      {"http://h/files/0123456789abcdef0123456789abcdef/pkg.exe",
       "0123456789abcdef0123456789abcdef"},
      {"http://h/files/abc/", "abc"},   // ends in a slash
      {"dir/pkg.exe", ""},              // one slash only
      {"pkg.exe", ""},
      {"", ""},
      {"http://h/pkg.exe?a=b/c", "pkg.exe?a=b"},  // slashes of the query count
      {"http://h//pkg.exe", ""},                    // empty segment
  };
  for (const auto& c : cases) EXPECT_EQ(GetUrlMd5(c.url), c.segment) << c.url;
}

}  // namespace
