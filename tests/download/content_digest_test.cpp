#include "download/content_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

using Download::ContentDigest;
using Download::DigestKind;

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

// FIPS 180-2's examples, fed whole and in uneven pieces, and read midway:
// reading the text must not end the digest.
TEST(ContentDigest, Sha256KnownAnswers) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    ContentDigest whole(DigestKind::kSha256);
    whole.Update(c.message.data(), c.message.size());
    EXPECT_EQ(whole.Text(), c.digest) << c.message;
    ContentDigest pieces(DigestKind::kSha256);
    for (size_t at = 0; at < c.message.size(); at += 5) {
      pieces.Update(c.message.data() + at, std::min<size_t>(5, c.message.size() - at));
      pieces.Text();
    }
    EXPECT_EQ(pieces.Text(), c.digest) << c.message;
  }
  ContentDigest restarted(DigestKind::kSha256);
  restarted.Update("xyz", 3);
  restarted.Restart();
  restarted.Update("abc", 3);
  EXPECT_EQ(restarted.Text(), cases[1].digest);
  ContentDigest md5(DigestKind::kMd5);
  md5.Update("abc", 3);
  EXPECT_EQ(md5.Text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ContentDigest(DigestKind::kNone).Text(), "");
}

TEST(ContentDigest, KindByTheLengthOfTheUrlsSegment) {
  const std::string md5(32, 'a'), sha256(64, 'a');
  const struct {
    std::string url;
    DigestKind kind;
  } cases[] = {
      {"http://h/files/" + md5 + "/p.exe", DigestKind::kMd5},
      {"http://h/files/" + sha256 + "/p.exe", DigestKind::kSha256},
      // Only the length decides: other characters are a mismatch later.
      {"http://h/files/" + std::string(64, 'Z') + "/p.exe", DigestKind::kSha256},
      {"http://h/files/" + std::string(63, 'a') + "/p.exe", DigestKind::kNone},
      {"http://h/files/" + std::string(65, 'a') + "/p.exe", DigestKind::kNone},
      {"http://h/files/" + std::string(48, 'a') + "/p.exe", DigestKind::kNone},
      {"http://h/software/606", DigestKind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(Download::DigestKindOfUrl(c.url), c.kind) << c.url;
  EXPECT_TRUE(IsDigestText(md5));
  EXPECT_TRUE(IsDigestText(sha256));
  EXPECT_FALSE(IsDigestText(std::string(64, 'A')));
  EXPECT_FALSE(IsDigestText(std::string(48, 'a')));
}

TEST(ContentDigest, Sha256OfAFileAroundTheReadBlock) {
  TestSupport::TempDirectory dir;
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1025, "c7e326e984e4021f1ee792e0f24f4ef4cc9a6e1aac2e7b1870e96d542c4622a3"},
      {2 * 1048576 + 5, "612ef3e7d41badcdda7ba523fffd20177201c7dd45b4df7ca363db46dccd2068"},
  };
  for (const auto& c : cases) {
    const std::wstring path = dir.path() + L"\\f" + std::to_wstring(c.length) + L".bin";
    ASSERT_TRUE(TestSupport::WriteTextFile(path, Pattern(c.length)));
    EXPECT_EQ(Download::GetFileDigest(path, DigestKind::kSha256), c.digest) << c.length;
  }
  EXPECT_EQ(Download::GetFileDigest(dir.path() + L"\\missing.bin", DigestKind::kSha256), "");
}

}  // namespace
