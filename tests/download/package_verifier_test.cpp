#include "download/package_verifier.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace {

using Download::PackageVerdict;
using Download::VerifyPackage;

constexpr char kAbcDigest[] = "900150983cd24fb0d6963f7d28e17f72";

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

}  // namespace
