// The pinned-signer half of the package rule, with executables signed at
// build time by two throw-away keys: the publisher's, whose pin the settings
// name, and a stranger's, whose signature is just as valid.
#include <gtest/gtest.h>

#include <string>

#include "download/md5.h"
#include "download/package_verifier.h"
#include "download/signer_pins.h"
#include "tests/download/signed_fixtures.h"
#include "tests/support/run_program.h"

namespace {

using Download::PackageVerdict;
using Download::SignerPins;
using Download::VerifyPackage;

// 0x00, 0x01, ... 0x1f in the two written forms.
constexpr wchar_t kCountingHex[] =
    L"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr wchar_t kCountingBase64[] = L"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

Download::KeyDigest Counting() {
  Download::KeyDigest key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  return key;
}

TEST(SignerPins, ReadsHexAndBase64AndRefusesEverythingWhenMistyped) {
  const struct {
    std::wstring text;
    bool required;
    bool containsCounting;
  } cases[] = {
      {L"", false, false},
      {L" ; ;", false, false},
      {kCountingHex, true, true},
      {L"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", true, true},
      {kCountingBase64, true, true},
      {std::wstring(L"  ") + kCountingBase64 + L" ;", true, true},
      {std::wstring(L"nonsense;") + kCountingHex, true, true},
      // Listed but unreadable: still required, so nothing passes.
      {L"nonsense", true, false},
      {std::wstring(kCountingHex).substr(1), true, false},           // 63 digits
      {L"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", true, false},  // 31 bytes
      {L"AAECAwQFBgcICQoLDA0O DxAREhMUFRYXGBkaGxwdHh8=", true, false},
      {L"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=x", true, false},
  };
  for (const auto& c : cases) {
    const SignerPins pins = SignerPins::Parse(c.text);
    EXPECT_EQ(pins.Required(), c.required) << c.text;
    EXPECT_EQ(pins.Contains(Counting()), c.containsCounting) << c.text;
  }
  EXPECT_EQ(Download::KeyDigestBase64(Counting()), kCountingBase64);
  EXPECT_EQ(SignerPins::Parse(std::wstring(kCountingHex) + L";bad").Describe(),
            std::wstring(kCountingBase64) + L";unreadable: bad");
}

using TestSupport::SigningFixture;

class PinnedSigner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestSupport::SignedFixturesMade()) {
      GTEST_SKIP() << "no signed fixtures (openssl and osslsigncode missing at build time)";
    }
    publisherPin = TestSupport::SigningKeyPin(L"publisher");
    strangerPin = TestSupport::SigningKeyPin(L"stranger");
    ASSERT_FALSE(publisherPin.empty());
    ASSERT_NE(publisherPin, strangerPin);
    tampered = dir.path() + L"\\tampered.exe";
    ASSERT_TRUE(TestSupport::MakeTamperedCopy(SigningFixture(L"signed_fixture.exe"), tampered));
    badSignature = dir.path() + L"\\bad-signature.exe";
    ASSERT_TRUE(TestSupport::MakeTamperedCopy(SigningFixture(L"signed_fixture.exe"), badSignature,
                                              TestSupport::Tamper::kSignatureValue));
  }

  TestSupport::TempDirectory dir;
  std::wstring publisherPin, strangerPin, tampered, badSignature;
};

std::string DigestUrl(const std::wstring& file) {
  return "http://h/files/" + GetFileMd5(file) + "/pkg.exe";
}
const std::string kNoDigestUrl = "http://h/software/606";
const std::string kWrongDigestUrl = "http://h/files/d41d8cd98f00b204e9800998ecf8427e/pkg.exe";

// With pins set, a valid signature by a pinned key is needed whether or not
// the URL names a digest: the URL comes from the same server as the bytes.
TEST_F(PinnedSigner, OnlyAValidSignatureByAPinnedKeyPasses) {
  const std::wstring publisher = SigningFixture(L"signed_fixture.exe");
  const std::wstring stranger = SigningFixture(L"stranger_fixture.exe");
  const std::wstring unsignedFile = SigningFixture(L"signing_fixture.exe");
  const SignerPins pinned = SignerPins::Parse(publisherPin);
  const struct {
    const char* what;
    std::wstring file;
    std::string url;
    SignerPins pins;
    PackageVerdict verdict;
  } cases[] = {
      {"publisher", publisher, kNoDigestUrl, pinned, PackageVerdict::kNoDigestSigned},
      {"publisher, digest", publisher, DigestUrl(publisher), pinned,
       PackageVerdict::kDigestMatches},
      {"publisher, wrong digest", publisher, kWrongDigestUrl, pinned,
       PackageVerdict::kDigestMismatch},
      {"publisher among pins, one unreadable", publisher, kNoDigestUrl,
       SignerPins::Parse(L"junk;" + strangerPin + L";" + publisherPin),
       PackageVerdict::kNoDigestSigned},
      {"stranger", stranger, kNoDigestUrl, pinned, PackageVerdict::kSignerRefused},
      {"stranger, its own digest in the URL", stranger, DigestUrl(stranger), pinned,
       PackageVerdict::kSignerRefused},
      // The publisher's certificate among the signature's others does not
      // make it the signer.
      {"stranger carrying the publisher's certificate", SigningFixture(L"smuggled_fixture.exe"),
       kNoDigestUrl, pinned, PackageVerdict::kSignerRefused},
      {"tampered publisher", tampered, kNoDigestUrl, pinned, PackageVerdict::kSignerRefused},
      {"tampered publisher, its digest", tampered, DigestUrl(tampered), pinned,
       PackageVerdict::kSignerRefused},
      // The file's digest still matches the signed one: only checking the
      // signature's value with the signer's key refuses it.
      {"publisher, its signature's value changed", badSignature, DigestUrl(badSignature), pinned,
       PackageVerdict::kSignerRefused},
      {"unsigned, its digest", unsignedFile, DigestUrl(unsignedFile), pinned,
       PackageVerdict::kSignerRefused},
      {"unsigned", unsignedFile, kNoDigestUrl, pinned, PackageVerdict::kSignerRefused},
      {"publisher, only unreadable pins", publisher, kNoDigestUrl, SignerPins::Parse(L"junk"),
       PackageVerdict::kSignerRefused},
      // No pins: any valid signature, as before.
      {"stranger, no pins", stranger, kNoDigestUrl, SignerPins(), PackageVerdict::kNoDigestSigned},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyPackage(c.url, c.file, c.pins), c.verdict) << c.what;
  }
  EXPECT_FALSE(Download::IsAccepted(PackageVerdict::kSignerRefused));
}

// The signer is read through the hold, as the downloaders verify.
TEST_F(PinnedSigner, HeldPackageIsCheckedForItsSigner) {
  const SignerPins pinned = SignerPins::Parse(publisherPin);
  const struct {
    const wchar_t* fixture;
    PackageVerdict verdict;
  } cases[] = {
      {L"signed_fixture.exe", PackageVerdict::kDigestMatches},
      {L"stranger_fixture.exe", PackageVerdict::kSignerRefused},
  };
  for (const auto& c : cases) {
    const std::wstring copy = dir.path() + L"\\held.exe";
    ASSERT_TRUE(::CopyFileW(SigningFixture(c.fixture).c_str(), copy.c_str(), FALSE));
    const std::string url = DigestUrl(copy);
    Download::PackageFile held;
    ASSERT_TRUE(held.Open(copy, Download::DigestKind::kMd5, 1LL << 30));
    EXPECT_EQ(VerifyPackage(url, held, pinned), c.verdict) << c.fixture;
  }
}

}  // namespace
