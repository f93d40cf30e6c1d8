#include "download/package_verifier.h"

#include "download/md5.h"
#include "utils/log.h"

namespace Download {

namespace {
constexpr size_t kDigestLength = 32;

// A valid signature whose signer holds one of the pins.
bool SignedByAPinnedKey(const AuthenticodeSigner& signer, const SignerPins& pins) {
  if (signer.valid && signer.keyKnown && pins.Contains(signer.key)) {
    LOG_LINE(L"package signer pinned: %s\r\n", signer.name.c_str());
    return true;
  }
  LOG_LINE(L"package signer refused: %s (%s, key %s); pins expected: %s\r\n",
           signer.name.empty() ? L"no signer" : signer.name.c_str(),
           signer.valid ? L"valid signature" : L"no valid signature",
           signer.keyKnown ? KeyDigestBase64(signer.key).c_str() : L"unknown",
           pins.Describe().c_str());
  return false;
}

}  // namespace

PackageVerdict DecidePackage(const std::string& effectiveUrl, const std::string& contentDigest,
                             const std::function<AuthenticodeSigner()>& signature,
                             const SignerPins& pins) {
  const std::string expected = GetUrlMd5(effectiveUrl);
  const bool named = expected.size() == kDigestLength;
  if (named) {
    if (contentDigest.size() != kDigestLength) return PackageVerdict::kUnreadable;
    if (contentDigest != expected) return PackageVerdict::kDigestMismatch;
    if (!pins.Required()) return PackageVerdict::kDigestMatches;
  }
  const AuthenticodeSigner signer = signature();
  if (pins.Required() && !SignedByAPinnedKey(signer, pins)) return PackageVerdict::kSignerRefused;
  if (named) return PackageVerdict::kDigestMatches;
  return signer.valid ? PackageVerdict::kNoDigestSigned : PackageVerdict::kNoDigestUnsigned;
}

PackageVerdict VerifyPackage(const std::string& effectiveUrl, const PackageFile& package,
                             const SignerPins& pins) {
  if (!package.IsOpen()) {
    return DecidePackage(effectiveUrl, "", [] { return AuthenticodeSigner{}; }, pins);
  }
  return DecidePackage(
      effectiveUrl, package.DigestText(),
      [&package] { return CheckAuthenticode(package.Path(), package.Handle()); }, pins);
}

PackageVerdict VerifyPackage(const std::string& effectiveUrl, const std::wstring& packagePath,
                             const SignerPins& pins) {
  const std::string expected = GetUrlMd5(effectiveUrl);
  // The file is read only when there is a digest to compare.
  const std::string actual = expected.size() == kDigestLength ? GetFileMd5(packagePath) : "";
  return DecidePackage(
      effectiveUrl, actual, [&packagePath] { return CheckAuthenticode(packagePath); }, pins);
}

}  // namespace Download
