// The digest in the package URL and the verdict on the finished file. The
// input is the URL, a line feed, then the file's bytes.
#include <windows.h>

#include <cstdlib>

#include "download/content_digest.h"
#include "download/md5.h"
#include "download/package_verifier.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_options.h"

namespace {

// Set once by SetUp, then overwritten for each input. Being a global, it can be read by the
// captureless exit handler, which runs before its destructor.
std::wstring g_file;

void SetUp() {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, temp);
  // The process id keeps programs running at the same time off each other's file.
  g_file = std::wstring(temp) + L"lumadeck-fuzz-digest-" +
           std::to_wstring(::GetCurrentProcessId()) + L".bin";
  std::atexit([] { ::DeleteFileW(g_file.c_str()); });
}

// The rule, written out once more: the text between the last two slashes.
std::string ExpectedSegment(const std::string& url) {
  const size_t last = url.rfind('/');
  // With the only slash at 0, last - 1 would wrap around and the second search would find that
  // same slash again.
  if (last == std::string::npos || last == 0) return std::string();
  const size_t before = url.rfind('/', last - 1);
  if (before == std::string::npos) return std::string();
  return url.substr(before + 1, last - before - 1);
}

void RunOne(const Fuzz::Input& input) {
  size_t split = 0;
  while (split < input.size() && input[split] != '\n') ++split;
  const std::string url(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(split));
  // Skips the line feed itself: "a/b/c\nXY" splits at 5 and the body starts at 6. Without a line
  // feed split equals the size, so the body is empty and the iterator stays within the input.
  const Fuzz::Input body(input.begin() + static_cast<std::ptrdiff_t>(split < input.size() ? split + 1 : split),
                         input.end());

  const std::string segment = GetUrlMd5(url);
  Fuzz::Check(segment == ExpectedSegment(url), "the URL's digest segment is not the rule's");

  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, body.data(), body.size());
  MD5Final(&context);
  const std::string md5 = Md5DigestText(context.digest);
  Download::ContentDigest sha256(Download::DigestKind::kSha256);
  sha256.Update(body.data(), body.size());
  const std::string sha256Text = sha256.Text();
  Fuzz::Check(md5.size() == 32 && md5.find_first_not_of("0123456789abcdef") == std::string::npos,
              "an MD5 text is not 32 lower-case hex digits");
  Fuzz::Check(sha256Text.size() == 64 &&
                  sha256Text.find_first_not_of("0123456789abcdef") == std::string::npos,
              "a SHA-256 text is not 64 lower-case hex digits");

  // Must come before the file digests and the verdict, which all read this path.
  Fuzz::Check(Fuzz::WriteFileBytes(g_file, body), "cannot write the package file");
  Fuzz::Check(GetFileMd5(g_file) == md5, "the file's MD5 differs from the one-shot digest");
  Fuzz::Check(Download::GetFileDigest(g_file, Download::DigestKind::kSha256) == sha256Text,
              "the file's SHA-256 differs from the one-shot digest");
  // 32 characters name an MD5, 64 a SHA-256, any other length nothing.
  const std::string digest = segment.size() == 32 ? md5 : segment.size() == 64 ? sha256Text : "";
  const Download::PackageVerdict verdict = Download::VerifyPackage(url, g_file);
  // Both digest texts were checked to be non-empty above, so empty here means only that the
  // segment has neither length.
  if (digest.empty()) {
    // Random bytes never carry a valid signature.
    Fuzz::Check(verdict == Download::PackageVerdict::kNoDigestUnsigned,
                "a URL without a digest did not ask for a signature");
  } else if (segment == digest) {
    Fuzz::Check(verdict == Download::PackageVerdict::kDigestMatches, "a matching digest was refused");
  } else {
    // Case counts: the right digits in upper case differ from the lower-case text and are expected
    // to land here.
    Fuzz::Check(verdict == Download::PackageVerdict::kDigestMismatch,
                "a wrong digest was not a mismatch");
  }
  Fuzz::Check(Download::IsAccepted(verdict) == (!digest.empty() && segment == digest),
              "the verdict's acceptance breaks the rule");
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  // The 64 KiB cap covers URL, line feed and body together.
  static const Target target{"digest", 2000, 64 * 1024, SetUp, RunOne};
  return target;
}
