#include "download/package_verifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "download/md5.h"
#include "download/package_file.h"
#include "tests/download/signed_fixtures.h"
#include "tests/support/run_program.h"
#include "utils/unique_handle.h"

namespace {

using Download::PackageVerdict;
using Download::VerifyPackage;

constexpr char kAbcDigest[] = "900150983cd24fb0d6963f7d28e17f72";
constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(PackageVerifier, DigestInTheUrlDecides) {
  TestSupport::TempDirectory dir;
  const std::wstring file = dir.path() + L"\\pkg.exe";
  ASSERT_TRUE(TestSupport::WriteTextFile(file, "abc"));
  const std::string base = "http://127.0.0.1/files/";
  const struct {
    std::string url;
    PackageVerdict verdict;
  } cases[] = {
      {base + kAbcDigest + "/pkg.exe", PackageVerdict::kDigestMatches},
      {base + "900150983CD24FB0D6963F7D28E17F72/pkg.exe", PackageVerdict::kDigestMismatch},
      {base + "d41d8cd98f00b204e9800998ecf8427e/pkg.exe", PackageVerdict::kDigestMismatch},
      // 64 digits: SHA-256.
      {base + kAbcSha256 + "/pkg.exe", PackageVerdict::kDigestMatches},
      {base + "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD/pkg.exe",
       PackageVerdict::kDigestMismatch},
      {base + "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855/pkg.exe",
       PackageVerdict::kDigestMismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyPackage(c.url, file), c.verdict) << c.url;
  EXPECT_TRUE(Download::IsAccepted(VerifyPackage(cases[0].url, file)));
  EXPECT_FALSE(Download::IsAccepted(VerifyPackage(cases[1].url, file)));
}

// A package that cannot be read must not pass as checked.
TEST(PackageVerifier, UnreadablePackageIsRejected) {
  TestSupport::TempDirectory dir;
  const PackageVerdict verdict = VerifyPackage(
      std::string("http://h/files/") + kAbcDigest + "/pkg.exe", dir.path() + L"\\missing.exe");
  EXPECT_EQ(verdict, PackageVerdict::kUnreadable);
  EXPECT_FALSE(Download::IsAccepted(verdict));
}

// Without a digest only a valid signature lets a package through; this test
// program itself is an unsigned executable.
TEST(PackageVerifier, NoDigestNeedsASignature) {
  TestSupport::TempDirectory dir;
  const std::wstring plain = dir.path() + L"\\pkg.exe";
  ASSERT_TRUE(TestSupport::WriteTextFile(plain, "abc"));
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  for (const std::string url : {"http://h/software/606", "http://h/files/short/pkg.exe", ""}) {
    EXPECT_EQ(VerifyPackage(url, plain), PackageVerdict::kNoDigestUnsigned) << url;
    EXPECT_EQ(VerifyPackage(url, self), PackageVerdict::kNoDigestUnsigned) << url;
  }
  EXPECT_FALSE(Download::HasValidAuthenticodeSignature(dir.path() + L"\\missing.exe"));
}

// A file signed at build time with a throw-away key, and a copy with one
// byte changed. Wine checks the signature over the file but not the trust
// of the self-signed root; Windows would refuse this signer.
TEST(PackageVerifier, NoDigestWithASignature) {
  const std::wstring signedFile = TestSupport::ThisProgramDirectory() + L"\\signed_fixture.exe";
  if (::GetFileAttributesW(signedFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no signed fixture (openssl and osslsigncode missing at build time)";
  }
  EXPECT_EQ(VerifyPackage("http://h/software/606", signedFile), PackageVerdict::kNoDigestSigned);
  EXPECT_TRUE(Download::IsAccepted(PackageVerdict::kNoDigestSigned));

  TestSupport::TempDirectory dir;
  const std::wstring tampered = dir.path() + L"\\tampered.exe";
  ASSERT_TRUE(TestSupport::MakeTamperedCopy(signedFile, tampered));
  EXPECT_EQ(VerifyPackage("http://h/software/606", tampered), PackageVerdict::kNoDigestUnsigned);
}

// A held file's digest follows what it holds: the bytes found when opened,
// those appended, a truncation, a rename; the verdict takes it, and the
// signature is read through the hold.
TEST(PackageVerifier, HeldFileKeepsTheDigestOfItsContents) {
  using Download::PackageFile;
  TestSupport::TempDirectory dir;
  const std::wstring path = dir.path() + L"\\pkg.exe.part";
  const std::wstring moved = dir.path() + L"\\pkg.exe";
  ASSERT_TRUE(TestSupport::WriteTextFile(path, "ab"));
  const std::string url = std::string("http://h/files/") + kAbcDigest + "/pkg.exe";
  {
    PackageFile file;
    ASSERT_TRUE(file.Open(path, Download::DigestKind::kMd5, 100));
    EXPECT_EQ(file.Size(), 2);
    EXPECT_EQ(VerifyPackage(url, file), PackageVerdict::kDigestMismatch);
    ASSERT_EQ(file.Append("c", 1), 1u);
    EXPECT_EQ(file.DigestText(), kAbcDigest);
    ASSERT_TRUE(file.RenameTo(moved));
    EXPECT_EQ(VerifyPackage(url, file), PackageVerdict::kDigestMatches);
    // Kept as MD5, so it has no SHA-256 to compare.
    EXPECT_EQ(VerifyPackage(std::string("http://h/files/") + kAbcSha256 + "/pkg.exe", file),
              PackageVerdict::kUnreadable);
    // Held under its new name: no other writer, no delete.
    Utils::unique_hfile writer(::CreateFileW(moved.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    EXPECT_FALSE(::DeleteFileW(moved.c_str()));
  }
  EXPECT_EQ(GetFileMd5(moved), kAbcDigest);
  EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  {
    PackageFile file;
    ASSERT_TRUE(file.Open(moved, Download::DigestKind::kMd5, 100));
    ASSERT_TRUE(file.Truncate());
    ASSERT_EQ(file.Append("abc", 3), 3u);
    EXPECT_EQ(file.DigestText(), kAbcDigest);
  }
  {
    PackageFile file;
    ASSERT_TRUE(file.Open(moved, Download::DigestKind::kSha256, 100));
    EXPECT_EQ(file.DigestText(), kAbcSha256);
    EXPECT_EQ(VerifyPackage(std::string("http://h/files/") + kAbcSha256 + "/pkg.exe", file),
              PackageVerdict::kDigestMatches);
  }
  {
    // More than the caller writes is emptied, not hashed.
    PackageFile file;
    ASSERT_TRUE(file.Open(moved, Download::DigestKind::kMd5, 2));
    EXPECT_EQ(file.Size(), 0);
    EXPECT_EQ(file.DigestText(), "d41d8cd98f00b204e9800998ecf8427e");
  }
  EXPECT_EQ(GetFileMd5(moved), "d41d8cd98f00b204e9800998ecf8427e");

  const std::wstring signedFile = TestSupport::ThisProgramDirectory() + L"\\signed_fixture.exe";
  if (::GetFileAttributesW(signedFile.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const std::wstring copy = dir.path() + L"\\signed.exe";
  ASSERT_TRUE(::CopyFileW(signedFile.c_str(), copy.c_str(), FALSE));
  PackageFile held;
  ASSERT_TRUE(held.Open(copy, Download::DigestKind::kMd5, 1LL << 30));
  EXPECT_EQ(VerifyPackage("http://h/software/606", held), PackageVerdict::kNoDigestSigned);
}

// What a test does in the instant a package is not held, between its
// writer's hold and its reader's.
std::function<void(const std::wstring& path)> g_gap;
Utils::unique_hfile g_intruder;  // a writer the gap leaves open

// The hand-over leaves the file held for reading only, at its start, and
// refuses a file that somebody got at in the instant between the holds.
TEST(PackageVerifier, HandOverKeepsTheVerifiedBytesHeld) {
  using Download::PackageFile;
  TestSupport::TempDirectory dir;
  const std::wstring path = dir.path() + L"\\pkg.exe";
  const std::wstring other = dir.path() + L"\\other.exe";
  const std::string bytes(3 * 1024 * 1024 + 5, 'p');
  PackageFile::SetHandOverGapForTesting([](const std::wstring& at) {
    if (g_gap) g_gap(at);
  });
  const auto writeAll = [](const std::wstring& at, const std::string& data) {
    Utils::unique_hfile file(::CreateFileW(at.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()),
                               &written, nullptr) && written == data.size();
  };
  struct Case {
    const char* name;
    std::function<void(const std::wstring&)> gap;
    DWORD error;  // 0: handed over
  };
  const Case cases[] = {
      {"nobody in between", nullptr, 0},
      {"one byte written", [&](const std::wstring& at) { writeAll(at, "X"); }, ERROR_FILE_INVALID},
      {"replaced by the same bytes",
       [&](const std::wstring& at) {
         writeAll(other, bytes);
         ::MoveFileExW(other.c_str(), at.c_str(), MOVEFILE_REPLACE_EXISTING);
       },
       ERROR_FILE_INVALID},
      {"a writer stays open",
       [&](const std::wstring& at) {
         g_intruder.reset(::CreateFileW(at.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
       },
       ERROR_SHARING_VIOLATION},
  };
  // Without a digest too (a signed package from a URL that names none).
  for (const auto kind : {Download::DigestKind::kMd5, Download::DigestKind::kNone}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (kind == Download::DigestKind::kNone ? ", no digest" : ""));
      g_gap = c.gap;
      PackageFile file;
      ASSERT_TRUE(file.Open(path, kind, 0));
      ASSERT_EQ(file.Append(bytes.data(), bytes.size()), bytes.size());
      const Utils::unique_hfile held = file.HandOver();
      const DWORD error = ::GetLastError();
      g_intruder.reset();
      if (c.error != 0) {
        EXPECT_FALSE(held);
        EXPECT_EQ(error, c.error);
        ::DeleteFileW(path.c_str());
        continue;
      }
      ASSERT_TRUE(held);
      EXPECT_FALSE(file.IsOpen());
      Utils::unique_hfile writer(
          ::CreateFileW(path.c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr));
      EXPECT_FALSE(writer);
      EXPECT_FALSE(::MoveFileW(path.c_str(), other.c_str()));
      EXPECT_FALSE(::DeleteFileW(path.c_str()));
      // Another reader (the system starting the package) is let in.
      Utils::unique_hfile reader(::CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(reader);
      char first[4] = {};
      DWORD got = 0;
      ASSERT_TRUE(::ReadFile(held.get(), first, sizeof(first), &got, nullptr));
      EXPECT_EQ(std::string(first, got), "pppp");
    }
  }
  PackageFile::SetHandOverGapForTesting(nullptr);
  g_gap = nullptr;
}

}  // namespace
