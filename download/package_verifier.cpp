/*
 * Judges a package by the digest its URL names and by its signer. Both VerifyPackage() overloads
 * only supply DecidePackage() with two callbacks, so a held file and a path follow the same rules.
 * The callbacks run on demand: the digest comes first, and the signature is checked only if that
 * has not settled the verdict.
 */
#include "download/package_verifier.h"

#include "utils/log.h"

namespace Download {

namespace {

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

PackageVerdict DecidePackage(const std::string& effectiveUrl,
                             const std::function<std::string(DigestKind)>& contentDigest,
                             const std::function<AuthenticodeSigner()>& signature,
                             const SignerPins& pins) {
  const std::string expected = GetUrlMd5(effectiveUrl);
  // A text whose length maps to kNone counts as no digest, which leaves the verdict to the
  // signature.
  const DigestKind kind = DigestKindOfLength(expected.size());
  const bool named = kind != DigestKind::kNone;
  if (named) {
    const std::string actual = contentDigest(kind);
    // A differing length means no digest was obtained, not other contents: "" against 32 expected
    // characters gives kUnreadable, not kDigestMismatch.
    if (actual.size() != expected.size()) return PackageVerdict::kUnreadable;
    if (actual != expected) return PackageVerdict::kDigestMismatch;
    if (!pins.Required()) return PackageVerdict::kDigestMatches;
  }
  const AuthenticodeSigner signer = signature();
  // Required pins bind even after a matching digest, so a match alone cannot get past them.
  if (pins.Required() && !SignedByAPinnedKey(signer, pins)) return PackageVerdict::kSignerRefused;
  if (named) return PackageVerdict::kDigestMatches;
  return signer.valid ? PackageVerdict::kNoDigestSigned : PackageVerdict::kNoDigestUnsigned;
}

PackageVerdict VerifyPackage(const std::string& effectiveUrl, const PackageFile& package,
                             const SignerPins& pins) {
  if (!package.IsOpen()) {
    return DecidePackage(
        effectiveUrl, [](DigestKind) { return std::string(); },
        [] { return AuthenticodeSigner{}; }, pins);
  }
  return DecidePackage(
      effectiveUrl,
      [&package](DigestKind kind) {
        // The held file keeps the one kind chosen at Open(); for another kind the empty text ends
        // in kUnreadable.
        return package.Kind() == kind ? package.DigestText() : std::string();
      },
      [&package] { return CheckAuthenticode(package.Path(), package.Handle()); }, pins);
}

PackageVerdict VerifyPackage(const std::string& effectiveUrl, const std::wstring& packagePath,
                             const SignerPins& pins) {
  // The file is read only when there is a digest to compare.
  return DecidePackage(
      effectiveUrl, [&packagePath](DigestKind kind) { return GetFileDigest(packagePath, kind); },
      [&packagePath] { return CheckAuthenticode(packagePath); }, pins);
}

}  // namespace Download
